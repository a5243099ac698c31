// arvexo-moduleinfo: writes a VST 3 bundle's Contents/Resources/moduleinfo.json from what
// the freshly linked shared object's factory reports, loaded the way a host loads it.
// Hosts that find the file list the classes without loading the binary, so it must say
// exactly what the factory says; generating it from the binary after every link keeps it so.
//
//   arvexo-moduleinfo <shared object> <output file> <module name> [<module version>]
//
// Without a module version the first class's version is used. On any failure the output
// file is removed, so a stale description never outlives a failed build.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "arvexo/core/literal.h"
#include "arvexo/formats/vst3/abi.h"

namespace {

namespace vst3 = arvexo::vst3;
using arvexo::QuoteLiteral;

// The text of a fixed 8-bit field up to its first zero byte (or the whole field).
std::string FieldText(const char* field, size_t capacity) {
  return std::string(field, strnlen(field, capacity));
}

std::string Hex(const char* bytes, size_t n) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

std::vector<std::string> Split(std::string_view s, char sep) {
  std::vector<std::string> parts;
  if (s.empty()) return parts;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == sep) {
      parts.emplace_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// The loaded module; the factory is released and ModuleExit called when it goes.
class Loaded {
 public:
  explicit Loaded(const std::string& path) {
    dl_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl_) throw std::runtime_error(std::string("cannot load: ") + dlerror());
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(dl_, "ModuleEntry"));
    exit_ = reinterpret_cast<bool (*)()>(dlsym(dl_, "ModuleExit"));
    auto get = reinterpret_cast<vst3::IPluginFactory* (*)()>(dlsym(dl_, "GetPluginFactory"));
    if (!entry || !exit_ || !get)
      throw std::runtime_error("the module functions are not all exported");
    if (!entry(dl_)) throw std::runtime_error("ModuleEntry returned false");
    entered_ = true;
    factory_ = get();
    if (!factory_) throw std::runtime_error("GetPluginFactory returned null");
  }
  // The library stays mapped until the process ends, right after: a leak checker in a
  // sanitizer build would otherwise lose sight of the module's never-freed statics.
  ~Loaded() {
    if (factory_) factory_->lpVtbl->release(factory_);
    if (entered_) exit_();
  }
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;

  vst3::IPluginFactory* factory() const { return factory_; }

 private:
  void* dl_ = nullptr;
  bool (*exit_)() = nullptr;
  bool entered_ = false;
  vst3::IPluginFactory* factory_ = nullptr;
};

std::string Describe(const std::string& so, const std::string& name, std::string version) {
  Loaded module(so);
  vst3::IPluginFactory* f = module.factory();
  vst3::PFactoryInfo fi{};
  if (f->lpVtbl->getFactoryInfo(f, &fi) != vst3::kResultOk)
    throw std::runtime_error("getFactoryInfo failed");
  void* obj = nullptr;
  if (f->lpVtbl->queryInterface(f, vst3::tuidPtr(vst3::IID_IPluginFactory2), &obj) !=
          vst3::kResultOk ||
      !obj) {
    throw std::runtime_error("the factory does not offer IPluginFactory2");
  }
  auto* f2 = static_cast<vst3::IPluginFactory2*>(obj);
  std::vector<vst3::PClassInfo2> classes;
  const int32_t n = f->lpVtbl->countClasses(f);
  for (int32_t i = 0; i < n; ++i) {
    vst3::PClassInfo2 ci{};
    if (f2->lpVtbl->getClassInfo2(f2, i, &ci) != vst3::kResultOk) {
      f2->lpVtbl->release(f2);
      throw std::runtime_error("getClassInfo2(" + std::to_string(i) + ") failed");
    }
    classes.push_back(ci);
  }
  f2->lpVtbl->release(f2);
  if (version.empty() && !classes.empty())
    version = FieldText(classes[0].version, sizeof classes[0].version);

  auto flag = [&](int32_t bit) { return (fi.flags & bit) ? "true" : "false"; };
  std::ostringstream out;
  out << "{\n"
      << "  \"Name\": " << QuoteLiteral(name) << ",\n"
      << "  \"Version\": " << QuoteLiteral(version) << ",\n"
      << "  \"Factory Info\": {\n"
      << "    \"Vendor\": " << QuoteLiteral(FieldText(fi.vendor, sizeof fi.vendor)) << ",\n"
      << "    \"URL\": " << QuoteLiteral(FieldText(fi.url, sizeof fi.url)) << ",\n"
      << "    \"E-Mail\": " << QuoteLiteral(FieldText(fi.email, sizeof fi.email)) << ",\n"
      << "    \"Flags\": {\n"
      << "      \"Unicode\": " << flag(vst3::kUnicode) << ",\n"
      << "      \"Classes Discardable\": " << flag(vst3::kClassesDiscardable) << ",\n"
      << "      \"Component Non Discardable\": " << flag(vst3::kComponentNonDiscardable) << "\n"
      << "    }\n"
      << "  },\n"
      << "  \"Classes\": [";
  for (size_t i = 0; i < classes.size(); ++i) {
    const auto& c = classes[i];
    out << (i ? ",\n" : "\n") << "    {\n"
        << "      \"CID\": " << QuoteLiteral(Hex(c.cid, sizeof c.cid)) << ",\n"
        << "      \"Category\": " << QuoteLiteral(FieldText(c.category, sizeof c.category)) << ",\n"
        << "      \"Name\": " << QuoteLiteral(FieldText(c.name, sizeof c.name)) << ",\n"
        << "      \"Vendor\": " << QuoteLiteral(FieldText(c.vendor, sizeof c.vendor)) << ",\n"
        << "      \"Version\": " << QuoteLiteral(FieldText(c.version, sizeof c.version)) << ",\n"
        << "      \"SDKVersion\": " << QuoteLiteral(FieldText(c.sdkVersion, sizeof c.sdkVersion))
        << ",\n"
        << "      \"Sub Categories\": [";
    auto subs = Split(FieldText(c.subCategories, sizeof c.subCategories), '|');
    for (size_t k = 0; k < subs.size(); ++k) out << (k ? ", " : "") << QuoteLiteral(subs[k]);
    out << "],\n"
        << "      \"Class Flags\": " << c.classFlags << ",\n"
        << "      \"Cardinality\": " << c.cardinality << ",\n"
        << "      \"Snapshots\": []\n"
        << "    }";
  }
  out << (classes.empty() ? "]\n" : "\n  ]\n") << "}\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::cerr << "usage: arvexo-moduleinfo <shared object> <output file> <module name> [<module "
                 "version>]\n";
    return 2;
  }
  const std::filesystem::path output = argv[2];
  std::error_code ec;
  try {
    std::string json = Describe(argv[1], argv[3], argc == 5 ? argv[4] : "");
    std::filesystem::create_directories(output.parent_path());
    // Written beside the target and renamed over it, so a reader never sees half a file.
    auto partial = output;
    partial += ".partial";
    {
      std::ofstream file(partial, std::ios::binary | std::ios::trunc);
      file << json;
      if (!file.flush()) throw std::runtime_error("cannot write " + partial.string());
    }
    std::filesystem::rename(partial, output);
  } catch (const std::exception& e) {
    std::filesystem::remove(output, ec);
    std::cerr << "arvexo-moduleinfo: " << argv[1] << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
