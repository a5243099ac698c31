// Host-side counted references on plug-in objects.
#pragma once

#include <utility>

#include "arvexo/formats/vst3/abi.h"

namespace arvexo::host {

// Holds one reference on an interface pointer and releases it when it goes.
template <typename I>
class Ref {
 public:
  Ref() = default;
  // Takes over a reference the caller already owns (from createInstance or queryInterface).
  static Ref adopt(I* p) {
    Ref r;
    r.p_ = p;
    return r;
  }
  Ref(const Ref& o) : p_(o.p_) {
    if (p_) p_->lpVtbl->addRef(p_);
  }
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
  const decltype(I::lpVtbl)& vtbl() const { return p_->lpVtbl; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (I* p = std::exchange(p_, nullptr)) p->lpVtbl->release(p);
  }
  // Gives up the reference without releasing it.
  I* detach() { return std::exchange(p_, nullptr); }

  // Another interface of the same object, or an empty Ref.
  template <typename J>
  Ref<J> query(const vst3::Tuid& iid) const {
    if (!p_) return {};
    void* obj = nullptr;
    if (p_->lpVtbl->queryInterface(p_, vst3::tuidPtr(iid), &obj) != vst3::kResultOk || !obj) return {};
    return Ref<J>::adopt(static_cast<J*>(obj));
  }

 private:
  I* p_ = nullptr;
};

}  // namespace arvexo::host
