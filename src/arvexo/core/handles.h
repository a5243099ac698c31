// Process-wide handle table: hands out non-zero numbers for framework objects so that
// interface-level records never hold framework objects themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace arvexo {

class HandleTable {
 public:
  // Enters obj and returns its number: never 0, never reused within the process.
  uintptr_t Insert(std::shared_ptr<void> obj, std::type_index type);
  template <typename T>
  uintptr_t Insert(std::shared_ptr<T> obj) {
    return Insert(std::static_pointer_cast<void>(std::move(obj)), std::type_index(typeid(T)));
  }

  // The object entered under h when it has type T, else null.
  template <typename T>
  std::shared_ptr<T> Get(uintptr_t h) const {
    return std::static_pointer_cast<T>(get(h, std::type_index(typeid(T))));
  }

  // Removes h; returns whether it was present.
  bool Delete(uintptr_t h);
  size_t Size() const;

 private:
  std::shared_ptr<void> get(uintptr_t h, std::type_index type) const;
  struct Entry {
    std::shared_ptr<void> obj;
    std::type_index type;
  };
  mutable std::mutex mu_;
  uintptr_t next_ = 1;
  std::unordered_map<uintptr_t, Entry> entries_;
};

// The table shared by the whole library.
HandleTable& Handles();

}  // namespace arvexo
