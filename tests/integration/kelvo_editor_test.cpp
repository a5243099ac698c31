// Kelvo-Swivet's editor end to end: the real bundle's view in our host's X11 window on a
// private Xvfb, with the host's frame, run loop and component handler. Input comes from
// XTEST, so it takes the server's own path (pointer, implicit grab, the editor's capture);
// pixels are read back from the server and compared with the product's own rendering.
#include <dirent.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "frame.h"
#include "handler.h"
#include "instance.h"
#include "module.h"
#include "process_data.h"
#include "runloop.h"
#include "streams.h"
#include "support/xvfb.h"
#include "window_image.h"
#include "xwindow.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace arvexo::itest {
namespace {

using namespace std::chrono_literals;
using clock = std::chrono::steady_clock;
using vst3::kResultOk;

constexpr int kWidth = 245, kHeight = 269;  // the editor's logical size

host::Module& Kelvo() {
  static auto m = host::Module::Load(ARVEXO_KELVO_BUNDLE_PATH);
  return *m;
}

template <typename T>
struct freeDeleter {
  void operator()(T* p) const { std::free(p); }
};
template <typename T>
using xreply = std::unique_ptr<T, freeDeleter<T>>;

// The rotation the product applies, computed independently in double precision.
void rotate(double angleDegrees, float L, float R, float& outL, float& outR) {
  float a = static_cast<float>(angleDegrees);
  double theta = (-static_cast<double>(a) / 360.0 - 0.5) * 3.141592653589793;
  double s = static_cast<float>(std::sin(theta)), c = static_cast<float>(std::cos(theta));
  outL = static_cast<float>(L * s - R * c);
  outR = static_cast<float>(L * c + R * s);
}

// The editor's picture at a dial position, scaled to w x h by nearest-neighbour sampling,
// as RGB rows: what the server must show on a 24-bit screen.
std::vector<uint8_t> expectedPicture(int position, bool translucent, int w, int h) {
  auto img = pixfmt::RGBA::New(kWidth, kHeight);
  kelvo::paintKelvo(img, position, translucent);
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = img.At(x * kWidth / w, y * kHeight / h);
      uint8_t* d = out.data() + 3 * (static_cast<size_t>(y) * w + x);
      d[0] = p[0];
      d[1] = p[1];
      d[2] = p[2];
    }
  }
  return out;
}

// Entries of a directory whose link target starts with `prefix` ("socket:").
int countLinks(const std::string& dir, const std::string& prefix) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return -1;
  int n = 0;
  while (dirent* e = ::readdir(d)) {
    char target[256];
    ssize_t len = ::readlinkat(::dirfd(d), e->d_name, target, sizeof target - 1);
    if (len > 0 && std::string(target, static_cast<size_t>(len)).rfind(prefix, 0) == 0) ++n;
  }
  ::closedir(d);
  return n;
}

// The X server's open sockets: its listening sockets and one per client connection. The
// binary runs its own Xvfb and publishes its process ID (ARVEXO_XVFB_PID); a server started
// otherwise is found through the display's lock file.
int serverConnections() {
  long pid = 0;
  if (const char* env = std::getenv("ARVEXO_XVFB_PID"); env && *env) {
    pid = std::atol(env);
  } else {
    const char* display = std::getenv("DISPLAY");
    if (!display || display[0] != ':') return -1;
    std::ifstream lock("/tmp/.X" + std::string(display + 1) + "-lock");
    if (!(lock >> pid)) return -1;
  }
  if (pid <= 0) return -1;
  return countLinks("/proc/" + std::to_string(pid) + "/fd", "socket:");
}

// The server closes a client's socket soon after the client did; waits up to a second.
int serverConnectionsSettled(int expected) {
  int n = serverConnections();
  for (int i = 0; i < 100 && n != expected; ++i) {
    ::usleep(10'000);
    n = serverConnections();
  }
  return n;
}

int ownSockets() { return countLinks("/proc/self/fd", "socket:"); }

// Collects what the plug-in writes to the standard error stream while it lives.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    char path[] = "/tmp/kelvo-editor-stderr-XXXXXX";
    fd_ = ::mkstemp(path);
    ::unlink(path);
    saved_ = ::dup(2);
    ::dup2(fd_, 2);
  }
  ~StderrCapture() {
    restore();
    if (fd_ >= 0) ::close(fd_);
  }
  std::string Take() {
    restore();
    std::string s;
    char buf[512];
    ::lseek(fd_, 0, SEEK_SET);
    while (true) {
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      s.append(buf, static_cast<size_t>(n));
    }
    return s;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  int fd_ = -1;
  int saved_ = -1;
};

