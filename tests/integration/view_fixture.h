// Shared set-up for the plug-in view tests: an instance of one of the test bundle's editor
// classes with a recording component handler, its view, and a host frame with a run loop.
// The test editor takes commands through onKeyDown (tests/bundle/editor_view.h).
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "fixture.h"
#include "frame.h"
#include "handler.h"
#include "runloop.h"

namespace arvexo::itest {

// Indices into the test editor's interval table (kTimerIntervals).
enum TimerInterval : int16_t {
  kOneNano = 0,
  kOneMilli,
  kSixteenMilli,
  kSixteenMilliAndANano,
  kZero,
  kNegative,
  kLongest
};
inline constexpr uintptr_t kAnyParent = 0x1234;
inline constexpr uintptr_t kParentRefuse = 0xFA11;
inline constexpr uintptr_t kParentThrow = 0xFA17;

class ViewTest : public BundleTest {
 protected:
  void TearDown() override {
    if (view) ReleaseView();
    if (inst) {
      inst->controller()->lpVtbl->setComponentHandler(inst->controller(), nullptr);
      inst.reset();
    }
    BundleTest::TearDown();
  }

  // Creates the instance and hands it the component handler.
  void Open(const std::string& className) {
    inst = Create(className);
    ec = inst->controller();
    ASSERT_EQ(ec->lpVtbl->setComponentHandler(ec, handler.handler()), vst3::kResultOk);
  }
  // Open, then createView("editor"); the test fails when there is no view.
  void OpenView(const std::string& className) {
    Open(className);
    view = ec->lpVtbl->createView(ec, "editor");
    ASSERT_NE(view, nullptr) << className;
  }
  void ReleaseView() {
    vst3::IPlugView* v = std::exchange(view, nullptr);
    v->lpVtbl->release(v);
  }
  // The instance's reference count, read through addRef/release.
  uint32_t InstanceRefs() const {
    uint32_t n = ec->lpVtbl->addRef(ec);
    ec->lpVtbl->release(ec);
    return n - 1;
  }

  vst3::tresult SetFrame() { return view->lpVtbl->setFrame(view, frame.frame()); }
  vst3::tresult Attach(uintptr_t parent = kAnyParent) {
    return view->lpVtbl->attached(view, reinterpret_cast<void*>(parent),
                                  vst3::kPlatformTypeX11EmbedWindowID);
  }
  vst3::tresult Remove() { return view->lpVtbl->removed(view); }
  vst3::tresult Key(char c, int16_t code = 0, int16_t mods = 0) {
    return view->lpVtbl->onKeyDown(view, static_cast<vst3::char16>(c), code, mods);
  }
  vst3::ViewRect Size() const {
    vst3::ViewRect r{-1, -1, -1, -1};
    EXPECT_EQ(view->lpVtbl->getSize(view, &r), vst3::kResultOk);
    return r;
  }
  // Starts a timer in the editor with one of the table's intervals.
  vst3::tresult StartTimer(TimerInterval i, bool emptyTick = false) {
    return Key('t', 0, static_cast<int16_t>(i | (emptyTick ? 0x100 : 0)));
  }

  // Declared before the instance: the host's objects outlive the plug-in's references.
  host::ComponentHandler handler;
  host::RunLoop loop;
  host::PlugFrame frame{&loop};
  std::unique_ptr<host::Instance> inst;
  vst3::IEditController* ec = nullptr;
  vst3::IPlugView* view = nullptr;  // the host's reference
};

}  // namespace arvexo::itest

namespace arvexo::vst3 {
inline bool operator==(const ViewRect& a, const ViewRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& o, const ViewRect& r) {
  return o << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
}  // namespace arvexo::vst3
