// Loading a .clap file the way a Linux host does: dlopen, read clap_entry, init with the
// file's path, take the plug-in factory; deinit before unloading. Never links plug-in code.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "arvexo/formats/clap/abi/all.h"

namespace arvexo::claphost {

using namespace arvexo::clap;

// A descriptor copied out of the library.
struct Descriptor {
  clap_version version{};
  std::string id, name, vendor, url, manualURL, supportURL, versionText, description;
  std::vector<std::string> features;
  bool nullFeatures = false;  // the features list itself was null
};

class Library {
 public:
  // Loads and initialises; throws std::runtime_error with a readable message on failure.
  static std::unique_ptr<Library> Load(const std::string& path);
  // Deinit (once per successful init) and dlclose, unless Leak() was called.
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  const std::string& path() const { return path_; }
  const clap_plugin_entry* entry() const { return entry_; }
  const clap_plugin_factory* factory() const { return factory_; }
  std::vector<Descriptor> Describe() const;
  // The descriptor with this ID, or null.
  const clap_plugin_descriptor* Find(const std::string& id) const;
  // Keeps the library loaded and initialised past this object (exit-handler tests).
  void Leak() { leak_ = true; }
  // Deinit as usual but leave the file mapped: the library's never-destroyed objects stay
  // reachable, as they do in a host that keeps plug-ins loaded until it exits.
  void KeepMapped() { keepMapped_ = true; }

 private:
  Library() = default;
  std::string path_;
  void* dl_ = nullptr;
  const clap_plugin_entry* entry_ = nullptr;
  const clap_plugin_factory* factory_ = nullptr;
  bool initialised_ = false;
  bool leak_ = false;
  bool keepMapped_ = false;
};

Descriptor CopyDescriptor(const clap_plugin_descriptor& d);

}  // namespace arvexo::claphost
