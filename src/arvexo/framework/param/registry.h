// A processor's parameters, by ID and in declaration order.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <shared_mutex>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "arvexo/core/error.h"
#include "arvexo/framework/param/parameter.h"

namespace arvexo::param {

// Written only while the instance is created; read from every thread. The lock is held
// only for the map or list access itself, never while a parameter is called.
class Registry {
 public:
  Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // [setup] Adds parameters in order. An ID already present stops the call with
  // "%w: %d" (ErrDuplicateID, ID); those added before it stay registered.
  // A null parameter is a fault.
  Error Add(std::span<const std::shared_ptr<Parameter>> params);
  Error Add(std::initializer_list<std::shared_ptr<Parameter>> params) {
    return Add(std::span<const std::shared_ptr<Parameter>>(params.begin(), params.size()));
  }
  template <typename... P>
  requires(sizeof...(P) >= 1 && (std::is_convertible_v<const P&, std::shared_ptr<Parameter>> &&
                                 ...)) Error Add(const P&... params) {
    const std::shared_ptr<Parameter> list[] = {std::shared_ptr<Parameter>(params)...};
    return Add(std::span<const std::shared_ptr<Parameter>>(list));
  }

  // [any thread] read lock, no allocation.
  std::pair<std::shared_ptr<Parameter>, bool> GetOK(uint32_t id) const;
  std::shared_ptr<Parameter> Get(uint32_t id) const;
  // (value, true), or (0, false) for an unknown ID.
  std::pair<double, bool> GetNormalized(uint32_t id) const;
  // (plain value, true), or (0, false) for an unknown ID.
  std::pair<double, bool> GetPlain(uint32_t id) const;
  // The parameter at a registration index, or null when index is out of range.
  std::shared_ptr<Parameter> GetByIndex(int32_t index) const;
  int32_t Count() const;
  // [not audio thread] allocates: a new list of all parameters in registration order.
  std::vector<std::shared_ptr<Parameter>> All() const;

 private:
  mutable std::shared_mutex mu_;  // guards params_ and order_
  std::unordered_map<uint32_t, std::shared_ptr<Parameter>> params_;
  std::vector<uint32_t> order_;
};

std::shared_ptr<Registry> NewRegistry();

}  // namespace arvexo::param
