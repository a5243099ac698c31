// arvexo-lv2-ttl: writes a bundle's Turtle files from its built plug-in library.
//
//   arvexo-lv2-ttl LIBRARY BUNDLE_DIR NAME [--ui]
//
// It loads LIBRARY as a host would, takes the description table from
// lv2_descriptor(0)->extension_data("urn:arvexo:lv2#description") and writes
// manifest.ttl, NAME.ttl and presets.ttl into BUNDLE_DIR. Asking the built binary, and not a
// build of the same sources, means the files describe exactly what hosts will load.
#include <dlfcn.h>
#include <lv2/core/lv2.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "arvexo/formats/lv2/description.h"
#include "arvexo/formats/lv2/names.h"

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "arvexo-lv2-ttl: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5 || (argc == 5 && std::strcmp(argv[4], "--ui") != 0)) {
    std::fprintf(stderr, "usage: arvexo-lv2-ttl LIBRARY BUNDLE_DIR NAME [--ui]\n");
    return 2;
  }
  const std::string library = argv[1], dir = argv[2], name = argv[3];
  const bool withUI = argc == 5;

  void* lib = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return Fail(std::string("cannot load ") + library + ": " + dlerror());
  using DescriptorFunc = const LV2_Descriptor* (*)(uint32_t);
  auto descriptorOf = reinterpret_cast<DescriptorFunc>(dlsym(lib, "lv2_descriptor"));
  if (!descriptorOf) return Fail(library + " has no lv2_descriptor");
  const LV2_Descriptor* first = descriptorOf(0);
  if (!first || !first->extension_data) return Fail(library + " describes no plug-in");
  const auto* description = static_cast<const arvexo::lv2::Description*>(
      first->extension_data(arvexo::lv2::kDescriptionURI));
  if (!description || description->version != arvexo::lv2::kDescriptionVersion) {
    return Fail(library + " gives no description of version " +
                std::to_string(arvexo::lv2::kDescriptionVersion));
  }

  for (const std::string& file :
       {std::string("manifest.ttl"), name + ".ttl", std::string("presets.ttl")}) {
    char* text = description->turtle(file.c_str(), name.c_str(), withUI ? 1 : 0);
    if (!text) return Fail("the library could not describe " + file);
    std::ofstream out(dir + "/" + file, std::ios::binary | std::ios::trunc);
    out << text;
    description->release(text);
    if (!out.flush()) return Fail("cannot write " + dir + "/" + file);
  }
  // The library stays loaded: its static destructors are not run at our exit any sooner
  // than a host would run them.
  return 0;
}
