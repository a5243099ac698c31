#include "arvexo/core/handles.h"

namespace arvexo {

uintptr_t HandleTable::Insert(std::shared_ptr<void> obj, std::type_index type) {
  std::lock_guard lock(mu_);
  uintptr_t h = next_++;
  entries_.emplace(h, Entry{std::move(obj), type});
  return h;
}

std::shared_ptr<void> HandleTable::get(uintptr_t h, std::type_index type) const {
  std::lock_guard lock(mu_);
  auto it = entries_.find(h);
  if (it == entries_.end() || it->second.type != type) return nullptr;
  return it->second.obj;
}

bool HandleTable::Delete(uintptr_t h) {
  std::shared_ptr<void> keep;  // destroyed after the lock is released
  std::lock_guard lock(mu_);
  auto it = entries_.find(h);
  if (it == entries_.end()) return false;
  keep = std::move(it->second.obj);
  entries_.erase(it);
  return true;
}

size_t HandleTable::Size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

HandleTable& Handles() {
  // Never destroyed: views may be released by a host after static destruction began.
  static auto* table = new HandleTable();
  return *table;
}

}  // namespace arvexo
