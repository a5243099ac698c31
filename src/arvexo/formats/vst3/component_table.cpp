#include <algorithm>
#include <memory>
#include <mutex>

#include "arvexo/formats/vst3/wrapper.h"

namespace arvexo::vst3 {

namespace detail {
TableArray::TableArray(size_t n) : len(n), slots(new std::atomic<ComponentWrapper*>[n]) {
  for (size_t i = 0; i < n; ++i) slots[i].store(nullptr, std::memory_order_relaxed);
}
std::atomic<const TableArray*> componentTable{nullptr};
}  // namespace detail

namespace {

// The table is an array of atomic slots behind one atomic pointer. A lookup is one load of
// the pointer, a bounds test and one load of the slot: no lock, no read-modify-write.
// Writers serialise on gComponentsMu. Setting a slot inside the current array stores into
// it atomically; a handle beyond its end publishes a copy twice as long. Superseded arrays
// are kept until the library unloads, since a lookup on another thread may still hold one;
// with doubling their total size stays below twice the live array.
using detail::TableArray;
std::atomic<const TableArray*>& gTable = detail::componentTable;
std::mutex gComponentsMu;
uintptr_t gNextID = 1;

std::vector<std::unique_ptr<const TableArray>>& RetiredArrays() {
  static auto& arrays = *new std::vector<std::unique_ptr<const TableArray>>();
  return arrays;
}

// Caller holds gComponentsMu.
void StoreComponent(uintptr_t handle, ComponentWrapper* value) {
  const TableArray* cur = gTable.load();
  if (cur && handle < cur->len) {
    cur->slots[handle].store(value);
    return;
  }
  size_t curLen = cur ? cur->len : 0;
  auto next = std::make_unique<TableArray>(std::max<size_t>({16, curLen * 2, handle + 1}));
  for (size_t i = 0; i < curLen; ++i) next->slots[i].store(cur->slots[i].load());
  next->slots[handle].store(value);
  gTable.store(next.release());
  if (cur) RetiredArrays().emplace_back(cur);
}

}  // namespace

uintptr_t RegisterComponent(ComponentWrapper* w) {
  std::lock_guard lock(gComponentsMu);
  uintptr_t h = gNextID++;
  w->id = h;
  StoreComponent(h, w);
  return h;
}

ComponentWrapper* UnregisterComponent(uintptr_t handle) {
  std::lock_guard lock(gComponentsMu);
  const TableArray* cur = gTable.load();
  if (!cur || handle == 0 || handle >= cur->len) return nullptr;
  ComponentWrapper* old = cur->slots[handle].load();
  if (!old) return nullptr;
  StoreComponent(handle, nullptr);
  return old;
}

}  // namespace arvexo::vst3
