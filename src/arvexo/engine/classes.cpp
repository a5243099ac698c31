#include "arvexo/engine/classes.h"

#include <mutex>

#ifndef ARVEXO_VERSION
#error "ARVEXO_VERSION must be defined by the build (the project version)"
#endif

#include "arvexo/core/fault.h"

// Defined by a generated start-up registration; null when the library has none.
extern "C" __attribute__((weak, visibility("hidden"))) void arvexo_startup_registration();

namespace arvexo::engine {

namespace {

std::atomic<const std::vector<RegisteredClass>*> gClasses{nullptr};

// Superseded class lists stay allocated until unload: a reader that loaded the pointer
// just before a new registration may still be walking the old list.
std::mutex gRetiredMu;
std::vector<std::unique_ptr<const std::vector<RegisteredClass>>>& retired() {
  static auto& lists = *new std::vector<std::unique_ptr<const std::vector<RegisteredClass>>>();
  return lists;
}

std::mutex gInfoMu;
FactoryInfo& info() {
  static auto& fi = *new FactoryInfo{kDefaultVendor, kDefaultURL, kDefaultEmail};
  return fi;
}

}  // namespace

const char* FrameworkVersion() noexcept { return ARVEXO_VERSION; }

std::string SubCategoriesFor(std::string_view category, size_t capacity) {
  if (category.empty()) category = "Fx";
  if (capacity == 0) return {};
  if (category.size() <= capacity - 1) return std::string(category);
  std::string_view cut = category.substr(0, capacity - 1);
  // A cut that lands exactly on a separator keeps every entry before it.
  if (category[cut.size()] == '|') return std::string(cut);
  size_t bar = cut.rfind('|');
  return bar == std::string_view::npos ? std::string() : std::string(cut.substr(0, bar));
}

Error RegisterClasses(const std::vector<Plugin*>& plugins) {
  if (plugins.empty()) return NewError("register classes: at least one plugin is required");
  auto list = std::make_unique<std::vector<RegisteredClass>>();
  for (size_t i = 0; i < plugins.size(); ++i) {
    Plugin* p = plugins[i];
    if (!p) return Errorf("register class %d: plugin is nil", i);
    framework::Info in = p->GetInfo();
    if (auto err = in.ValidateUID(); err) return Errorf("register class %d: %w", i, err);
    auto cid = in.UID();
    for (const auto& earlier : *list) {
      if (earlier.cid == cid)
        return Errorf("register class %d: duplicate class ID for %q", i, in.ID);
    }
    std::string version = in.Version.empty() ? std::string(FrameworkVersion()) : in.Version;
    list->push_back(RegisteredClass{p, cid, in.Name, std::move(version), in.Vendor,
                                    SubCategoriesFor(in.Category)});
  }
  std::lock_guard lock(gRetiredMu);
  const auto* old = gClasses.exchange(list.release());
  if (old) retired().emplace_back(old);
  return Error();
}

const std::vector<RegisteredClass>* LoadFactoryClasses() noexcept { return gClasses.load(); }

void SetFactoryInfo(FactoryInfo fi) {
  std::lock_guard lock(gInfoMu);
  info() = std::move(fi);
}

FactoryInfo GetFactoryInfo() {
  std::lock_guard lock(gInfoMu);
  return info();
}

bool HasStartupRegistration() noexcept { return &arvexo_startup_registration != nullptr; }

namespace detail {
std::atomic<bool> startupDone{false};

void AwaitStartupSlow() noexcept {
  if (!HasStartupRegistration()) {
    // Nothing will ever complete the start-up: open the entries now, with whatever was
    // registered by hand (usually nothing), and say so once.
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) Log(kNoRegistrationMessage);
    MarkStartupComplete();
    return;
  }
  // Static initialisation runs before dlopen returns, so this only waits when another
  // thread calls in while the library is still being loaded.
  startupDone.wait(false);
}
}  // namespace detail

void MarkStartupComplete() noexcept {
  detail::startupDone.store(true);
  detail::startupDone.notify_all();
}

}  // namespace arvexo::engine
