// A counted reference on a host object: every addRef taken is paired with one release.
#pragma once

#include <utility>

namespace arvexo::vst3 {

template <typename I>
class HostRef {
 public:
  HostRef() = default;
  // Takes over a reference the caller already holds.
  static HostRef Adopt(I* p) {
    HostRef r;
    r.p_ = p;
    return r;
  }
  // Adds a reference of its own.
  static HostRef Retain(I* p) {
    if (p && p->lpVtbl && p->lpVtbl->addRef) p->lpVtbl->addRef(p);
    return Adopt(p);
  }
  HostRef(const HostRef&) = delete;
  HostRef& operator=(const HostRef&) = delete;
  HostRef(HostRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  HostRef& operator=(HostRef&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  ~HostRef() { reset(); }

  I* get() const { return p_; }
  I* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  I* release() noexcept { return std::exchange(p_, nullptr); }
  void reset() {
    if (I* p = std::exchange(p_, nullptr); p && p->lpVtbl && p->lpVtbl->release)
      p->lpVtbl->release(p);
  }

 private:
  I* p_ = nullptr;
};

}  // namespace arvexo::vst3
