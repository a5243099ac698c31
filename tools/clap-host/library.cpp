/*
 * Opens a plug-in library, checks its entry table and looks up the descriptors its factory lists.
 * Load fills one Library step by step, and the destructor reads the same fields to undo just the
 * steps that were reached. Describe and Find walk the factory, which Load has made sure is not
 * null. Describe gives copies that can outlive the library, while Find gives the factory's own
 * pointer.
 */
#include "library.h"

#include <dlfcn.h>

#include <stdexcept>

namespace arvexo::claphost {

namespace {
// Building a std::string from null is undefined, so null text becomes empty here.
std::string Text(const char* s) { return s ? s : ""; }
}  // namespace

Descriptor CopyDescriptor(const clap_plugin_descriptor& d) {
  Descriptor out;
  out.version = d.clap_version;
  out.id = Text(d.id);
  out.name = Text(d.name);
  out.vendor = Text(d.vendor);
  out.url = Text(d.url);
  out.manualURL = Text(d.manual_url);
  out.supportURL = Text(d.support_url);
  out.versionText = Text(d.version);
  out.description = Text(d.description);
  out.nullFeatures = d.features == nullptr;
  for (const char* const* f = d.features; f && *f; ++f) out.features.emplace_back(*f);
  return out;
}

std::unique_ptr<Library> Library::Load(const std::string& path) {
  // A throw below destroys lib, so a half-loaded library is closed by the destructor.
  std::unique_ptr<Library> lib(new Library);
  lib->path_ = path;
  // As strict hosts load: every symbol resolved now, nothing shared with other plug-ins.
  lib->dl_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib->dl_) {
    const char* e = dlerror();
    throw std::runtime_error("cannot load " + path + ": " + (e ? e : "unknown error"));
  }
  lib->entry_ = static_cast<const clap_plugin_entry*>(dlsym(lib->dl_, CLAP_ENTRY_SYMBOL));
  if (!lib->entry_) throw std::runtime_error(path + " exports no clap_entry");
  if (!clap_version_is_compatible(lib->entry_->clap_version)) {
    throw std::runtime_error(path + ": incompatible CLAP version");
  }
  if (!lib->entry_->init || !lib->entry_->deinit || !lib->entry_->get_factory) {
    throw std::runtime_error(path + ": clap_entry has a null function");
  }
  if (!lib->entry_->init(path.c_str())) throw std::runtime_error(path + ": clap_entry.init failed");
  // Set before the factory is fetched, so that a missing factory still leads to deinit.
  lib->initialised_ = true;
  lib->factory_ =
      static_cast<const clap_plugin_factory*>(lib->entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
  if (!lib->factory_) throw std::runtime_error(path + ": no plug-in factory");
  return lib;
}

Library::~Library() {
  if (leak_) return;
  // deinit has to come first, as entry_ points into the mapping that dlclose may remove.
  if (initialised_) entry_->deinit();
  if (dl_ && !keepMapped_) dlclose(dl_);
}

std::vector<Descriptor> Library::Describe() const {
  std::vector<Descriptor> out;
  const uint32_t n = factory_->get_plugin_count(factory_);
  for (uint32_t i = 0; i < n; ++i) {
    const clap_plugin_descriptor* d = factory_->get_plugin_descriptor(factory_, i);
    // Null descriptors are skipped, so positions here need not match factory indices.
    if (d) out.push_back(CopyDescriptor(*d));
  }
  return out;
}

const clap_plugin_descriptor* Library::Find(const std::string& id) const {
  const uint32_t n = factory_->get_plugin_count(factory_);
  for (uint32_t i = 0; i < n; ++i) {
    const clap_plugin_descriptor* d = factory_->get_plugin_descriptor(factory_, i);
    if (d && d->id && id == d->id) return d;
  }
  return nullptr;
}

}  // namespace arvexo::claphost
