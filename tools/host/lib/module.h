// Loading a VST 3 bundle the way a Linux host does: dlopen the shared object inside the
// bundle, call ModuleEntry, take the factory, and call ModuleExit before unloading.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arvexo/formats/vst3/abi.h"
#include "ref.h"

namespace arvexo::host {

using ClassId = std::array<uint8_t, 16>;

struct ClassEntry {
  ClassId cid{};
  int32_t cardinality = 0;
  std::string category;
  std::string name;
  // From IPluginFactory2, when the factory offers it.
  std::optional<std::string> subCategories, vendor, version, sdkVersion;
  uint32_t classFlags = 0;
};

struct FactoryDescription {
  std::string vendor, url, email;
  int32_t flags = 0;
  std::vector<ClassEntry> classes;
};

class Module {
 public:
  // Loads a bundle folder (X.vst3) or a shared object path. Throws std::runtime_error with a
  // readable message when anything is missing or the file is not a shared object for this
  // machine.
  [[nodiscard]] static std::unique_ptr<Module> Load(const std::string& path);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  const std::string& path() const { return soPath_; }
  void* handle() const { return dl_; }
  vst3::IPluginFactory* factory() const { return factory_.get(); }
  [[nodiscard]] FactoryDescription Describe() const;
  // Drops the module's factory reference, and takes a new one (tests of the factory's life).
  void DropFactory() { factory_.reset(); }
  void AcquireFactory() { factory_ = Ref<vst3::IPluginFactory>::adopt(getPluginFactory()); }
  // The exported functions, for tests that call them directly.
  using EntryFn = bool (*)(void*);
  using ExitFn = bool (*)();
  using FactoryFn = vst3::IPluginFactory* (*)();
  EntryFn moduleEntry = nullptr;
  ExitFn moduleExit = nullptr;
  FactoryFn getPluginFactory = nullptr;

 private:
  Module() = default;
  std::string soPath_;
  void* dl_ = nullptr;
  Ref<vst3::IPluginFactory> factory_;
};

// The shared object inside a bundle folder; the path itself when it is not a folder.
[[nodiscard]] std::string BundleBinary(const std::string& path);

// The class of that name, or the first audio module class when the name is empty.
[[nodiscard]] std::optional<ClassEntry> ChooseClass(const FactoryDescription& factory,
                                                    const std::string& name);

}  // namespace arvexo::host
