/*
 * Loads a plug-in's shared object, starts it and reads what its factory offers. Load resolves the
 * path, opens the library, looks up the three exported functions, and calls ModuleEntry before
 * asking for the factory. The resulting Module keeps the factory that Describe queries, and
 * releases it on destruction before ModuleExit runs.
 */
#include "module.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "text.h"

namespace arvexo::host {

namespace fs = std::filesystem;

std::string BundleBinary(const std::string& path) {
  fs::path p(path);
  // Anything but a directory is taken as the shared object itself.
  if (!fs::is_directory(p)) return path;
  std::string stem = p.filename().string();
  // A trailing slash leaves the last path component empty, so the name comes from the parent: both
  // "Foo.vst3" and "Foo.vst3/" lead to Contents/x86_64-linux/Foo.so inside the bundle.
  if (stem.empty()) stem = p.parent_path().filename().string();
  auto dot = stem.rfind(".vst3");
  if (dot != std::string::npos) stem = stem.substr(0, dot);
  return (p / "Contents" / "x86_64-linux" / (stem + ".so")).string();
}

std::unique_ptr<Module> Module::Load(const std::string& path) {
  std::string so = BundleBinary(path);
  if (!fs::exists(so)) throw std::runtime_error("no plug-in binary at " + so);
  std::unique_ptr<Module> m(new Module());
  m->soPath_ = so;
  // RTLD_NOW makes unresolved symbols fail here instead of in the middle of a later call, and
  // RTLD_LOCAL keeps the plug-in's symbols from resolving those of libraries loaded later.
  m->dl_ = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m->dl_) throw std::runtime_error(std::string("cannot load ") + so + ": " + dlerror());
  m->moduleEntry = reinterpret_cast<EntryFn>(dlsym(m->dl_, "ModuleEntry"));
  m->moduleExit = reinterpret_cast<ExitFn>(dlsym(m->dl_, "ModuleExit"));
  m->getPluginFactory = reinterpret_cast<FactoryFn>(dlsym(m->dl_, "GetPluginFactory"));
  if (!m->moduleEntry || !m->moduleExit || !m->getPluginFactory) {
    throw std::runtime_error(so + " does not export ModuleEntry, ModuleExit and GetPluginFactory");
  }
  if (!m->moduleEntry(m->dl_)) throw std::runtime_error(so + ": ModuleEntry returned false");
  m->factory_ = Ref<vst3::IPluginFactory>::adopt(m->getPluginFactory());
  if (!m->factory_) throw std::runtime_error(so + ": GetPluginFactory returned null");
  return m;
}

Module::~Module() {
  // Releasing the factory runs plug-in code, so it has to come before ModuleExit.
  factory_.reset();
  if (moduleExit) moduleExit();
  // The library stays mapped: objects a test leaked on purpose may still point into it,
  // and unloading while another thread runs plug-in code would crash the host.
}

FactoryDescription Module::Describe() const {
  FactoryDescription d;
  vst3::PFactoryInfo fi{};
  if (factory_->lpVtbl->getFactoryInfo(factory_.get(), &fi) == vst3::kResultOk) {
    d.vendor = fixedText(fi.vendor, sizeof fi.vendor);
    d.url = fixedText(fi.url, sizeof fi.url);
    d.email = fixedText(fi.email, sizeof fi.email);
    d.flags = fi.flags;
  }
  int32_t n = factory_->lpVtbl->countClasses(factory_.get());
  for (int32_t i = 0; i < n; ++i) {
    vst3::PClassInfo ci{};
    // Classes that give no information are skipped, so a position in d.classes can differ from the
    // factory's index.
    if (factory_->lpVtbl->getClassInfo(factory_.get(), i, &ci) != vst3::kResultOk) continue;
    ClassEntry e;
    // The class ID is raw binary that may contain zero bytes, so it is copied by length and not as
    // text.
    std::memcpy(e.cid.data(), ci.cid, 16);
    e.cardinality = ci.cardinality;
    e.category = fixedText(ci.category, sizeof ci.category);
    e.name = fixedText(ci.name, sizeof ci.name);
    d.classes.push_back(e);
  }
  return d;
}

}  // namespace arvexo::host
