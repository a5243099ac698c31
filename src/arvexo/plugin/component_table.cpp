#include <algorithm>
#include <mutex>

#include "arvexo/plugin/wrapper.h"

namespace arvexo::plugin {

namespace {

struct tableArray {
  std::vector<componentWrapper*> entries;
};

std::atomic<const tableArray*> gTable{nullptr};
std::mutex gComponentsMu;
uintptr_t gNextID = 1;

// Reclamation of superseded arrays. A lookup counts itself in gReaders for the few
// instructions it holds an array. A writer publishes the new array first and frees the
// retired ones only when it then sees no reader: any reader that starts after that load
// (all operations are sequentially consistent) finds the new array. Arrays retired while
// readers were active wait for a later writer, or for the library to unload.
std::atomic<int64_t> gReaders{0};
std::vector<std::unique_ptr<const tableArray>>& retiredArrays() {
  static std::vector<std::unique_ptr<const tableArray>> arrays;
  return arrays;
}

// Caller holds gComponentsMu.
void storeComponent(uintptr_t handle, componentWrapper* value) {
  const tableArray* cur = gTable.load();
  size_t curLen = cur ? cur->entries.size() : 0;
  auto next = std::make_unique<tableArray>();
  next->entries.resize(std::max<size_t>(curLen, handle + 1), nullptr);
  for (size_t i = 0; i < curLen; ++i) next->entries[i] = cur->entries[i];
  next->entries[handle] = value;
  gTable.store(next.release());
  if (cur) retiredArrays().emplace_back(cur);
  if (gReaders.load() == 0) retiredArrays().clear();
}

}  // namespace

uintptr_t registerComponent(componentWrapper* w) {
  std::lock_guard lock(gComponentsMu);
  uintptr_t h = gNextID++;
  w->id = h;
  storeComponent(h, w);
  return h;
}

componentWrapper* unregisterComponent(uintptr_t handle) {
  std::lock_guard lock(gComponentsMu);
  const tableArray* cur = gTable.load();
  if (!cur || handle == 0 || handle >= cur->entries.size()) return nullptr;
  componentWrapper* old = cur->entries[handle];
  if (!old) return nullptr;
  storeComponent(handle, nullptr);
  return old;
}

componentWrapper* getComponent(uintptr_t handle) noexcept {
  if (handle == 0) return nullptr;
  gReaders.fetch_add(1);
  const tableArray* cur = gTable.load();
  componentWrapper* w = nullptr;
  if (cur && handle < cur->entries.size()) w = cur->entries[handle];
  gReaders.fetch_sub(1);
  return w;
}

}  // namespace arvexo::plugin