// One instance of the product with its view in a top-level window of our host, and a
// second X connection of the test's own that moves the pointer with XTEST.
class KelvoEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c)) << "no X server";
    root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    NewWindow();

    auto cid = host::FindClass(Kelvo(), "Kelvo Swivet");
    ASSERT_TRUE(cid);
    inst = std::make_unique<host::Instance>(Kelvo(), *cid);
    comp = inst->component();
    proc = inst->processor();
    ec = inst->controller();
    ASSERT_EQ(comp->lpVtbl->initialize(comp, nullptr), kResultOk);
    ASSERT_EQ(ec->lpVtbl->setComponentHandler(ec, handler.handler()), kResultOk);
    vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, 64, 48000};
    ASSERT_EQ(proc->lpVtbl->setupProcessing(proc, &setup), kResultOk);
    ASSERT_EQ(comp->lpVtbl->setActive(comp, 1), kResultOk);
    ASSERT_EQ(proc->lpVtbl->setProcessing(proc, 1), kResultOk);
  }

  void TearDown() override {
    if (pressed) Release();
    if (view) ReleaseView();
    if (inst) {
      proc->lpVtbl->setProcessing(proc, 0);
      comp->lpVtbl->setActive(comp, 0);
      ec->lpVtbl->setComponentHandler(ec, nullptr);
      comp->lpVtbl->terminate(comp);
      inst.reset();
    }
    DropWindow();
    if (c) xcb_disconnect(c);
  }

  // A new host window (and frame) to embed the view in.
  void NewWindow() {
    DropWindow();
    win = std::make_unique<host::XWindow>(kWidth, kHeight, "Kelvo editor test");
    loop.Watch(win->fd(), [this] { win->Pump(); });
    frame = std::make_unique<host::PlugFrame>(&loop, win.get());
  }
  void DropWindow() {
    frame.reset();
    if (win) loop.Unwatch(win->fd());
    win.reset();
  }

  void OpenView(double scale = 0) {
    view = ec->lpVtbl->createView(ec, vst3::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    if (scale > 0) {
      void* obj = nullptr;
      ASSERT_EQ(view->lpVtbl->queryInterface(
                    view, vst3::tuidPtr(vst3::IID_IPlugViewContentScaleSupport), &obj),
                kResultOk);
      auto* s = static_cast<vst3::IPlugViewContentScaleSupport*>(obj);
      EXPECT_EQ(s->lpVtbl->setContentScaleFactor(s, static_cast<float>(scale)), kResultOk);
      s->lpVtbl->release(s);
    }
    ASSERT_EQ(view->lpVtbl->setFrame(view, frame->frame()), kResultOk);
  }
  vst3::tresult Attach() {
    return view->lpVtbl->attached(view, reinterpret_cast<void*>(uintptr_t{win->id()}),
                                  vst3::kPlatformTypeX11EmbedWindowID);
  }
  void ReleaseView() {
    vst3::IPlugView* v = std::exchange(view, nullptr);
    v->lpVtbl->setFrame(v, nullptr);
    v->lpVtbl->release(v);
  }
  // Opens and attaches the view, and waits until the server shows its window at its size.
  void Show(double scale = 0) {
    OpenView(scale);
    ASSERT_EQ(Attach(), kResultOk);
    vst3::ViewRect r{};
    ASSERT_EQ(view->lpVtbl->getSize(view, &r), kResultOk);
    width = r.right - r.left;
    height = r.bottom - r.top;
    ASSERT_TRUE(loop.RunUntil(
        [&] {
          auto kids = win->Children();
          if (kids.size() != 1) return false;
          child = kids[0];
          auto g = win->GeometryOf(child);
          return g && g->width == width && g->height == height;
        },
        3s))
        << "the editor's window at " << width << "x" << height;
  }

  // The host loop until done() holds; each new performEdit is stamped with the time the
  // round that produced it ended.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return loop.RunUntil(
        [&] {
          size_t n = handler.CallsOf("performEdit").size();
          while (editTimes.size() < n) editTimes.push_back(clock::now());
          return done();
        },
        timeout);
  }
  void RunFor(std::chrono::milliseconds d) {
    RunUntil([] { return false; }, d);
  }
  std::vector<double> Performed() const {
    std::vector<double> v;
    for (const auto& call : handler.CallsOf("performEdit")) v.push_back(call.value);
    return v;
  }
  bool WaitEdits(size_t n, std::chrono::milliseconds timeout = 2s) {
    return RunUntil([&] { return handler.CallsOf("performEdit").size() >= n; }, timeout);
  }
  // The host's calls that concern edits, in order.
  std::vector<host::ComponentHandler::Call> EditCalls() const {
    std::vector<host::ComponentHandler::Call> out;
    for (const auto& call : handler.Calls()) {
      if (call.method == "beginEdit" || call.method == "performEdit" || call.method == "endEdit")
        out.push_back(call);
    }
    return out;
  }

  // Pointer input through XTEST, at logical editor coordinates (scaled to the window).
  void fake(uint8_t type, uint8_t detail, int16_t x = 0, int16_t y = 0) {
    xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME,
                        type == XCB_MOTION_NOTIFY ? root : XCB_NONE, x, y, 0);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }
  void Move(double lx, double ly) {
    // The first window pixel that the editor reads as this logical point.
    int wx = static_cast<int>(std::ceil(lx * width / kWidth)),
        wy = static_cast<int>(std::ceil(ly * height / kHeight));
    xreply<xcb_translate_coordinates_reply_t> t(xcb_translate_coordinates_reply(
        c,
        xcb_translate_coordinates(c, child, root, static_cast<int16_t>(wx),
                                  static_cast<int16_t>(wy)),
        nullptr));
    ASSERT_TRUE(t);
    fake(XCB_MOTION_NOTIFY, 0, t->dst_x, t->dst_y);
  }
  void Press() {
    fake(XCB_BUTTON_PRESS, 1);
    pressed = true;
  }
  void Release() {
    fake(XCB_BUTTON_RELEASE, 1);
    pressed = false;
  }

  // What the server shows in the host window, once it equals `want` (or after a second).
  std::vector<uint8_t> ScreenAfterPaint(const std::vector<uint8_t>& want) {
    std::vector<uint8_t> got;
    RunUntil(
        [&] {
          got = host::GrabWindow(c, win->id()).rgb;
          return got == want;
        },
        1s);
    return got;
  }
  static bool exactScreen() { return native::testing::xvfbDepth() == 24; }

  // One stereo block through process(): an impulse on the left, then on the right, then
  // a ramp on both.
  struct Block {
    std::vector<float> inL, inR, L, R;
  };
  Block Process() {
    host::ProcessBlock b(64, {2}, {2});
    Block out;
    for (int i = 0; i < 64; ++i) {
      out.inL.push_back(i == 0 ? 1.f : i == 1 ? 0.f : static_cast<float>(i) / 64);
      out.inR.push_back(i == 0 ? 0.f : i == 1 ? 1.f : 1.f - static_cast<float>(i) / 64);
    }
    b.in.Samples(0, 0) = out.inL;
    b.in.Samples(0, 1) = out.inR;
    EXPECT_EQ(b.Process(proc), kResultOk);
    out.L = b.out.Samples(0, 0);
    out.R = b.out.Samples(0, 1);
    return out;
  }
  // The block is the input turned by the Angle the processor has now.
  void ExpectRotatedByAngle(const Block& b) {
    double angle = ec->lpVtbl->getParamNormalized(ec, 0) * 360;
    for (size_t i = 0; i < b.L.size(); ++i) {
      float l, r;
      rotate(angle, b.inL[i], b.inR[i], l, r);
      ASSERT_EQ(b.L[i], l) << "sample " << i << " at " << angle << " degrees";
      ASSERT_EQ(b.R[i], r) << "sample " << i << " at " << angle << " degrees";
    }
  }
  static bool Silent(const Block& b) {
    for (size_t i = 0; i < b.L.size(); ++i) {
      if (b.L[i] != 0 || b.R[i] != 0) return false;
    }
    return true;
  }

  // Declared before the instance: the host's objects outlive the plug-in's references.
  host::ComponentHandler handler;
  host::RunLoop loop;
  std::unique_ptr<host::XWindow> win;
  std::unique_ptr<host::PlugFrame> frame;
  std::unique_ptr<host::Instance> inst;
  vst3::IComponent* comp = nullptr;
  vst3::IAudioProcessor* proc = nullptr;
  vst3::IEditController* ec = nullptr;
  vst3::IPlugView* view = nullptr;  // the host's reference

  xcb_connection_t* c = nullptr;  // the test's own connection: XTEST and GetImage
  uint32_t root = 0;
  uint32_t child = 0;  // the editor's window
  int width = 0, height = 0;
  bool pressed = false;
  std::vector<clock::time_point> editTimes;  // when each performEdit was seen
};

