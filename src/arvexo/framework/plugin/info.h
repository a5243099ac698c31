// The plug-in class contract and the factory information a product sets at start-up.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "arvexo/core/error.h"
#include "arvexo/framework/plugin/processor.h"

namespace arvexo::framework {

inline const Error& ErrEmptyPluginID = FixedError("plugin ID cannot be empty");

/// What a plug-in class says about itself; all of it reaches the host's class list.
struct Info {
  /// The class's reverse-domain text identifier; the 16-byte class ID is derived from it,
  /// so it must never change once hosts have stored projects with the plug-in.
  std::string ID;
  /// The name hosts list.
  std::string Name;
  /// The class's version, such as "1.0.0"; empty reports the framework's version.
  std::string Version;
  /// The maker hosts show; empty reports the factory's vendor.
  std::string Vendor;
  /// Sub-categories joined with '|', such as "Fx|Spatial" or "Instrument|Synth": hosts file
  /// the plug-in as an instrument or an effect by them. Empty reports "Fx".
  std::string Category;
  /// The licence the class is published under, as a URI such as
  /// "http://opensource.org/licenses/isc"; catalogues and LV2 hosts show it. Empty states none.
  std::string License{};

  Error ValidateUID() const;
  // The 16-byte class ID derived from ID (MD5 with the RFC 4122 version and variant bits).
  std::array<uint8_t, 16> UID() const;
};

std::array<uint8_t, 16> generateDeterministicUID(std::string_view id);

// One object per plug-in class.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual Info GetInfo() = 0;
  // A new processor; null means no instance can be created.
  virtual std::unique_ptr<Processor> CreateProcessor() = 0;
};

struct FactoryInfo {
  std::string Vendor;
  std::string URL;
  std::string Email;
};

}  // namespace arvexo::framework
