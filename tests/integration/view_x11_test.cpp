// Views embedded in real X11 windows: the test editor opens its child window inside our
// host's top-level window, follows the host's resizes, and takes its window away again.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>

#include "view_fixture.h"
#include "xwindow.h"

namespace arvexo::itest {
namespace {

using namespace std::chrono_literals;
using vst3::kResultFalse;
using vst3::kResultOk;
using vst3::kResultTrue;
using vst3::ViewRect;

// Adds a 320x240 X window to the base fixture, and a frame that holds raw pointers to the loop and
// to that window. The window's descriptor is watched by the loop, so its events are pumped only
// while a test runs the loop.
class X11ViewTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    win = std::make_unique<host::XWindow>(320, 240, "view test");
    loop.Watch(win->fd(), [this] { win->Pump(); });
    winFrame = std::make_unique<host::PlugFrame>(&loop, win.get());
  }
  void TearDown() override {
    // The order matters. The base fixture ends first, while the window and frame a view may still
    // use exist. The frame goes before the window it points to, and the watch ends before win is
    // reset because its callback calls win->Pump().
    ViewTest::TearDown();
    winFrame.reset();
    loop.Unwatch(win->fd());
    win.reset();
  }
  // Hands over the frame before attaching, so the view can already ask for a resize when its
  // window opens. A refused frame is returned as it is, and no attach is tried.
  vst3::tresult AttachToWindow() {
    vst3::tresult r = view->lpVtbl->setFrame(view, winFrame->frame());
    if (r != kResultOk) return r;
    return Attach(win->id());
  }
  // The child's size, once the server has it.
  std::optional<host::XWindow::Geometry> Child() {
    auto kids = win->Children();
    // Two children count as a failure just as none does, so a window left over from an earlier
    // attach also makes ChildSized fail.
    if (kids.size() != 1) return std::nullopt;
    return win->GeometryOf(kids[0]);
  }
  bool ChildSized(int w, int h) {
    // Resizes reach the X server asynchronously, so the size is asked for again while the loop
    // runs, for up to two seconds, instead of once.
    return loop.RunUntil(
        [&] {
          auto g = Child();
          return g && g->width == w && g->height == h;
        },
        2s);
  }

  std::unique_ptr<host::XWindow> win;
  std::unique_ptr<host::PlugFrame> winFrame;  // resizes the window, in place of the fixture's frame
};

TEST_F(X11ViewTest, AttachEmbedsAChildWindowUntilRemoved) {
  OpenView("Arvexo Test Editor Window");
  // Repeating the cycle shows that removal leaves nothing behind: a stale child or timer would
  // break the counts of one in the next round.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(AttachToWindow(), kResultOk);
    EXPECT_TRUE(ChildSized(320, 240));
    auto timers = loop.ActiveTimers();
    // This is an ASSERT because timers[0] is read next.
    ASSERT_EQ(timers.size(), 1u) << "the editor pumps its window on the host's run loop";
    EXPECT_EQ(timers[0].milliseconds, 16u);
    ASSERT_EQ(Remove(), kResultOk);
    EXPECT_TRUE(win->Children().empty()) << "the child window went with removed";
    EXPECT_TRUE(loop.ActiveTimers().empty());
  }
}

TEST_F(X11ViewTest, HostResizesReachTheChildWindow) {
  OpenView("Arvexo Test Editor Window");
  ASSERT_EQ(AttachToWindow(), kResultOk);
  ASSERT_TRUE(ChildSized(320, 240));

  // The editor asks; the host resizes its window and answers with onSize.
  EXPECT_EQ(Key('r', 400, 300), kResultTrue);
  // The whole list is compared, so a second request, say one set off by the onSize answer, would
  // fail here.
  EXPECT_EQ(TraceLinesWith("editor requestResize"),
            std::vector<std::string>{"editor requestResize 400 300 ok"});
  EXPECT_TRUE(ChildSized(400, 300));
  auto host = win->Size();
  ASSERT_TRUE(host);
  EXPECT_EQ(host->width, 400);
  EXPECT_EQ(host->height, 300);
  EXPECT_EQ(Size(), (ViewRect{0, 0, 400, 300}));

  // The host resizes on its own.
  ViewRect r{0, 0, 500, 350};
  // Only the view is told. The host window is not resized here, so the child has to take its size
  // from the rectangle, not from its parent.
  EXPECT_EQ(view->lpVtbl->onSize(view, &r), kResultOk);
  EXPECT_TRUE(ChildSized(500, 350));
}

TEST_F(X11ViewTest, AMissingParentFailsTheAttach) {
  OpenView("Arvexo Test Editor Window");
  ASSERT_EQ(view->lpVtbl->setFrame(view, winFrame->frame()), kResultOk);
  uint32_t gone;
  {
    // The inner scope destroys this window, leaving an id that names no window any more.
    host::XWindow other(10, 10, "gone", false);
    gone = other.id();
  }
  EXPECT_EQ(Attach(gone), kResultFalse);
  EXPECT_EQ(TraceLinesWith("editor open").size(), 1u) << "the window layer refused the parent";
  EXPECT_TRUE(loop.ActiveTimers().empty());
  EXPECT_EQ(AttachToWindow(), kResultOk) << "the failed attach left the view detached";
  EXPECT_TRUE(ChildSized(320, 240));
}

TEST_F(X11ViewTest, ReleasingTheAttachedViewClosesItsWindow) {
  OpenView("Arvexo Test Editor Window");
  ASSERT_EQ(AttachToWindow(), kResultOk);
  ASSERT_TRUE(ChildSized(320, 240));
  // There is no Remove() first, so the release itself has to close the window and stop the timer.
  ReleaseView();
  EXPECT_TRUE(win->Children().empty());
  EXPECT_TRUE(loop.ActiveTimers().empty());
  // The one reference left is the fixture's own, so the view has given back any it took on the
  // frame.
  EXPECT_EQ(winFrame->RefCount(), 1u);
}

// The edit command of arvexo-host, run as a user runs it.
struct CommandResult {
  int status = -1;
  std::string out;
};

CommandResult run(const std::string& cmd) {
  CommandResult r;
  // The command goes through the shell, which is what makes the quoting and the 2>&1 of the
  // callers work. Output is read to its end before pclose, so the command cannot block on a full
  // pipe.
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
  int st = ::pclose(p);
  // A command killed by a signal reports -1, as a failed popen does, and so matches neither of the
  // exit codes expected below.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(EditCommand, OpensTheEditorInAWindowAndClosesIt) {
  std::string base = std::string(ARVEXO_HOST_PATH) + " edit '" + Bundle().path() + "' ";
  auto ok = run(base + "--class 'Arvexo Test Editor Window' --seconds 0.2 2>&1");
  EXPECT_EQ(ok.status, 0) << ok.out;
  EXPECT_NE(ok.out.find("editor of \"Arvexo Test Editor Window\" open at 320x240"),
            std::string::npos)
      << ok.out;
  EXPECT_NE(ok.out.find("timers registered: 1"), std::string::npos) << ok.out;
  EXPECT_EQ(ok.out.find("still registered"), std::string::npos) << ok.out;

  auto none = run(base + "--class 'Arvexo Test Editor Null' --seconds 0.2 2>&1");
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.out.find("has no editor"), std::string::npos) << none.out;
}

}  // namespace
}  // namespace arvexo::itest