double degrees(int d) { return d / 360.0; }

// A press beside the portrait steps the dial one degree every 50 ms of run-loop time;
// leaving the canvas pauses the stepping and coming back resumes it 50 ms later; once the
// turning portrait reaches the pointer, the gesture goes direct and follows the pointer.
TEST_F(KelvoEditorTest, APressBesideThePortraitStepsTheDialEvery50ms) {
  Block before = Process();
  ExpectRotatedByAngle(before);
  Show();
  // Bottom right, off the upright portrait ((24, 13)-(220, 235)): the dial aims at 138.
  Move(240, 265);
  Press();
  ASSERT_TRUE(WaitEdits(1));
  auto calls = EditCalls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], (host::ComponentHandler::Call{"beginEdit", 0}));
  EXPECT_EQ(calls[1], (host::ComponentHandler::Call{"performEdit", 0, 0, degrees(1)}))
      << "the first step comes at once";

  // Steps while the button is held.
  ASSERT_TRUE(WaitEdits(8));
  Move(300, 265);  // beyond the canvas's right edge
  RunFor(100ms);   // a step may come before the editor has seen the move
  size_t paused = Performed().size();
  RunFor(400ms);
  EXPECT_EQ(Performed().size(), paused) << "no step while the pointer is outside the canvas";

  clock::time_point back = clock::now();
  Move(240, 265);
  ASSERT_TRUE(WaitEdits(paused + 1));
  auto resumed = editTimes[paused] - back;
  EXPECT_GE(resumed, 49ms) << "the first step after coming back is due 50 ms later";
  EXPECT_LE(resumed, 250ms);

  // The steps continue until the turning portrait covers the pointer: then they stop.
  size_t n = Performed().size();
  while (RunUntil([&] { return Performed().size() > n; }, 300ms)) n = Performed().size();
  auto steps = Performed();
  ASSERT_GE(steps.size(), 15u);
  ASSERT_LT(steps.size(), 138u) << "the portrait reached the pointer before the dial reached it";
  for (size_t k = 0; k < steps.size(); ++k) {
    ASSERT_EQ(steps[k], degrees(static_cast<int>(k) + 1)) << "one degree per step, step " << k;
  }
  // One step per 50 ms of run-loop time: never two in one tick, never more than one step
  // ahead of a 50 ms grid over any stretch of steps, and on average 50 ms apart. A step shows
  // at the first tick after it is due, and a loaded machine makes ticks late, so single gaps
  // may be shorter than 50 ms without the stepping being too fast.
  using ms = std::chrono::duration<double, std::milli>;
  std::vector<double> gaps;
  for (size_t k = 1; k < editTimes.size(); ++k) {
    if (k == paused) continue;  // the pause
    gaps.push_back(ms(editTimes[k] - editTimes[k - 1]).count());
  }
  for (double g : gaps) EXPECT_GE(g, 1) << "two steps in one tick";
  for (size_t i = 0; i < editTimes.size(); ++i) {
    for (size_t j = i + 1; j < editTimes.size() && (i >= paused || j < paused); ++j) {
      double span = ms(editTimes[j] - editTimes[i]).count();
      EXPECT_LE(50.0 * static_cast<double>(j - i) - span, 50.0)
          << "steps " << i << " to " << j << " came too fast";
    }
  }
  double sum = 0;
  for (double g : gaps) sum += g;
  double mean = sum / static_cast<double>(gaps.size());
  EXPECT_GE(mean, 48);
  EXPECT_LE(mean, 70);
  RecordProperty("mean_step_ms", std::to_string(mean));
  std::printf("%zu steps, %.1f ms apart on average\n", steps.size(), mean);

  // Direct now: a move sets the dial to the pointer's direction at once.
  Move(122, 250);
  ASSERT_TRUE(WaitEdits(steps.size() + 1));
  EXPECT_EQ(Performed().back(), degrees(180));
  Release();
  ASSERT_TRUE(RunUntil([&] { return !handler.CallsOf("endEdit").empty(); }, 2s));
  calls = EditCalls();
  EXPECT_EQ(calls.back(), (host::ComponentHandler::Call{"endEdit", 0}));
  EXPECT_EQ(handler.CallsOf("beginEdit").size(), 1u);
  for (size_t k = 1; k + 1 < calls.size(); ++k) EXPECT_EQ(calls[k].method, "performEdit");

  // The processor follows, and so does its audio.
  EXPECT_EQ(ec->lpVtbl->getParamNormalized(ec, 0), degrees(180));
  Block after = Process();
  ExpectRotatedByAngle(after);
  EXPECT_NE(after.L, before.L);
}

