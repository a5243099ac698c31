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

// What a plug-in class says about itself. Only ID (through the derived class ID) and Name
// reach the host.
struct Info {
  std::string ID;
  std::string Name;
  std::string Version;
  std::string Vendor;
  std::string Category;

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
