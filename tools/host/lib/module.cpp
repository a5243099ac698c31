/*
 * Turns a plug-in path into a loaded library with a live factory, and lists the classes that
 * factory offers. Load finds the binary inside a bundle, checks its header, opens it, looks up the
 * exports and runs ModuleEntry before it asks for the factory; the destructor lets go of the
 * factory before ModuleExit. Loading problems are thrown with the file's path in the message,
 * whereas Describe leaves unanswered fields at their defaults and skips refused classes.
 */
#include "module.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "text.h"

namespace arvexo::host {

namespace {

namespace fs = std::filesystem;

// The machine this host runs on, as ELF headers name it.
#if defined(__x86_64__)
constexpr uint16_t kOwnMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kOwnMachine = EM_AARCH64;
#else
#error "unknown machine"
#endif

std::string machineName(uint16_t m) {
  switch (m) {
    case EM_X86_64:
      return "x86-64";
    case EM_AARCH64:
      return "aarch64";
    case EM_386:
      return "i386";
    case EM_ARM:
      return "32-bit ARM";
    case EM_RISCV:
      return "RISC-V";
    case EM_PPC64:
      return "PowerPC 64";
    case EM_S390:
      return "s390";
    // A machine not listed still gives a usable message, with its number in place of a name.
    default:
      return "ELF machine " + std::to_string(m);
  }
}

// Refuses what dlopen would refuse with a misleading message, or wait on: anything but a
// regular file, a file that is no ELF shared object, and one built for another machine
// (glibc skips those and reports "No such file or directory").
void checkSharedObject(const std::string& so) {
  struct stat st {};
  if (::stat(so.c_str(), &st) != 0) {
    if (errno == ENOENT) throw std::runtime_error("no plug-in binary at " + so);
    throw std::runtime_error("cannot load " + so + ": " + std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) throw std::runtime_error("cannot load " + so + ": not a regular file");
  // O_NONBLOCK keeps the open from hanging should the path have become a FIFO since the stat.
  int fd = ::open(so.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw std::runtime_error("cannot load " + so + ": " + std::strerror(errno));
  // 20 bytes: the 16 of e_ident, two of e_type and two of e_machine.
  unsigned char ident[EI_NIDENT + 4] = {};
  ssize_t n = ::pread(fd, ident, sizeof ident, 0);
  ::close(fd);
  // The cast keeps the comparison signed, so a read error of -1 is refused along with files
  // shorter than 20 bytes.
  if (n < static_cast<ssize_t>(sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
    throw std::runtime_error("cannot load " + so + ": not an ELF shared object");
  }
  // e_machine follows e_type at offset 18 in both ELF classes; the data byte says its order.
  const bool little = ident[EI_DATA] == ELFDATA2LSB;
  // Little-endian bytes 0x3E 0x00 give 62, which is EM_X86_64; read in the other order they would
  // give 15872.
  const auto machine =
      static_cast<uint16_t>(little ? ident[18] | (ident[19] << 8) : (ident[18] << 8) | ident[19]);
  // The machine number alone is not enough: a 32-bit file can also carry EM_X86_64, and a 64-bit
  // process cannot load it.
  const bool ownClass = ident[EI_CLASS] == (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32);
  if (machine != kOwnMachine || !ownClass || !little) {
    throw std::runtime_error("cannot load " + so + ": it is built for " + machineName(machine) +
                             (ownClass                        ? ""
                              : ident[EI_CLASS] == ELFCLASS32 ? " (32-bit)"
                                                              : " (64-bit)") +
                             ", and this host runs on " + machineName(kOwnMachine));
  }
}

}  // namespace

std::string BundleBinary(const std::string& path) {
  fs::path p(path);
  std::error_code ec;
  // Anything but a directory is returned unchanged, a missing path included; ec keeps the test
  // from throwing, and checkSharedObject reports the problem later.
  if (!fs::is_directory(p, ec)) return path;
  std::string stem = p.filename().string();
  // A trailing slash makes filename() empty: for /a/Foo.vst3/ the name comes from the parent path,
  // which is /a/Foo.vst3.
  if (stem.empty()) stem = p.parent_path().filename().string();
  auto dot = stem.rfind(".vst3");
  if (dot != std::string::npos) stem = stem.substr(0, dot);
  // Foo.vst3 thus leads to Foo.vst3/Contents/x86_64-linux/Foo.so.
  return (p / "Contents" / "x86_64-linux" / (stem + ".so")).string();
}

std::unique_ptr<Module> Module::Load(const std::string& path) {
  std::string so = BundleBinary(path);
  checkSharedObject(so);
  std::unique_ptr<Module> m(new Module());
  m->soPath_ = so;
  // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a later call;
  // RTLD_LOCAL keeps one plug-in's symbols from resolving those of another.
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
  // Must come before moduleExit, since releasing the factory runs plug-in code that may need the
  // module's state.
  factory_.reset();
  // Null when loading stopped before the export was found.
  if (moduleExit) moduleExit();
  // The library stays mapped: objects a test leaked on purpose may still point into it,
  // and unloading while another thread runs plug-in code would crash the host.
}

FactoryDescription Module::Describe() const {
  using F = vst3::IPluginFactoryVtbl;
  FactoryDescription d;
  vst3::PFactoryInfo fi{};
  if (factory_.Call(&F::getFactoryInfo, &fi) == vst3::kResultOk) {
    // These fields are fixed-size arrays, so the size is passed to bound the read when a text
    // fills its array without a terminator.
    d.vendor = fixedText(fi.vendor, sizeof fi.vendor);
    d.url = fixedText(fi.url, sizeof fi.url);
    d.email = fixedText(fi.email, sizeof fi.email);
    d.flags = fi.flags;
  }
  const auto factory2 = factory_.query<vst3::IPluginFactory2>(vst3::IID_IPluginFactory2);
  const int32_t n = factory_.Call(&F::countClasses);
  for (int32_t i = 0; i < n; ++i) {
    vst3::PClassInfo ci{};
    if (factory_.Call(&F::getClassInfo, i, &ci) != vst3::kResultOk) continue;
    ClassEntry e;
    std::memcpy(e.cid.data(), ci.cid, 16);
    e.cardinality = ci.cardinality;
    e.category = fixedText(ci.category, sizeof ci.category);
    e.name = fixedText(ci.name, sizeof ci.name);
    vst3::PClassInfo2 c2{};
    // Without IPluginFactory2, or when it refuses this index, the class is still listed, only
    // without these extra fields.
    if (factory2 &&
        factory2.Call(&vst3::IPluginFactory2Vtbl::getClassInfo2, i, &c2) == vst3::kResultOk) {
      e.subCategories = fixedText(c2.subCategories, sizeof c2.subCategories);
      e.vendor = fixedText(c2.vendor, sizeof c2.vendor);
      e.version = fixedText(c2.version, sizeof c2.version);
      e.sdkVersion = fixedText(c2.sdkVersion, sizeof c2.sdkVersion);
      e.classFlags = c2.classFlags;
    }
    d.classes.push_back(e);
  }
  return d;
}

std::optional<ClassEntry> ChooseClass(const FactoryDescription& factory, const std::string& name) {
  for (const auto& c : factory.classes) {
    // With no name given, the first audio effect class wins, so a controller class listed ahead of
    // it is passed over. With a name, the category is not looked at.
    if (name.empty() ? c.category == vst3::kVstAudioEffectClass : c.name == name) return c;
  }
  return std::nullopt;
}

}  // namespace arvexo::host