// Releasing the button ends the host gesture at once, and the stepping with it.
TEST_F(KelvoEditorTest, ReleasingTheButtonEndsTheStepping) {
  Show();
  Move(240, 265);
  Press();
  ASSERT_TRUE(WaitEdits(3));
  Release();
  ASSERT_TRUE(RunUntil([&] { return !handler.CallsOf("endEdit").empty(); }, 2s));
  size_t n = Performed().size();
  RunFor(300ms);
  EXPECT_EQ(Performed().size(), n) << "no step after the release";
  auto calls = EditCalls();
  EXPECT_EQ(calls.front(), (host::ComponentHandler::Call{"beginEdit", 0}));
  EXPECT_EQ(calls.back(), (host::ComponentHandler::Call{"endEdit", 0}));
  EXPECT_EQ(calls.size(), n + 2);
  EXPECT_EQ(ec->lpVtbl->getParamNormalized(ec, 0), degrees(static_cast<int>(n)));

  // A new press starts a new gesture from where the dial is.
  Press();
  ASSERT_TRUE(WaitEdits(n + 1));
  EXPECT_EQ(Performed().back(), degrees(static_cast<int>(n) + 1));
  EXPECT_EQ(handler.CallsOf("beginEdit").size(), 2u);
}

// A press on the portrait goes direct at once: the portrait turns translucent, nothing
// changes until the pointer moves, and then each move sets the dial to the pointer's
// direction. At content scale 2 the window is twice the size and the same logical points
// give the same edits.
class KelvoDirectTest : public KelvoEditorTest, public ::testing::WithParamInterface<double> {};

