// The process-wide class registry and factory information, filled in at library start-up.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "arvexo/core/error.h"
#include "arvexo/framework/plugin/info.h"

namespace arvexo::engine {

using framework::FactoryInfo;
using framework::Plugin;

// What the factory reports about one class, read from its Info at registration.
struct RegisteredClass {
  Plugin* plugin = nullptr;
  std::array<uint8_t, 16> cid{};
  std::string name;
  std::string version;        // Info.Version, or the framework's version when that is empty
  std::string vendor;         // Info.Vendor; empty means the factory's vendor
  std::string subCategories;  // Info.Category, or "Fx" when that is empty
};

// The framework's own version ("x.y.z"), as the build set it.
const char* FrameworkVersion() noexcept;

// The sub-category text a class reports for an Info.Category: the category as given
// ("Fx" when empty), cut after the last whole '|'-separated entry that fits in `capacity`
// bytes with a terminator, so that no host sees half an entry.
std::string SubCategoriesFor(std::string_view category, size_t capacity = 128);

// Publishes a complete new class list; on any error the previous list stays in force.
Error RegisterClasses(const std::vector<Plugin*>& plugins);
// Replaces all three fields at once.
void SetFactoryInfo(FactoryInfo info);
FactoryInfo GetFactoryInfo();

// The published class list, or null before the first successful registration.
// One atomic load; superseded lists are kept until the library unloads.
const std::vector<RegisteredClass>* LoadFactoryClasses() noexcept;

// The framework's defaults, replaced by a product at start-up.
inline constexpr const char* kDefaultVendor = "Arvexo";
inline constexpr const char* kDefaultURL = "https://arvexo.dev";
inline constexpr const char* kDefaultEmail = "plugins@arvexo.dev";

// Library start-up: every exported entry waits until MarkStartupComplete has run.
void MarkStartupComplete() noexcept;
// Whether the library registers a product at start-up. The start-up source that
// arvexo_add_plugin generates defines the symbol arvexo_startup_registration; the engine
// refers to it weakly, so the linker settles the answer. A library without it never gets a
// MarkStartupComplete from a product: its entries answer at once, without classes, after
// one line on standard error.
bool HasStartupRegistration() noexcept;
inline constexpr const char* kNoRegistrationMessage =
    "arvexo: no product registered: the library has no start-up registration (build it with "
    "arvexo_add_plugin, which generates one from the product function); it offers no plug-ins\n";
namespace detail {
extern std::atomic<bool> startupDone;
void AwaitStartupSlow() noexcept;
}  // namespace detail
// [any thread] one atomic load once start-up is over.
inline void AwaitStartup() noexcept {
  if (detail::startupDone.load(std::memory_order_acquire)) return;
  detail::AwaitStartupSlow();
}

}  // namespace arvexo::engine
