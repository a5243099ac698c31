// The host's plug frame: the IPlugFrame a view gets through setFrame. It lends the host's
// run loop through queryInterface, and resizeView resizes the host window around the view
// (when there is one) and then tells the view its new size with onSize, as a host does.
// Each behaviour can be switched off to play a host that lacks it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "arvexo/formats/vst3/abi.h"

namespace arvexo::host {

class RunLoop;
class XWindow;

namespace detail {
// The interface table's functions, in the .cpp file.
struct FrameTable;
}  // namespace detail

class PlugFrame {
 public:
  struct Resize {
    vst3::IPlugView* view = nullptr;
    vst3::ViewRect rect{};
    vst3::tresult result = 0;
  };

  // loop: the run loop offered to views (none: the frame has no run loop); window: the
  // host window resized with the view (may be null).
  explicit PlugFrame(RunLoop* loop = nullptr, XWindow* window = nullptr,
                     bool withQueryInterface = true);
  ~PlugFrame() = default;
  PlugFrame(const PlugFrame&) = delete;
  PlugFrame& operator=(const PlugFrame&) = delete;

  // The pointer handed to setFrame. The host owns one reference (the count starts at 1).
  vst3::IPlugFrame* frame() { return reinterpret_cast<vst3::IPlugFrame*>(&face_); }

  // false: queryInterface answers kNoInterface for IRunLoop.
  bool offerRunLoop = true;
  // true: resizeView answers kResultFalse and changes nothing.
  bool refuseResize = false;
  // false: resizeView answers kResultOk without telling the view (no onSize).
  bool callOnSize = true;
  // Runs inside resizeView before the window is resized and onSize is called.
  std::function<void(vst3::IPlugView* view, const vst3::ViewRect& rect)> duringResize;

  // Every resizeView call with its answer.
  std::vector<Resize> Resizes() const { return resizes_; }
  int RunLoopQueries() const { return runLoopQueries_; }

  uint32_t RefCount() const { return refCount_.load(); }
  bool OverReleased() const { return overReleased_.load(); }

 private:
  struct Face {
    const vst3::IPlugFrameVtbl* vtbl;
    PlugFrame* owner;
  };
  friend struct detail::FrameTable;

  vst3::tresult query(const char* iid, void** obj);
  vst3::tresult resizeView(vst3::IPlugView* view, vst3::ViewRect* rect) noexcept;
  uint32_t addRef() noexcept { return refCount_.fetch_add(1) + 1; }
  uint32_t release() noexcept;

  Face face_;
  RunLoop* loop_;
  XWindow* window_;
  std::atomic<uint32_t> refCount_{1};
  std::atomic<bool> overReleased_{false};
  std::vector<Resize> resizes_;
  int runLoopQueries_ = 0;
};

}  // namespace arvexo::host