TEST_P(KelvoDirectTest, APressOnThePortraitFollowsThePointer) {
  const double scale = GetParam();
  Show(scale);
  const int factor = scale > 0 ? static_cast<int>(scale) : 1;
  EXPECT_EQ(width, kWidth * factor);
  EXPECT_EQ(height, kHeight * factor);
  if (exactScreen()) {
    EXPECT_TRUE(ScreenAfterPaint(expectedPicture(0, false, width, height)) ==
                expectedPicture(0, false, width, height))
        << "the upright portrait after attaching";
  }

  Move(122, 60);
  Press();
  ASSERT_TRUE(RunUntil([&] { return !handler.CallsOf("beginEdit").empty(); }, 2s));
  RunFor(300ms);
  EXPECT_TRUE(Performed().empty()) << "nothing changes until the pointer moves";
  if (exactScreen()) {
    auto want = expectedPicture(0, true, width, height);
    EXPECT_TRUE(ScreenAfterPaint(want) == want) << "the grabbed portrait is drawn translucent";
  }

  struct move {
    int x, y, position;
  };
  const move moves[] = {{200, 56, 45}, {122, 200, 180}, {200, 134, 91}, {50, 134, 269}};
  for (const auto& m : moves) {
    SCOPED_TRACE(m.position);
    size_t n = Performed().size();
    Move(m.x, m.y);
    ASSERT_TRUE(WaitEdits(n + 1));
    RunFor(50ms);
    ASSERT_EQ(Performed().size(), n + 1) << "one edit per move";
    EXPECT_EQ(Performed().back(), degrees(m.position));
    EXPECT_EQ(ec->lpVtbl->getParamNormalized(ec, 0), degrees(m.position));
  }
  Release();
  ASSERT_TRUE(RunUntil([&] { return !handler.CallsOf("endEdit").empty(); }, 2s));
  EXPECT_EQ(EditCalls().back(), (host::ComponentHandler::Call{"endEdit", 0}));
  if (exactScreen()) {
    auto want = expectedPicture(269, false, width, height);
    EXPECT_TRUE(ScreenAfterPaint(want) == want) << "opaque again at the last position";
  }
  ExpectRotatedByAngle(Process());
}

