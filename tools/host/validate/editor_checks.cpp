// Editor checks (with an X display): the editor's life from creation to release, many
// times; opening and closing it while another thread processes; resize and scale
// requests; and the editor call orders of a JUCE host, Ardour 7, Carla and the SDK's
// editor host. Each view is embedded in a real top-level X11 window and served by the
// host's run loop, as a host's UI thread does.
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "check.h"
#include "frame.h"
#include "harness.h"
#include "runloop.h"
#include "xwindow.h"

namespace arvexo::host::validate {

namespace {

using std::chrono::milliseconds;

// The host's side of one open editor: a window, the run loop serving it, the frame.
struct HostWindow {
  // The order of these members matters: frame is built from pointers to loop and win, so both must
  // exist before it and outlive it. Members are destroyed in reverse order, which takes the frame
  // away first.
  XWindow win;
  RunLoop loop;
  PlugFrame frame;
  HostWindow(int w, int h)
      : win(std::max(w, 1), std::max(h, 1), "arvexo-host validate"), frame(&loop, &win) {
    // Ties the window's X connection to the loop, so the host window's own events are handled
    // whenever a check runs the loop for the plug-in's timers.
    loop.Watch(win.fd(), [this] { win.Pump(); });
  }
  // The destructor body runs before the members are destroyed, so win is still alive when its
  // descriptor is taken off the loop and the callback can no longer reach it.
  ~HostWindow() { loop.Unwatch(win.fd()); }
  // The pointer carries the window ID as its value and is no address: this is the form attached()
  // takes for the X11EmbedWindowID platform type.
  void* parent() const { return reinterpret_cast<void*>(uintptr_t{win.id()}); }
  // Serves the loop until every registered timer has ticked at least `ticks` times (or the
  // time is up); true when it got there.
  bool RunTicks(int ticks, milliseconds limit) {
    // The condition holds when the slowest active timer has reached `ticks`. The checks here
    // ignore the result, so an editor that ticks too slowly costs them the whole limit but does
    // not fail them.
    return loop.RunUntil(
        [&] {
          // Without this test an empty list would count as "all have ticked" and end the wait at
          // once. With it, an editor that registers no timer still gets the full limit to draw.
          auto active = loop.ActiveTimers();
          if (active.empty()) return false;
          for (const auto& t : active) {
            if (t.ticks < ticks) return false;
          }
          return true;
        },
        limit);
  }
};

std::unique_ptr<HostWindow> openWindow(int w, int h) {
  // A server that resets when its last client leaves (Xvfb without -noreset) refuses
  // connections for a moment afterwards; a host window may have to wait for it.
  for (int attempt = 0;; ++attempt) {
    // The attempts run from 0 to 50, so there are 51 tries with 50 pauses of 40 ms between them,
    // about two seconds in all. Failf is called inside the handler, so its exception leaves the
    // loop and is not retried.
    try {
      return std::make_unique<HostWindow>(w, h);
    } catch (const std::exception& e) {
      if (attempt == 50) Failf("cannot open a host window: %s", e.what());
    }
    std::this_thread::sleep_for(milliseconds(40));
  }
}

Ref<vst3::IPlugView> createView(Instance& plug) {
  // createView hands the caller a reference of its own, so adopt takes it over without adding
  // another. This matters to releaseView, which expects the host's release to be the last one. A
  // null view means a plug-in without an editor, which is a skip and not a failure.
  auto* c = RequireController(plug);
  auto view = Ref<vst3::IPlugView>::adopt(
      Call(c, &vst3::IEditControllerVtbl::createView, vst3::ViewType::kEditor));
  if (!view) Skipf("the plug-in has no editor");
  return view;
}

// Returns the rectangle as the view gave it, with a width and a height of at least 1. Callers take
// the differences of the edges, as the origin need not be 0: {10, 10, 410, 310} is 400x300.
vst3::ViewRect sizeOf(vst3::IPlugView* v) {
  vst3::ViewRect r{};
  vst3::tresult res = Call(v, &vst3::IPlugViewVtbl::getSize, &r);
  if (res != vst3::kResultOk) Failf("getSize returned %s", ResultName(res));
  if (r.right - r.left < 1 || r.bottom - r.top < 1)
    Failf("getSize gave %dx%d", r.right - r.left, r.bottom - r.top);
  return r;
}

void attach(vst3::IPlugView* v, HostWindow& w) {
  vst3::tresult r =
      Call(v, &vst3::IPlugViewVtbl::attached, w.parent(), vst3::kPlatformTypeX11EmbedWindowID);
  if (r != vst3::kResultOk) Failf("attached(X11EmbedWindowID) returned %s", ResultName(r));
}

// After removed(): no timer left with the host, and every reference on the host's objects
// given back once the view is gone.
void checkReleasedHost(HostWindow& w, const char* when) {
  // This is meant for the time between removed() and the destruction of the window: the view must
  // have unregistered by then, whether or not it has been released yet.
  if (!w.loop.ActiveTimers().empty())
    Failf("%s: %zu timers are still registered", when, w.loop.ActiveTimers().size());
  // The list can hold entries that are no longer active, so its length says nothing; the flag of
  // each entry decides.
  for (const auto& h : w.loop.EventHandlers()) {
    if (h.active) Failf("%s: a descriptor handler is still registered", when);
  }
}

void checkReferences(HostWindow& w, const char* when) {
  // Call this after setFrame(nullptr) and the view's release, since a living view may rightly hold
  // the frame or the run loop. The host's own reference is the 1 that must remain: a count of 3 is
  // reported as 2 references held by the plug-in.
  if (w.frame.OverReleased())
    Failf("%s: the plug-in released the frame more often than it took it", when);
  if (w.frame.RefCount() != 1)
    Failf("%s: the plug-in holds %u references on the frame", when, w.frame.RefCount() - 1);
  if (w.loop.OverReleased())
    Failf("%s: the plug-in released the run loop more often than it took it", when);
  if (w.loop.RefCount() != 1)
    Failf("%s: the plug-in holds %u references on the run loop", when, w.loop.RefCount() - 1);
}

void releaseView(Ref<vst3::IPlugView>& view, const char* when) {
  // Releases by hand because the remaining count is needed, which a Ref's destructor would drop.
  // The detach must come before the test: otherwise the Ref would release the view a second time,
  // also while Failf unwinds. Other references of the host on the view, such as a queried
  // interface, must be gone before this call.
  uint32_t left = view.Call(&vst3::IPlugViewVtbl::release);
  view.detach();
  if (left != 0)
    Failf("%s: the view has %u references left after the host's last release", when, left);
}

void editorLifecycle(CheckEnv& env) {
  // Declared before the instance, so it is destroyed after it and the plug-in's pointer to the
  // handler stays valid for the instance's whole life. The other checks keep the same order.
  ComponentHandler handler;
  Instance plug = NewInstance(env);
  Require(plug.SetHandler(handler.handler()));
  auto* c = RequireController(plug);
  // Near misses of "editor": another case, the empty string and a trailing space. The plug-in has
  // to compare the whole name exactly.
  for (const char* name : {"Editor", "", "editor "}) {
    if (auto* v = Call(c, &vst3::IEditControllerVtbl::createView, name)) {
      // The unwanted view is given back before the check fails, because no Ref owns it.
      Call(v, &vst3::IPlugViewVtbl::release);
      Failf("createView(\"%s\") gave a view; only \"editor\" names the editor", name);
    }
  }
  int ticks = 0;
  // All rounds use one instance, so anything a closed editor leaves behind in the controller meets
  // the next editor.
  for (int round = 0; round < 12; ++round) {
    std::unique_ptr<HostWindow> w;  // declared first: outlives the view, also on failure
    auto view = createView(plug);
    if (view.Call(&vst3::IPlugViewVtbl::isPlatformTypeSupported,
                  vst3::kPlatformTypeX11EmbedWindowID) != vst3::kResultTrue) {
      Failf("the editor does not support X11EmbedWindowID");
    }
    if (view.Call(&vst3::IPlugViewVtbl::isPlatformTypeSupported, vst3::kPlatformTypeHWND) ==
        vst3::kResultTrue) {
      Failf("the editor claims to support HWND on Linux");
    }
    // The size is asked before the view is attached, so the host window can be opened at the
    // editor's size. The view has to know its size without a parent.
    const auto r = sizeOf(view.get());
    w = openWindow(r.right - r.left, r.bottom - r.top);
    if (view.Call(&vst3::IPlugViewVtbl::setFrame, w->frame.frame()) != vst3::kResultOk)
      Failf("setFrame failed");
    attach(view.get(), *w);
    // The view is still attached here, so a second parent has to be refused, and the refusal must
    // leave the first attachment working for the ticks that follow.
    if (view.Call(&vst3::IPlugViewVtbl::attached, w->parent(),
                  vst3::kPlatformTypeX11EmbedWindowID) == vst3::kResultOk) {
      Failf("a second attached() was accepted");
    }
    // Let it tick (its timers) and draw; the embedded window must be there.
    w->RunTicks(3, milliseconds(1500));
    // Counted before removed(), and from Timers(), not ActiveTimers(), so that ticks of a timer
    // the view has already dropped are in the sum too. The sum is only for the note.
    for (const auto& t : w->loop.Timers()) ticks += t.ticks;
    if (round == 0 && w->win.Children().empty())
      Failf("no child window in the host window after attached()");
    vst3::tresult rr = view.Call(&vst3::IPlugViewVtbl::removed);
    if (rr != vst3::kResultOk) Failf("removed() returned %s", ResultName(rr));
    checkReleasedHost(*w, "after removed()");
    // The view is now detached, so removed() has nothing to undo and must say so. The host's lists
    // were checked just before, which ties a leftover timer to the first call.
    if (view.Call(&vst3::IPlugViewVtbl::removed) == vst3::kResultOk)
      Failf("a second removed() was accepted");
    view.Call(&vst3::IPlugViewVtbl::setFrame, nullptr);
    // Gives the loop a short run between removal and release, while the view still exists, so that
    // work left over from the attachment comes up here and not in the next round.
    w->loop.RunFor(milliseconds(5));
    releaseView(view, "lifecycle");
    checkReferences(*w, "after the view was released");
  }
  env.Note(Textf("12 rounds of create, attach, tick, remove, release; %d timer ticks", ticks));
}

void editorWhileProcessing(CheckEnv& env) {
  ComponentHandler handler;
  Instance plug = NewInstance(env);
  Require(plug.SetHandler(handler.handler()));
  Require(plug.Start(48000, 256));
  Audio audio(plug, 256);
  const auto params = Require(plug.AutomatableParameters());
  // The audio thread and this one share these two atomics. `problem` is a plain string: the audio
  // thread alone writes it, and it is read only after the join, which orders the two accesses.
  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  std::string problem;
  std::thread audioThread([&] {
    // The thread has a generator of its own because env's is drawn from by the UI side at the same
    // time and a standard generator must not be shared without a lock. The offset keeps its
    // numbers apart from env's, which start from the plain seed.
    std::mt19937_64 rng(env.seed() + 7);
    std::uniform_real_distribution<double> u(0, 1);
    while (!stop.load()) {
      audio.Noise(rng);
      // Two points for each parameter, at the first sample and at sample 128, the middle of the
      // 256-sample block, so values also change inside a block.
      for (const auto& p : params)
        audio.block.changes.AddPoint(p.id, 0, u(rng)).AddPoint(128, u(rng));
      vst3::tresult r = audio.Run(plug, 256);
      ++calls;
      if (r != vst3::kResultOk) {
        // The error is stored and the thread returns, because an exception that leaves a thread
        // function ends the whole process. The editor rounds carry on without audio and the text
        // is reported after the join.
        problem = Textf("process returned %s while the editor opened and closed", ResultName(r));
        return;
      }
      for (const auto& bus : audio.block.out.samples) {
        for (const auto& ch : bus) {
          if (auto p = SampleProblems(ch.data(), 256); !p.empty()) {
            problem = "while the editor opened and closed: " + p;
            return;
          }
        }
      }
    }
  });
  // Has to run exactly once on each way out: destroying a thread that is still joinable terminates
  // the process, and joining it twice throws.
  auto finish = [&] {
    stop = true;
    audioThread.join();
  };
  // Anything thrown by the UI part, a skip included, first stops and joins the thread and is then
  // rethrown unchanged. In that case it is this exception that is reported, and a text in
  // `problem` is dropped.
  try {
    auto* c = RequireController(plug);
    for (int round = 0; round < 8; ++round) {
      std::unique_ptr<HostWindow> w;
      auto view = createView(plug);
      const auto r = sizeOf(view.get());
      w = openWindow(r.right - r.left, r.bottom - r.top);
      view.Call(&vst3::IPlugViewVtbl::setFrame, w->frame.frame());
      attach(view.get(), *w);
      // The controller's values change while the editor is open, five times a round with 10 ms of
      // loop time after each, so the editor updates itself while the other thread is inside
      // process().
      for (int i = 0; i < 5; ++i) {
        for (const auto& p : params)
          Call(c, &vst3::IEditControllerVtbl::setParamNormalized, p.id, env.Uniform(0, 1));
        w->loop.RunFor(milliseconds(10));
      }
      view.Call(&vst3::IPlugViewVtbl::removed);
      view.Call(&vst3::IPlugViewVtbl::setFrame, nullptr);
      releaseView(view, "while processing");
      checkReleasedHost(*w, "after removed() while processing");
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  // Read after finish(), when the audio thread can no longer write it.
  if (!problem.empty()) Failf("%s", problem.c_str());
  env.Note(Textf("%d process calls while the editor opened and closed 8 times", calls.load()));
}

void editorResizeScale(CheckEnv& env) {
  ComponentHandler handler;
  Instance plug = NewInstance(env);
  Require(plug.SetHandler(handler.handler()));
  std::unique_ptr<HostWindow> w;
  auto view = createView(plug);
  const auto initial = sizeOf(view.get());
  w = openWindow(initial.right - initial.left, initial.bottom - initial.top);
  view.Call(&vst3::IPlugViewVtbl::setFrame, w->frame.frame());
  attach(view.get(), *w);
  w->loop.RunFor(milliseconds(20));
  // Malformed rectangles are refused and change nothing.
  for (vst3::ViewRect bad : {vst3::ViewRect{10, 10, 10, 50}, vst3::ViewRect{0, 0, -5, 100},
                             vst3::ViewRect{0, 0, 100, 0}}) {
    const auto before = sizeOf(view.get());
    if (view.Call(&vst3::IPlugViewVtbl::onSize, &bad) == vst3::kResultOk) {
      Failf("onSize accepted the rectangle {%d, %d, %d, %d}", bad.left, bad.top, bad.right,
            bad.bottom);
    }
    const auto after = sizeOf(view.get());
    // ViewRect is four 32-bit integers with no padding, so comparing the bytes compares the edges.
    // An origin that moved counts as a change too.
    if (std::memcmp(&before, &after, sizeof before) != 0)
      Failf("a refused onSize changed the view's size");
  }
  // Picks the rule for checkSizeConstraint below: a resizable editor must accept each request and
  // may adjust it, while a fixed-size one may refuse it.
  const bool resizable = view.Call(&vst3::IPlugViewVtbl::canResize) == vst3::kResultTrue;
  const int32_t w0 = initial.right - initial.left, h0 = initial.bottom - initial.top;
  for (int i = 0; i < 10; ++i) {
    // Each side gets a factor of its own, so the aspect ratio changes as well. From 400x300 the
    // requests lie between 200x150 and 800x600, cut to whole pixels.
    vst3::ViewRect want{0, 0, static_cast<int32_t>(w0 * env.Uniform(0.5, 2.0)),
                        static_cast<int32_t>(h0 * env.Uniform(0.5, 2.0))};
    // checkSizeConstraint rewrites the rectangle it is given, so it works on a copy and `want`
    // keeps the request for the comparison and the message.
    vst3::ViewRect c = want;
    vst3::tresult cr = view.Call(&vst3::IPlugViewVtbl::checkSizeConstraint, &c);
    if (resizable) {
      if (cr != vst3::kResultOk)
        Failf("checkSizeConstraint of a resizable editor returned %s", ResultName(cr));
      if (c.left != 0 || c.top != 0 || c.right < 1 || c.bottom < 1) {
        Failf("checkSizeConstraint gave {%d, %d, %d, %d} for {0, 0, %d, %d}", c.left, c.top,
              c.right, c.bottom, want.right, want.bottom);
      }
    } else if (cr == vst3::kResultOk && std::memcmp(&c, &want, sizeof c) != 0) {
      // A fixed-size editor that answers kResultOk says the request is fine as it stands, so a
      // rectangle changed along with that answer contradicts it.
      Failf("a fixed-size editor's checkSizeConstraint changed the rectangle");
    }
    // The host resizes as it would after the constraint, then checks what the view says.
    w->win.Resize(c.right, c.bottom);
    // Read after the host window has taken its new size, so the comparison below covers onSize
    // alone.
    const auto before = sizeOf(view.get());
    vst3::tresult sr = view.Call(&vst3::IPlugViewVtbl::onSize, &c);
    const auto after = sizeOf(view.get());
    // There is no middle way: an accepted onSize must make getSize report exactly the rectangle
    // passed in, and a refused one must leave the earlier size in place.
    if (sr == vst3::kResultOk) {
      if (std::memcmp(&after, &c, sizeof c) != 0)
        Failf("onSize was accepted but getSize reports another size");
    } else if (std::memcmp(&after, &before, sizeof c) != 0) {
      Failf("a refused onSize changed the view's size");
    }
    w->loop.RunFor(milliseconds(5));
  }
  // Scale factors: refused when malformed; an accepted one may make the view ask for a new
  // size, which the frame grants; the view's size then agrees with the last request.
  void* obj = nullptr;
  if (view.Call(&vst3::IPlugViewVtbl::queryInterface,
                vst3::tuidPtr(vst3::IID_IPlugViewContentScaleSupport), &obj) == vst3::kResultOk &&
      obj) {
    // queryInterface has already added the reference, so adopt takes it over. The Ref ends with
    // this block, before releaseView: where both interfaces share one count, keeping it longer
    // would leave the view with a reference too many.
    auto scale = Ref<vst3::IPlugViewContentScaleSupport>::adopt(
        static_cast<vst3::IPlugViewContentScaleSupport*>(obj));
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                      std::numeric_limits<float>::infinity()}) {
      if (scale.Call(&vst3::IPlugViewContentScaleSupportVtbl::setContentScaleFactor, bad) ==
          vst3::kResultOk)
        Failf("setContentScaleFactor(%g) was accepted", bad);
    }
    // Goes up, down again and ends at the factor it began with, so the view is back at scale 1 for
    // removal. kResultFalse is allowed as a refusal; other errors are not.
    for (float f : {1.0f, 1.5f, 2.0f, 1.25f, 1.0f}) {
      const size_t before = w->frame.Resizes().size();
      vst3::tresult r =
          scale.Call(&vst3::IPlugViewContentScaleSupportVtbl::setContentScaleFactor, f);
      if (r != vst3::kResultOk && r != vst3::kResultFalse)
        Failf("setContentScaleFactor(%g) returned %s", f, ResultName(r));
      w->loop.RunFor(milliseconds(20));
      const auto resizes = w->frame.Resizes();
      const auto now = sizeOf(view.get());
      // A longer list means the view asked for a size during this factor. Only the last request
      // counts, since it replaces earlier ones: if the list grows from 2 to 4 entries, the fourth
      // is compared. A view that asked for nothing passes.
      if (resizes.size() > before && resizes.back().result == vst3::kResultOk &&
          std::memcmp(&resizes.back().rect, &now, sizeof now) != 0) {
        Failf("after scale %g the view asked for %dx%d but reports %dx%d", f,
              resizes.back().rect.right - resizes.back().rect.left,
              resizes.back().rect.bottom - resizes.back().rect.top, now.right - now.left,
              now.bottom - now.top);
      }
    }
    env.Note("scalable; " + std::to_string(w->frame.Resizes().size()) +
             " resize requests from the view");
  }
  if (view.Call(&vst3::IPlugViewVtbl::removed) != vst3::kResultOk)
    Failf("removed() failed after the resizes");
  view.Call(&vst3::IPlugViewVtbl::setFrame, nullptr);
  releaseView(view, "after the resizes");
  checkReferences(*w, "after the resizes");
  env.Note(resizable ? "resizable" : "fixed size");
}

// A JUCE host: frame and content scale are set before attached(), the scale again after it;
// removed() comes before setFrame(nullptr).
void juceEditor(CheckEnv& env) {
  ComponentHandler handler;
  Instance plug = NewInstance(env);
  Require(plug.SetHandler(handler.handler()));
  Require(plug.Start(44100, 512));
  // The window comes before the view and at a size of the host's choosing; it is fitted to the
  // editor only once the view has been given its scale.
  auto w = openWindow(400, 300);
  auto view = createView(plug);
  if (view.Call(&vst3::IPlugViewVtbl::setFrame, w->frame.frame()) != vst3::kResultOk)
    Failf("setFrame failed");
  void* obj = nullptr;
  // Kept outside the block below because the same interface is used again after attached(). It
  // stays empty when the view does not offer it.
  Ref<vst3::IPlugViewContentScaleSupport> scale;
  if (view.Call(&vst3::IPlugViewVtbl::queryInterface,
                vst3::tuidPtr(vst3::IID_IPlugViewContentScaleSupport), &obj) == vst3::kResultOk) {
    scale = Ref<vst3::IPlugViewContentScaleSupport>::adopt(
        static_cast<vst3::IPlugViewContentScaleSupport*>(obj));
    scale.Call(&vst3::IPlugViewContentScaleSupportVtbl::setContentScaleFactor, 1.5f);
  }
  // Asked after the scale factor has been set, as the factor may change the size the view reports.
  const auto r = sizeOf(view.get());
  view.Call(&vst3::IPlugViewVtbl::canResize);
  w->win.Resize(r.right - r.left, r.bottom - r.top);
  attach(view.get(), *w);
  if (scale) scale.Call(&vst3::IPlugViewContentScaleSupportVtbl::setContentScaleFactor, 1.5f);
  w->RunTicks(2, milliseconds(1000));
  // Here the block is processed on the same thread that serves the editor, with the view attached
  // but the loop not running.
  Audio audio(plug, 512, 44100);
  audio.Noise(env.rng());
  if (vst3::tresult pr = audio.Run(plug, 512); pr != vst3::kResultOk)
    Failf("process with the editor open returned %s", ResultName(pr));
  audio.CheckOutputs(512, "JUCE host, editor open");
  if (view.Call(&vst3::IPlugViewVtbl::removed) != vst3::kResultOk) Failf("removed() failed");
  view.Call(&vst3::IPlugViewVtbl::setFrame, nullptr);
  checkReleasedHost(*w, "JUCE host after removed()");
  // Must come before releaseView, which demands that the host's release of the view is the last
  // one.
  scale.reset();
  releaseView(view, "JUCE host");
  checkReferences(*w, "JUCE host");
}

// Ardour 7: a probe view that is only asked about the platform and released, then the real
// one; removed(), then setFrame(0), then release.
void ardourEditor(CheckEnv& env) {
  ComponentHandler handler;
  Instance plug = NewInstance(env);
  Require(plug.SetHandler(handler.handler()));
  {
    // The probe is never given a frame or a parent, so its release has to work on a view that was
    // only created, and must leave the controller able to make the real one.
    auto probe = createView(plug);
    if (probe.Call(&vst3::IPlugViewVtbl::isPlatformTypeSupported,
                   vst3::kPlatformTypeX11EmbedWindowID) != vst3::kResultOk) {
      Failf("the probe view does not support X11EmbedWindowID");
    }
    releaseView(probe, "Ardour's probe view");
  }
  // The window starts at 1x1 and is resized only after attached(), so the view is embedded in a
  // parent far smaller than itself and must cope with that.
  auto w = openWindow(1, 1);
  auto view = createView(plug);
  view.Call(&vst3::IPlugViewVtbl::setFrame, w->frame.frame());
  attach(view.get(), *w);
  const auto r = sizeOf(view.get());
  w->win.Resize(r.right - r.left, r.bottom - r.top);
  w->RunTicks(2, milliseconds(1000));
  // Ardour reads every parameter value from a GUI timer while the editor is open.
  auto* c = RequireController(plug);
  // Only the calls matter here; the values are not looked at. They are made on the UI thread while
  // the view is attached.
  for (const auto& p : Require(plug.ScanParameters()))
    Call(c, &vst3::IEditControllerVtbl::getParamNormalized, p.id);
  if (view.Call(&vst3::IPlugViewVtbl::removed) != vst3::kResultOk) Failf("removed() failed");
  view.Call(&vst3::IPlugViewVtbl::setFrame, nullptr);
  checkReleasedHost(*w, "Ardour 7 after removed()");
  releaseView(view, "Ardour 7");
  checkReferences(*w, "Ardour 7");
}

// Carla: the view made right after instantiation, kept while processing starts, attached
// later, shown and hidden twice on the same view, released at the end.
void carlaEditor(CheckEnv& env) {
  ComponentHandler handler;
  Instance plug = NewInstance(env);
  Require(plug.SetHandler(handler.handler()));
  // Empty until processing has started, but declared before the view so that the window is
  // destroyed after it.
  std::unique_ptr<HostWindow> w;
  auto view = createView(plug);
  Require(plug.Start(48000, 512));
  Audio audio(plug, 512);
  w = openWindow(1, 1);
  view.Call(&vst3::IPlugViewVtbl::setFrame, w->frame.frame());
  // The frame is set once and stays set for both showings, so removed() must leave the view ready
  // to be attached again without a new setFrame. The size is asked again each time because it may
  // have changed.
  for (int shown = 0; shown < 2; ++shown) {
    const auto r = sizeOf(view.get());
    w->win.Resize(r.right - r.left, r.bottom - r.top);
    attach(view.get(), *w);
    w->RunTicks(2, milliseconds(1000));
    audio.Noise(env.rng());
    if (vst3::tresult pr = audio.Run(plug, 512); pr != vst3::kResultOk)
      Failf("process with the editor shown returned %s", ResultName(pr));
    if (view.Call(&vst3::IPlugViewVtbl::removed) != vst3::kResultOk)
      Failf("removed() failed (showing %d)", shown + 1);
    // The view is still alive here, so its timers have to be gone through removed() itself and not
    // through its destruction. References are checked only after the release, as the view may keep
    // the frame between showings.
    checkReleasedHost(*w, "Carla after hiding the editor");
  }
  view.Call(&vst3::IPlugViewVtbl::setFrame, nullptr);
  releaseView(view, "Carla");
  checkReferences(*w, "Carla");
}

// The SDK's editor host: setFrame(nullptr) comes before removed().
void sdkEditorHost(CheckEnv& env) {
  ComponentHandler handler;
  Instance plug = NewInstance(env);
  Require(plug.SetHandler(handler.handler()));
  for (int round = 0; round < 3; ++round) {
    std::unique_ptr<HostWindow> w;
    auto view = createView(plug);
    const auto r = sizeOf(view.get());
    w = openWindow(r.right - r.left, r.bottom - r.top);
    view.Call(&vst3::IPlugViewVtbl::setFrame, w->frame.frame());
    attach(view.get(), *w);
    w->RunTicks(2, milliseconds(1000));
    // On Linux a view gets the run loop through its frame. With the frame taken away while it is
    // attached, the view needs another way to unregister its timers, such as a reference of its
    // own on the loop, because removed() is still to come and the host's list must be empty after
    // it.
    view.Call(&vst3::IPlugViewVtbl::setFrame, nullptr);
    w->loop.RunFor(milliseconds(20));  // a tick or a resize after the frame is gone
    if (view.Call(&vst3::IPlugViewVtbl::removed) != vst3::kResultOk)
      Failf("removed() after setFrame(nullptr) failed");
    checkReleasedHost(*w, "SDK editor host after removed()");
    releaseView(view, "SDK editor host");
    checkReferences(*w, "SDK editor host");
  }
}

}  // namespace

// Each of these is applied to one class and has needsDisplay set, since each opens a real X11
// window. The order here is the order in which they run.
void AddEditorChecks(std::vector<CheckDef>& out) {
  out.push_back({"editor-lifecycle", Scope::Class, true, editorLifecycle});
  out.push_back({"editor-while-processing", Scope::Class, true, editorWhileProcessing});
  out.push_back({"editor-resize-scale", Scope::Class, true, editorResizeScale});
  out.push_back({"host-juce-editor", Scope::Class, true, juceEditor});
  out.push_back({"host-ardour7-editor", Scope::Class, true, ardourEditor});
  out.push_back({"host-carla-editor", Scope::Class, true, carlaEditor});
  out.push_back({"host-sdk-editorhost", Scope::Class, true, sdkEditorHost});
}

}  // namespace arvexo::host::validate
