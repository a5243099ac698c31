// Checks of the bundle as a file and as a module: its layout, the symbols the shared
// object exports, loading it, the factory and its class information, instance creation.
#include <dlfcn.h>
#include <elf.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "application.h"
#include "check.h"
#include "harness.h"
#include "instance.h"
#include "text.h"

namespace arvexo::host::validate {

namespace {

namespace fs = std::filesystem;

// Walks down from the bundle folder to the shared object, with a message of its own for each level
// that is missing. Like the other checks here, it relies on Failf not returning: the lines after a
// failed test use the value that was tested.
void bundleStructure(CheckEnv& env) {
  fs::path p(env.bundle());
  // A path that ends in a slash has an empty filename, so "/x/Foo.vst3/" is first cut to
  // "/x/Foo.vst3"; otherwise the name test below would see an empty string.
  if (!p.has_filename()) p = p.parent_path();
  // With an error_code, the filesystem queries return false instead of throwing, so a path that
  // cannot be read ends in one of the messages below.
  std::error_code ec;
  if (!fs::is_directory(p, ec)) Failf("%s is not a bundle folder", p.c_str());
  std::string name = p.filename().string();
  // The size test comes first because size() - 5 would wrap around for a shorter name. It also
  // refuses a folder called just ".vst3", which would leave an empty stem.
  if (name.size() <= 5 || name.substr(name.size() - 5) != ".vst3") {
    Failf("the bundle folder's name \"%s\" does not end in .vst3", name.c_str());
  }
  // For "Foo.vst3" (8 characters) the first 3 are kept, so the file looked for is Foo.so.
  const std::string stem = name.substr(0, name.size() - 5);
  if (!fs::is_directory(p / "Contents", ec)) Failf("no Contents folder in %s", name.c_str());
  const fs::path arch = p / "Contents" / "x86_64-linux";
  if (!fs::is_directory(arch, ec)) Failf("no Contents/x86_64-linux folder in %s", name.c_str());
  const fs::path so = arch / (stem + ".so");
  // Before failing, the .so files that do exist are collected, so that the message shows at once
  // when the binary is merely named differently from its bundle.
  if (!fs::exists(so, ec)) {
    std::string found;
    // If the folder cannot be opened, the iterator starts at its end, the loop does not run and
    // the message says "nothing".
    for (const auto& e : fs::directory_iterator(arch, ec)) {
      if (e.path().extension() == ".so")
        found += (found.empty() ? "" : ", ") + e.path().filename().string();
    }
    Failf(
        "no %s in Contents/x86_64-linux (the shared object's name must be the bundle's; found: %s)",
        (stem + ".so").c_str(), found.empty() ? "nothing" : found.c_str());
  }
  // exists() is also true for a folder called Foo.so. Symbolic links are followed, so a link to a
  // regular file passes.
  if (!fs::is_regular_file(so, ec))
    Failf("Contents/x86_64-linux/%s.so is not a regular file", stem.c_str());
  // The file is optional here: its presence is noted and its absence is no failure.
  if (fs::exists(p / "Contents" / "Resources" / "moduleinfo.json", ec))
    env.Note("has Contents/Resources/moduleinfo.json");
}

struct ElfSymbol {
  std::string name;
  // One of the STT_ values; bundleExports uses it to tell a function from a data object.
  unsigned type = 0;
};

// The defined, visible dynamic symbols of an ELF64 shared object, and its needed libraries.
struct ElfDynamic {
  std::vector<ElfSymbol> symbols;
  // Library names as the DT_NEEDED entries give them, in the order of the dynamic section.
  std::vector<std::string> needed;
};

// Reads the whole file into memory and follows the section headers to the dynamic section and the
// dynamic symbol table. Nothing is loaded or run, so a module whose loading would fail can still
// be examined.
ElfDynamic exportedSymbols(const std::string& path) {
  // A file that cannot be opened leaves the buffer empty, and the first call of at() then reports
  // it as truncated.
  std::ifstream f(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // Every read of the file's contents goes through this bounds check, since the offsets come from
  // the file itself.
  auto at = [&](uint64_t off, uint64_t len) -> const char* {
    // The length is compared with what is left after off, because off + len could overflow. In a
    // 100-byte file, off 90 with len 20 fails as 20 > 10.
    if (off > bytes.size() || len > bytes.size() - off)
      Failf("%s: truncated ELF file", path.c_str());
    return bytes.data() + off;
  };
  Elf64_Ehdr eh;
  // Headers and entries are copied into locals with memcpy, as a file offset need not be aligned
  // for the structure found there.
  std::memcpy(&eh, at(0, sizeof eh), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) Failf("%s is not an ELF file", path.c_str());
  if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_machine != EM_X86_64)
    Failf("%s is not an x86-64 ELF64 file", path.c_str());
  if (eh.e_type != ET_DYN) Failf("%s is not a shared object", path.c_str());
  // The table is copied below as an array of Elf64_Shdr, which is right only if the file's entries
  // have exactly that size.
  if (eh.e_shentsize != sizeof(Elf64_Shdr))
    Failf("%s: unexpected section header size", path.c_str());
  std::vector<Elf64_Shdr> sh(eh.e_shnum);
  // Without section headers the result stays empty, and bundleExports then reports
  // GetPluginFactory as not exported.
  if (eh.e_shnum)
    std::memcpy(sh.data(), at(eh.e_shoff, sizeof(Elf64_Shdr) * eh.e_shnum),
                sizeof(Elf64_Shdr) * eh.e_shnum);
  ElfDynamic out;
  for (const auto& s : sh) {
    // For a dynamic section, sh_link is the index of the string table that holds its names. It is
    // checked against the number of sections before it is used as an index.
    if (s.sh_type == SHT_DYNAMIC && s.sh_link < sh.size()) {
      const auto& strs = sh[s.sh_link];
      // An incomplete entry at the end is left out: with entries of 16 bytes, a section of 40
      // bytes is read at 0 and 16 only.
      for (uint64_t off = 0; off + sizeof(Elf64_Dyn) <= s.sh_size; off += sizeof(Elf64_Dyn)) {
        Elf64_Dyn d;
        std::memcpy(&d, at(s.sh_offset + off, sizeof d), sizeof d);
        // The value of a DT_NEEDED entry is an offset into the linked string table, not into the
        // file, so the table's own offset is added.
        if (d.d_tag == DT_NEEDED && d.d_un.d_val < strs.sh_size)
          out.needed.emplace_back(at(strs.sh_offset + d.d_un.d_val, 1));
      }
    }
    // Only the dynamic symbol table counts, because the dynamic linker resolves names from it. The
    // ordinary symbol table, which stripping removes, is not looked at.
    if (s.sh_type != SHT_DYNSYM || s.sh_link >= sh.size()) continue;
    const auto& strs = sh[s.sh_link];
    // Starts at the second entry: ELF reserves symbol 0 as an empty one.
    for (uint64_t off = sizeof(Elf64_Sym); off + sizeof(Elf64_Sym) <= s.sh_size;
         off += sizeof(Elf64_Sym)) {
      Elf64_Sym sym;
      std::memcpy(&sym, at(s.sh_offset + off, sizeof sym), sizeof sym);
      // st_info holds the binding in its upper four bits and the type in the lower four: 0x12 is
      // binding 1 (global) and type 2 (function).
      const unsigned bind = ELF64_ST_BIND(sym.st_info), type = ELF64_ST_TYPE(sym.st_info);
      const unsigned vis = ELF64_ST_VISIBILITY(sym.st_other);
      // An undefined symbol is an import that another library must supply, and a local one cannot
      // be seen from outside, so neither is an export.
      if (sym.st_shndx == SHN_UNDEF ||
          (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE))
        continue;
      // Hidden and internal symbols cannot be bound from another module. Protected ones can, so
      // they stay in the list.
      if (vis == STV_HIDDEN || vis == STV_INTERNAL || type == STT_SECTION || type == STT_FILE)
        continue;
      if (sym.st_name >= strs.sh_size) Failf("%s: bad symbol name offset", path.c_str());
      out.symbols.push_back({at(strs.sh_offset + sym.st_name, 1), type});
    }
  }
  return out;
}

// Splits the exported names into the three wanted ones and the rest, and fails if a wanted one is
// missing or if there is any other. Extra exports matter because they can clash with symbols of
// the host or of other modules in the same process.
void bundleExports(CheckEnv& env) {
  const std::string so = BundleBinary(env.bundle());
  std::error_code ec;
  if (!fs::is_regular_file(so, ec)) Failf("no shared object at %s", so.c_str());
  const auto [syms, needed] = exportedSymbols(so);
  const std::set<std::string> want = {"GetPluginFactory", "ModuleEntry", "ModuleExit"};
  std::set<std::string> got;
  std::vector<std::string> extra;
  for (const auto& s : syms) {
    if (want.count(s.name)) {
      // A variable with the right name would be found by dlsym as well, and calling it would crash
      // the host.
      if (s.type != STT_FUNC) Failf("%s is exported but is not a function", s.name.c_str());
      got.insert(s.name);
    } else {
      extra.push_back(s.name);
    }
  }
  // Runs after all symbols were seen, since their order in the table is arbitrary. The first
  // missing name in alphabetical order is the one reported.
  for (const auto& w : want) {
    if (!got.count(w)) Failf("%s is not exported", w.c_str());
  }
  if (!extra.empty()) {
    // Sorted so that the message does not depend on the order of the symbol table.
    std::sort(extra.begin(), extra.end());
    std::string list;
    // At most eight names are listed: with 11 extra symbols the message shows 8 and ends in "and 3
    // more".
    for (size_t i = 0; i < extra.size() && i < 8; ++i) list += (i ? ", " : "") + extra[i];
    if (extra.size() > 8) list += Textf(" and %zu more", extra.size() - 8);
    Failf("%zu symbols are exported besides the three module functions: %s", extra.size(),
          list.c_str());
  }
  std::string libs;
  // The needed libraries are only noted for the reader; none of them makes the check fail.
  for (const auto& n : needed) libs += (libs.empty() ? "" : " ") + n;
  env.Note("needs: " + libs);
}

// Opens the shared object itself instead of using env.module(), so that it controls each step: two
// entries, two factory requests, two exits, then one more full round on the same handle.
void bundleLoad(CheckEnv& env) {
  const std::string so = BundleBinary(env.bundle());
  auto t0 = std::chrono::steady_clock::now();
  // RTLD_NOW: every symbol must resolve at load, as a strict host demands.
  void* dl = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
  // dlerror describes the latest failure, so it is read before any other dl call.
  if (!dl) Failf("dlopen(RTLD_NOW) failed: %s", dlerror());
  auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(dl, "ModuleEntry"));
  auto exit = reinterpret_cast<bool (*)()>(dlsym(dl, "ModuleExit"));
  auto factory = reinterpret_cast<vst3::IPluginFactory* (*)()>(dlsym(dl, "GetPluginFactory"));
  if (!entry || !exit || !factory) Failf("the module functions cannot be found with dlsym");
  // Hosts may enter a module more than once (several scanners or wrappers in one process).
  for (int i = 0; i < 2; ++i) {
    // On Linux, ModuleEntry receives the handle that dlopen returned.
    if (!entry(dl)) Failf("ModuleEntry returned false (call %d)", i + 1);
  }
  // Each GetPluginFactory call is taken to hand over a reference of its own, so f1 and f2 are both
  // released below, even if they are the same object.
  vst3::IPluginFactory* f1 = factory();
  if (!f1) Failf("GetPluginFactory returned null");
  vst3::IPluginFactory* f2 = factory();
  if (!f2) Failf("a second GetPluginFactory returned null");
  // Read while the factory is still held, and kept for the comparison after re-entry.
  const int32_t classes = Call(f1, &vst3::IPluginFactoryVtbl::countClasses);
  Call(f2, &vst3::IPluginFactoryVtbl::release);
  Call(f1, &vst3::IPluginFactoryVtbl::release);
  // Two exits balance the two entries, and each must report success, not just the last.
  for (int i = 0; i < 2; ++i) {
    if (!exit()) Failf("ModuleExit returned false (call %d)", i + 1);
  }
  // A host may load the module again after leaving it.
  if (!entry(dl)) Failf("ModuleEntry after ModuleExit returned false");
  // The earlier pointers were released before the exits, so the factory has to be requested anew.
  vst3::IPluginFactory* f3 = factory();
  if (!f3) Failf("GetPluginFactory after re-entry returned null");
  if (Call(f3, &vst3::IPluginFactoryVtbl::countClasses) != classes)
    Failf("the class count changed after re-entry");
  Call(f3, &vst3::IPluginFactoryVtbl::release);
  if (!exit()) Failf("ModuleExit returned false after re-entry");
  // The time runs from before dlopen to after the last ModuleExit, so it includes the factory
  // calls and the re-entry.
  auto ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  env.Note(Textf("loaded and entered in %.1f ms", ms));
  // The library stays mapped: a module that left a thread behind would crash at unmap
  // later anyway, and the check's process ends here.
}

// True if a zero byte lies within the first cap bytes. It must hold before a fixed-size field is
// read as a string, since reading would otherwise run on into the next field.
bool terminated(const char* s, size_t cap) { return std::memchr(s, 0, cap) != nullptr; }

void factoryInfo(CheckEnv& env) {
  auto* f = env.module().factory();
  vst3::PFactoryInfo fi;
  // The fill has no zero byte, so a text field the factory leaves unwritten fails the termination
  // test instead of passing as an empty string.
  std::memset(&fi, 0x5A, sizeof fi);
  vst3::tresult r = Call(f, &vst3::IPluginFactoryVtbl::getFactoryInfo, &fi);
  if (r != vst3::kResultOk) Failf("getFactoryInfo returned %s", ResultName(r));
  if (!terminated(fi.vendor, sizeof fi.vendor) || !terminated(fi.url, sizeof fi.url) ||
      !terminated(fi.email, sizeof fi.email)) {
    Failf("a text field of PFactoryInfo is not terminated");
  }
  if (fi.vendor[0] == 0) Failf("the factory's vendor is empty");
  const int32_t known = vst3::kClassesDiscardable | vst3::kLicenseCheck |
                        vst3::kComponentNonDiscardable | vst3::kUnicode;
  // Masks out the four known flags; any bit that remains is one the host could not interpret.
  if (fi.flags & ~known)
    Failf("the factory flags 0x%X carry unknown bits", static_cast<unsigned>(fi.flags));
  // The factory answers for its own interfaces and refuses others without touching obj.
  void* obj = nullptr;
  r = Call(f, &vst3::IPluginFactoryVtbl::queryInterface, vst3::tuidPtr(vst3::IID_IPluginFactory),
           &obj);
  // The pointer must be the very same one, not merely some object that answers as a factory.
  if (r != vst3::kResultOk || obj != f)
    Failf("queryInterface(IPluginFactory) did not give the factory");
  // Gives back the reference that the successful query added, leaving the count as it was.
  Call(static_cast<vst3::IPluginFactory*>(obj), &vst3::IPluginFactoryVtbl::release);
  // A marker that is neither null nor a real object, and is never dereferenced. It tells a refusal
  // that sets obj to null from one that leaves it alone.
  obj = reinterpret_cast<void*>(1);
  r = Call(f, &vst3::IPluginFactoryVtbl::queryInterface, vst3::tuidPtr(vst3::IID_IPlugView), &obj);
  if (r == vst3::kResultOk) Failf("the factory claims to be an IPlugView");
  if (obj != nullptr) Failf("a refused queryInterface did not set obj to null");
  env.Note(Textf("vendor \"%s\", flags 0x%X", fixedText(fi.vendor, sizeof fi.vendor).c_str(),
                 static_cast<unsigned>(fi.flags)));
}

// Checks each class by itself, then the IDs against each other, then indexes outside the range,
// and at last compares the answers of IPluginFactory2 if the factory offers it.
void factoryClasses(CheckEnv& env) {
  auto* f = env.module().factory();
  const int32_t n = Call(f, &vst3::IPluginFactoryVtbl::countClasses);
  if (n < 1) Failf("the factory has %d classes", n);
  std::set<std::string> cids;
  int audio = 0;
  for (int32_t i = 0; i < n; ++i) {
    vst3::PClassInfo ci;
    std::memset(&ci, 0x5A, sizeof ci);
    vst3::tresult r = Call(f, &vst3::IPluginFactoryVtbl::getClassInfo, i, &ci);
    if (r != vst3::kResultOk) Failf("getClassInfo(%d) returned %s", i, ResultName(r));
    if (!terminated(ci.category, sizeof ci.category) || !terminated(ci.name, sizeof ci.name)) {
      Failf("class %d: a text field of PClassInfo is not terminated", i);
    }
    std::string cat = fixedText(ci.category, sizeof ci.category),
                name = fixedText(ci.name, sizeof ci.name);
    if (name.empty()) Failf("class %d has an empty name", i);
    if (cat.empty()) Failf("class %d (\"%s\") has an empty category", i, name.c_str());
    // Only audio module classes are held to the cardinality rule; other categories, such as
    // controllers, pass without it.
    if (cat == vst3::kVstAudioEffectClass) {
      ++audio;
      if (ci.cardinality != vst3::kManyInstances) {
        Failf("class \"%s\": cardinality %d, hosts expect kManyInstances (0x7FFFFFFF)",
              name.c_str(), ci.cardinality);
      }
    }
    // Sixteen bytes become 32 hex digits, which serve as the key in the set of IDs and as readable
    // text in the messages.
    std::string cid = hexBytes(ci.cid, 16);
    if (cid == std::string(32, '0')) Failf("class \"%s\" has an all-zero class ID", name.c_str());
    // insert reports false in second when the ID is already in the set.
    if (!cids.insert(cid).second) Failf("class ID %s is used twice", cid.c_str());
  }
  if (audio == 0) Failf("no class of category \"%s\"", vst3::kVstAudioEffectClass);
  // n is the first index past the end. With 2 classes the loop asks for 2, -1 and 1002, and each
  // must be refused.
  for (int32_t bad : {n, -1, n + 1000}) {
    vst3::PClassInfo ci{};
    if (Call(f, &vst3::IPluginFactoryVtbl::getClassInfo, bad, &ci) == vst3::kResultOk)
      Failf("getClassInfo(%d) succeeded with %d classes", bad, n);
  }
  // A later factory version must describe the same classes.
  Ref<vst3::IPluginFactory> fr = Ref<vst3::IPluginFactory>::adopt(f);
  // adopt is paired with this addRef, so fr has a count of its own to give up and the module's
  // reference to the factory stays intact.
  Call(f, &vst3::IPluginFactoryVtbl::addRef);
  // The second interface is optional: a factory without it skips this whole block and does not
  // fail.
  if (auto f2 = fr.query<vst3::IPluginFactory2>(vst3::IID_IPluginFactory2)) {
    for (int32_t i = 0; i < n; ++i) {
      vst3::PClassInfo ci{};
      vst3::PClassInfo2 c2{};
      Call(f, &vst3::IPluginFactoryVtbl::getClassInfo, i, &ci);
      if (f2.Call(&vst3::IPluginFactory2Vtbl::getClassInfo2, i, &c2) != vst3::kResultOk)
        Failf("getClassInfo2(%d) failed", i);
      // Both calls must agree index by index, as a host may take the ID from one and the text from
      // the other.
      if (std::memcmp(ci.cid, c2.cid, 16) != 0 ||
          std::strncmp(ci.name, c2.name, sizeof ci.name) != 0) {
        Failf("getClassInfo2(%d) describes another class than getClassInfo", i);
      }
      // What hosts file and show the plug-in by: REAPER and Bitwig sort by the main
      // sub-category, and every DAW lists the vendor and the version.
      const std::string name = fixedText(c2.name, sizeof c2.name);
      const std::string subs = fixedText(c2.subCategories, sizeof c2.subCategories);
      // "Fx|Delay" gives "Fx". Without a bar, find returns npos and substr keeps the whole text.
      const std::string main = subs.substr(0, subs.find('|'));
      static const std::set<std::string> kMain = {
          "Fx",     "Instrument",         "Spatial",          "Analyzer",   "Generator",
          "OnlyRT", "OnlyOfflineProcess", "NoOfflineProcess", "Up-Downmix", "Mono",
          "Stereo", "Surround",           "Ambisonics"};
      // Limited to audio module classes. Empty sub-categories fail too, because the empty string
      // is not in the set.
      if (std::string(ci.category) == vst3::kVstAudioEffectClass && !kMain.count(main)) {
        Failf(
            "class \"%s\": sub-categories \"%s\" do not start with a main category (Fx, "
            "Instrument, ...)",
            name.c_str(), subs.c_str());
      }
      if (fixedText(c2.vendor, sizeof c2.vendor).empty())
        Failf("class \"%s\" has no vendor", name.c_str());
      if (fixedText(c2.version, sizeof c2.version).empty())
        Failf("class \"%s\" has no version", name.c_str());
      // rfind with position 0 can match only at the start, so "VST 3.7" passes and "SDK VST 3.7"
      // does not.
      if (fixedText(c2.sdkVersion, sizeof c2.sdkVersion).rfind("VST 3.", 0) != 0) {
        Failf("class \"%s\": SDK version \"%s\" does not start with \"VST 3.\"", name.c_str(),
              fixedText(c2.sdkVersion, sizeof c2.sdkVersion).c_str());
      }
    }
    vst3::PClassInfo2 none{};
    if (f2.Call(&vst3::IPluginFactory2Vtbl::getClassInfo2, n, &none) == vst3::kResultOk)
      Failf("getClassInfo2(%d) succeeded with %d classes", n, n);
    env.Note("offers IPluginFactory2");
  }
  env.Note(Textf("%d classes, %d audio module classes", n, audio));
}

// Tries class IDs and interfaces the factory must refuse, then creates and releases each audio
// class several times. The objects are never initialized, so creation and release have to work
// without it.
void factoryCreate(CheckEnv& env) {
  auto* f = env.module().factory();
  const auto classes = env.module().Describe().classes;
  // Set to a non-null marker before each call that should be refused, so that an obj left
  // untouched is noticed.
  void* obj = reinterpret_cast<void*>(1);
  char zero[16] = {};
  vst3::tresult r = Call(f, &vst3::IPluginFactoryVtbl::createInstance, zero,
                         vst3::tuidPtr(vst3::IID_IComponent), &obj);
  if (r == vst3::kResultOk) Failf("createInstance with an all-zero class ID succeeded");
  if (obj != nullptr) Failf("a refused createInstance did not set obj to null");
  for (const auto& c : classes) {
    if (c.category != vst3::kVstAudioEffectClass) continue;
    // A class ID that differs in its last byte is another class.
    char near[16];
    std::memcpy(near, c.cid.data(), 16);
    // Flips the lowest bit of the last byte, for example 0x10 to 0x11, which catches a factory
    // that compares only part of the ID.
    near[15] ^= 0x01;
    bool known = false;
    // A plug-in may number its classes in sequence, so the altered ID can belong to another of its
    // classes. The probe is then skipped, as success would be correct.
    for (const auto& o : classes) known = known || std::memcmp(o.cid.data(), near, 16) == 0;
    if (!known) {
      obj = reinterpret_cast<void*>(1);
      if (Call(f, &vst3::IPluginFactoryVtbl::createInstance, near,
               vst3::tuidPtr(vst3::IID_IComponent), &obj) == vst3::kResultOk) {
        Failf("createInstance accepted a class ID one bit away from \"%s\"", c.name.c_str());
      }
      if (obj) Failf("a refused createInstance did not set obj to null");
    }
    // The class ID is valid this time but a component is no view, so the call must fail on the
    // interface alone.
    obj = reinterpret_cast<void*>(1);
    r = Call(f, &vst3::IPluginFactoryVtbl::createInstance,
             reinterpret_cast<const char*>(c.cid.data()), vst3::tuidPtr(vst3::IID_IPlugView), &obj);
    if (r == vst3::kResultOk) Failf("class \"%s\" created as an IPlugView", c.name.c_str());
    if (obj) Failf("a refused createInstance did not set obj to null");
    // Repeated so that a factory that can create an instance only once is found out.
    for (int i = 0; i < 3; ++i) {
      obj = nullptr;
      r = Call(f, &vst3::IPluginFactoryVtbl::createInstance,
               reinterpret_cast<const char*>(c.cid.data()), vst3::tuidPtr(vst3::IID_IComponent),
               &obj);
      if (r != vst3::kResultOk || !obj)
        Failf("createInstance(\"%s\", IComponent) returned %s", c.name.c_str(), ResultName(r));
      auto* comp = static_cast<vst3::IComponent*>(obj);
      // release returns the remaining count. Zero shows that createInstance handed over exactly
      // one reference and that the object holds none on itself.
      uint32_t left = Call(comp, &vst3::IComponentVtbl::release);
      if (left != 0)
        Failf("releasing the only reference of a new \"%s\" left a count of %u", c.name.c_str(),
              left);
    }
  }
}

// The component's identity and reference count, and the interfaces every host asks for.
void instanceInterfaces(CheckEnv& env) {
  // The instance is not initialized yet: the identity and count tests run first, and Initialize
  // follows further down.
  Instance plug = NewInstance(env, false);
  auto* comp = plug.component();
  // Returns the interface with a reference the caller must release, or null if it was refused. A
  // result that contradicts the pointer, in either direction, fails at once.
  auto query = [&](const vst3::Tuid& iid) -> void* {
    void* obj = reinterpret_cast<void*>(1);
    vst3::tresult r = Call(comp, &vst3::IComponentVtbl::queryInterface, vst3::tuidPtr(iid), &obj);
    if (r != vst3::kResultOk) {
      if (obj) Failf("a refused queryInterface did not set obj to null");
      return nullptr;
    }
    if (!obj) Failf("queryInterface succeeded with a null object");
    return obj;
  };
  for (const auto* iid : {&vst3::IID_FUnknown, &vst3::IID_IPluginBase, &vst3::IID_IComponent}) {
    void* o = query(*iid);
    // A refused interface fails here as well, since the null from query differs from comp.
    if (o != comp) Failf("FUnknown, IPluginBase and IComponent do not give the same object");
    Call(comp,
         &vst3::IComponentVtbl::release);  // the same object: released through its own table's type
  }
  void* ap = query(vst3::IID_IAudioProcessor);
  if (!ap) Failf("no IAudioProcessor");
  // One count for the object: a reference taken through one face is released through another.
  uint32_t a = Call(comp, &vst3::IComponentVtbl::addRef);
  auto* apf = static_cast<vst3::IAudioProcessor*>(ap);
  uint32_t b = Call(apf, &vst3::IAudioProcessorVtbl::addRef);
  uint32_t c = Call(apf, &vst3::IAudioProcessorVtbl::release);
  uint32_t d = Call(comp, &vst3::IComponentVtbl::release);
  if (b != a + 1 || c != a || d != a - 1)
    Failf("addRef/release counts run %u, %u, %u, %u", a, b, c, d);
  // Releases the reference from the IAudioProcessor query, which was held so far to keep apf
  // valid.
  Call(apf, &vst3::IAudioProcessorVtbl::release);
  static constexpr vst3::Tuid kNobody =
      vst3::makeTuid(0x01234567, 0x89ABCDEF, 0x01234567, 0x89ABCDEF);
  if (query(kNobody)) Failf("queryInterface accepted an unknown interface ID");
  Require(plug.Initialize(HostApplication()));
  auto* p = plug.processor();
  vst3::tresult r = Call(p, &vst3::IAudioProcessorVtbl::canProcessSampleSize, vst3::kSample32);
  if (r != vst3::kResultTrue)
    Failf("canProcessSampleSize(kSample32) returned %s; hosts require 32-bit processing",
          ResultName(r));
  // 64-bit processing is optional, so the answer is only noted, while the 32-bit answer above is
  // required.
  r = Call(p, &vst3::IAudioProcessorVtbl::canProcessSampleSize, vst3::kSample64);
  env.Note(std::string("64-bit processing: ") + (r == vst3::kResultTrue ? "yes" : "no"));
  env.Note(Textf("latency %u, tail %u samples",
                 Call(p, &vst3::IAudioProcessorVtbl::getLatencySamples),
                 Call(p, &vst3::IAudioProcessorVtbl::getTailSamples)));
  if (!plug.controller())
    Failf("no edit controller (neither IEditController on the component nor a controller class)");
  env.Note(plug.single() ? "single object: the component is its own edit controller"
                         : "separate controller class");
}

}  // namespace

// Only the last check has class scope, since it works on an instance of a plug-in class; the
// others need just the bundle's path or its factory.
void AddBundleChecks(std::vector<CheckDef>& out) {
  out.push_back({"bundle-structure", Scope::Bundle, false, bundleStructure});
  out.push_back({"bundle-exports", Scope::Bundle, false, bundleExports});
  out.push_back({"bundle-load", Scope::Bundle, false, bundleLoad});
  out.push_back({"factory-info", Scope::Bundle, false, factoryInfo});
  out.push_back({"factory-classes", Scope::Bundle, false, factoryClasses});
  out.push_back({"factory-create", Scope::Bundle, false, factoryCreate});
  out.push_back({"instance-interfaces", Scope::Class, false, instanceInterfaces});
}

}  // namespace arvexo::host::validate