INSTANTIATE_TEST_SUITE_P(Scales, KelvoDirectTest, ::testing::Values(0.0, 2.0),
                         [](const auto& info) {
                           return info.param > 0 ? std::string("Scale2") : std::string("Unscaled");
                         });

// The first editor attached to an instance whose state says "not edited" marks the
// project dirty, once; the instance then produces audio. An instance already edited
// reports nothing.
TEST_F(KelvoEditorTest, AttachingToAnUneditedInstanceMarksTheProjectDirtyOnce) {
  for (int flag : {0, 1}) {
    SCOPED_TRACE(flag);
    host::HostStream saved;
    ASSERT_EQ(comp->lpVtbl->getState(comp, saved.stream()), kResultOk);
    std::vector<uint8_t> bytes = saved.data;
    ASSERT_GE(bytes.size(), 5u);
    ASSERT_EQ(std::string(bytes.end() - 5, bytes.end() - 1), "KSW1");
    bytes.back() = static_cast<uint8_t>(flag);
    host::HostStream patched(bytes);
    ASSERT_EQ(comp->lpVtbl->setState(comp, patched.stream()), kResultOk);
    EXPECT_EQ(Silent(Process()), flag == 0) << "an unedited instance is silent";
    handler.ClearCalls();

    // Attached, removed and attached again; then a second view.
    Show();
    RunFor(50ms);
    ASSERT_EQ(view->lpVtbl->removed(view), kResultOk);
    ASSERT_EQ(Attach(), kResultOk);
    RunFor(50ms);
    ReleaseView();
    Show();
    RunFor(50ms);
    ReleaseView();
    EXPECT_EQ(handler.CallsOf("setDirty").size(), flag == 0 ? 1u : 0u);
    if (flag == 0) {
      EXPECT_EQ(handler.CallsOf("setDirty")[0].a, 1);
    }

    Block b = Process();
    EXPECT_FALSE(Silent(b));
    ExpectRotatedByAngle(b);
    host::HostStream now;
    ASSERT_EQ(comp->lpVtbl->getState(comp, now.stream()), kResultOk);
    EXPECT_EQ(now.data.back(), 1) << "the instance is edited from now on";
  }
}

