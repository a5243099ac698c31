// Calls through a plug-in's interface tables. Every interface pointer points at a record
// whose first member is its table; a method is a slot of that table that takes the
// interface itself as its first argument:
//
//   Call(component, &vst3::IComponentVtbl::setActive, 1)
//
// stands for component->lpVtbl->setActive(component, 1). A null interface, a null table
// or a null slot answers kNotImplemented (a value-initialised result for slots that do
// not return a result code) instead of jumping through it.
#pragma once

#include <type_traits>
#include <utility>

#include "arvexo/formats/vst3/abi.h"

namespace arvexo::host {

namespace detail {

// The table type of an interface record.
template <typename I>
using TableOf = std::remove_const_t<std::remove_pointer_t<decltype(std::declval<I&>().lpVtbl)>>;

template <typename R>
constexpr R missingSlotResult() {
  if constexpr (std::is_same_v<R, vst3::tresult>) {
    return vst3::kNotImplemented;
  } else if constexpr (!std::is_void_v<R>) {
    return R{};
  }
}

}  // namespace detail

template <typename I, typename Slot, typename... Args>
requires std::is_invocable_v<Slot, I*, Args...>
auto Call(I* self, Slot detail::TableOf<I>::*slot, Args&&... args) {
  using R = std::invoke_result_t<Slot, I*, Args...>;
  if (!self || !self->lpVtbl) return detail::missingSlotResult<R>();
  Slot fn = self->lpVtbl->*slot;
  if (!fn) return detail::missingSlotResult<R>();
  return fn(self, std::forward<Args>(args)...);
}

}  // namespace arvexo::host
