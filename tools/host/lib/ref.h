// Host-side counted references on plug-in objects.
#pragma once

#include <utility>

#include "arvexo/formats/vst3/abi.h"
#include "call.h"

namespace arvexo::host {

// Holds one reference on an interface pointer and releases it when it goes.
template <typename I>
class Ref {
 public:
  using Table = detail::TableOf<I>;

  Ref() = default;
  // Takes over a reference the caller already owns (from createInstance or queryInterface).
  [[nodiscard]] static Ref adopt(I* p) {
    Ref r;
    r.p_ = p;
    return r;
  }
  Ref(const Ref& o) : p_(o.p_) { host::Call(p_, &Table::addRef); }
  Ref& operator=(const Ref& o) {
    Ref tmp(o);
    std::swap(p_, tmp.p_);
    return *this;
  }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref&& o) noexcept {
    Ref tmp(std::move(o));
    std::swap(p_, tmp.p_);
    return *this;
  }
  ~Ref() { reset(); }

  I* get() const { return p_; }
  I* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (I* p = std::exchange(p_, nullptr)) host::Call(p, &Table::release);
  }
  // Gives up the reference without releasing it.
  I* detach() { return std::exchange(p_, nullptr); }

  // A call through the interface's table: ref.Call(&vst3::IPlugViewVtbl::removed).
  template <typename Slot, typename... Args>
  auto Call(Slot Table::*slot, Args&&... args) const {
    return host::Call(p_, slot, std::forward<Args>(args)...);
  }

  // Another interface of the same object, or an empty Ref.
  template <typename J>
  [[nodiscard]] Ref<J> query(const vst3::Tuid& iid) const {
    void* obj = nullptr;
    if (Call(&Table::queryInterface, vst3::tuidPtr(iid), &obj) != vst3::kResultOk || !obj)
      return {};
    return Ref<J>::adopt(static_cast<J*>(obj));
  }

 private:
  I* p_ = nullptr;
};

}  // namespace arvexo::host