// Hundreds of editor lives leave no window, connection, timer, reference or memory behind.
TEST_F(KelvoEditorTest, RepeatedEditorLivesLeaveNothingBehind) {
  auto rootChildren = [&] {
    xreply<xcb_query_tree_reply_t> t(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    return t ? xcb_query_tree_children_length(t.get()) : -1;
  };
  auto lifeOfAnEditor = [&](bool tick) {
    OpenView();
    ASSERT_EQ(Attach(), kResultOk);
    if (tick) {
      RunFor(20ms);  // a timer tick: events pumped, a paint
    } else {
      loop.RunOnce(0ms);
    }
    ASSERT_EQ(win->Children().size(), 1u);
    ASSERT_EQ(view->lpVtbl->removed(view), kResultOk);
    ASSERT_TRUE(win->Children().empty());
    ReleaseView();
  };
  const int connections = serverConnections(), sockets = ownSockets(), windows = rootChildren();
  ASSERT_GT(connections, 0);
  // The first life decodes the artwork and fills the allocator's caches.
  lifeOfAnEditor(true);
  const uint32_t frameRefs = frame->RefCount(), handlerRefs = handler.RefCount();
  const size_t heap = mallinfo2().uordblks;

  constexpr int kLives = 300;
  auto start = clock::now();
  for (int i = 0; i < kLives; ++i) {
    SCOPED_TRACE(i);
    lifeOfAnEditor(i % 10 == 0);
    if (HasFatalFailure()) return;
  }
  double perLife = std::chrono::duration<double, std::milli>(clock::now() - start).count() / kLives;
  RecordProperty("ms_per_editor_life", std::to_string(perLife));
  std::printf("%d editor lives, %.2f ms each\n", kLives, perLife);

  loop.RunOnce(0ms);
  EXPECT_EQ(serverConnectionsSettled(connections), connections)
      << "every editor closed its X connection";
  EXPECT_EQ(ownSockets(), sockets);
  EXPECT_EQ(rootChildren(), windows) << "no window left on the screen";
  EXPECT_TRUE(win->Children().empty());
  EXPECT_TRUE(loop.ActiveTimers().empty());
  EXPECT_EQ(loop.Timers().size(), static_cast<size_t>(kLives + 1)) << "one timer per attachment";
  EXPECT_EQ(frame->RefCount(), frameRefs);
  EXPECT_EQ(handler.RefCount(), handlerRefs);
  EXPECT_FALSE(frame->OverReleased() || loop.OverReleased() || handler.OverReleased());
#if !defined(__SANITIZE_ADDRESS__)
  // The sanitizer build checks leaks at exit; the plain build compares the heap in use.
  size_t grown = mallinfo2().uordblks - std::min(heap, mallinfo2().uordblks);
  EXPECT_LT(grown, 64u * 1024) << "heap in use grew by " << grown << " bytes over " << kLives
                               << " lives";
#else
  (void)heap;
#endif
}

// The host window destroyed under an attached editor, with or without a gesture held and
// with or without the run loop seeing it first: the editor lets go of its window and the
// host's gesture, nothing is logged, and the view is removed and released cleanly.
struct destroyedCase {
  const char* name;
  bool gesture;      // a press on the portrait is held when the parent goes
  bool pump;         // the run loop runs before the host removes the view
  bool callRemoved;  // the host calls removed() before releasing the view
};

class KelvoParentDestroyedTest : public KelvoEditorTest,
                                 public ::testing::WithParamInterface<destroyedCase> {};

TEST_P(KelvoParentDestroyedTest, TheEditorSurvivesItsParent) {
  const destroyedCase tc = GetParam();
  Show();
  const int connections = serverConnections();
  if (tc.gesture) {
    Move(122, 60);
    Press();
    ASSERT_TRUE(RunUntil([&] { return !handler.CallsOf("beginEdit").empty(); }, 2s));
  }
  StderrCapture err;
  xcb_destroy_window(c, win->id());
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  if (tc.pump) {
    RunFor(200ms);
    EXPECT_TRUE(loop.ActiveTimers().empty()) << "the editor gave up its timer with its window";
    if (tc.gesture) {
      EXPECT_EQ(handler.CallsOf("endEdit").size(), 1u) << "the gesture ended with the window";
    }
    EXPECT_EQ(serverConnectionsSettled(connections - 1), connections - 1)
        << "the editor closed its connection";
  }
  if (tc.callRemoved) {
    EXPECT_EQ(view->lpVtbl->removed(view), kResultOk);
  }
  ReleaseView();
  if (pressed) Release();
  EXPECT_EQ(err.Take(), "");
  EXPECT_TRUE(loop.ActiveTimers().empty());
  EXPECT_EQ(handler.CallsOf("endEdit").size(), tc.gesture ? 1u : 0u);
  EXPECT_EQ(serverConnectionsSettled(connections - 1), connections - 1);

  // The instance opens a new editor in a new window as before.
  NewWindow();
  Show();
  if (exactScreen()) {
    auto want = expectedPicture(0, false, width, height);
    EXPECT_TRUE(ScreenAfterPaint(want) == want);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KelvoParentDestroyedTest,
    ::testing::Values(destroyedCase{"Seen", false, true, true},
                      destroyedCase{"SeenDuringAGesture", true, true, true},
                      destroyedCase{"UnseenThenRemoved", false, false, true},
                      destroyedCase{"UnseenDuringAGestureThenRemoved", true, false, true},
                      destroyedCase{"ReleasedWithoutRemoved", true, true, false},
                      destroyedCase{"UnseenReleasedWithoutRemoved", false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// arvexo-host screenshot, run as a user runs it, saves exactly what the editor paints; its
// --drag turns the dial first.
struct commandResult {
  int status = -1;
  std::string out;
};

commandResult run(const std::string& cmd) {
  commandResult r;
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string shotCommand(const std::string& out, const std::string& args) {
  return std::string(ARVEXO_HOST_PATH) + " screenshot '" + ARVEXO_KELVO_BUNDLE_PATH + "' '" + out +
         "' " + args;
}

// The dial centre in window pixels for an editor of `width` x `height` window pixels: a
// press there, at dial position 0, grabs the portrait.
host::WindowPoint dialCentre(int width, int height) {
  // The middle of the centre's logical pixel, in the window pixel that covers it.
  constexpr int kCentreX = 122, kCentreY = 134;
  return {static_cast<int>(std::floor((kCentreX + 0.5) * width / kWidth)),
          static_cast<int>(std::floor((kCentreY + 0.5) * height / kHeight))};
}

// The window position that the editor reads as pointing from its dial centre toward
// `degrees`, clockwise from straight up; far out, so that the dial position is exactly
// `degrees`: there an integer point's direction is within a hundredth of a degree, and
// 8000 window pixels still fit X11's coordinates.
host::WindowPoint dialPoint(int degrees, int width, int height) {
  constexpr double kReach = 8000;
  const double a = degrees * 3.141592653589793 / 180;
  const host::WindowPoint c = dialCentre(width, height);
  return {static_cast<int>(std::lround(c.x + kReach * std::sin(a))),
          static_cast<int>(std::lround(c.y - kReach * std::cos(a)))};
}

struct shotCase {
  const char* name;
  const char* scale;  // the --scale argument, or empty
  int width, height;
  int position;  // the dial position shown; not 0: reached with a drag from the centre
};

class ScreenshotCommandTest : public ::testing::TestWithParam<shotCase> {};

TEST_P(ScreenshotCommandTest, SavesWhatTheServerShows) {
  const shotCase tc = GetParam();
  std::string path = ::testing::TempDir() + "kelvo-" + tc.name + ".png";
  std::remove(path.c_str());
  std::string args = *tc.scale ? std::string("--scale ") + tc.scale : "";
  if (tc.position != 0) {
    const auto from = dialCentre(tc.width, tc.height),
               to = dialPoint(tc.position, tc.width, tc.height);
    args += " --drag " + std::to_string(from.x) + "," + std::to_string(from.y) + ":" +
            std::to_string(to.x) + "," + std::to_string(to.y);
  }
  auto r = run(shotCommand(path, args));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("at " + std::to_string(tc.width) + "x" + std::to_string(tc.height) + ", "),
            std::string::npos)
      << r.out;
  if (tc.position != 0) {
    // One gesture that ends with the Angle at the dial position.
    EXPECT_NE(r.out.find(": 1 begin, 1 perform, 1 end edit; parameter 0 at "), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(" (" + std::to_string(tc.position) + ")\n"), std::string::npos) << r.out;
  }
  int w = 0, h = 0, n = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> png(stbi_load(path.c_str(), &w, &h, &n, 3),
                                                stbi_image_free);
  ASSERT_TRUE(png) << stbi_failure_reason();
  ASSERT_EQ(w, tc.width);
  ASSERT_EQ(h, tc.height);
  EXPECT_EQ(n, 3);
  if (native::testing::xvfbDepth() != 24) return;  // fewer colours on the screen than painted
  std::vector<uint8_t> got(png.get(), png.get() + static_cast<size_t>(w) * h * 3);
  EXPECT_TRUE(got == expectedPicture(tc.position, false, w, h))
      << "the saved picture is the painted one";
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Options, ScreenshotCommandTest,
                         ::testing::Values(shotCase{"Plain", "", 245, 269, 0},
                                           shotCase{"Scale2", "2", 490, 538, 0},
                                           shotCase{"Scale1_5Angle90", "1.5", 368, 404, 90},
                                           shotCase{"Angle359", "", 245, 269, 359}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScreenshotCommand, ClearErrorsWithoutADisplay) {
  std::string path = ::testing::TempDir() + "kelvo-none.png";
  auto unset = run("env -u DISPLAY " + shotCommand(path, ""));
  EXPECT_EQ(unset.status, 1);
  EXPECT_NE(unset.out.find("screenshot needs an X display, and DISPLAY is not set"),
            std::string::npos)
      << unset.out;
  auto gone = run("env DISPLAY=:59999 " + shotCommand(path, ""));
  EXPECT_EQ(gone.status, 1);
  EXPECT_NE(gone.out.find("cannot connect to the X display \":59999\""), std::string::npos)
      << gone.out;
  auto bad = run(shotCommand(path, "--drag 122,134"));
  EXPECT_NE(bad.status, 0) << "a drag needs two points";
  EXPECT_FALSE(std::ifstream(path).good()) << "no file without a picture";
}

}  // namespace
}  // namespace arvexo::itest
