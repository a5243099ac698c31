// The plug-in view through IEditController::createView, IPlugView and
// IPlugViewContentScaleSupport: creation, interfaces, attachment states, rectangles, input,
// scaling, the editor's parameter edits and contained faults.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "view_fixture.h"

namespace arvexo::itest {
namespace {

using vst3::kInvalidArgument;
using vst3::kNoInterface;
using vst3::kResultFalse;
using vst3::kResultOk;
using vst3::kResultTrue;
using vst3::ViewRect;

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
// Together the two limits make rectangles whose width does not fit: kMax - kMin is 4294967295,
// which would wrap to -1 in 32 bits.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// Only the exact name gets as far as the framework. Wrong case, a trailing space, an empty name
// and null are turned away before it, while the None, Null and Zero classes are asked and still
// yield no view.
TEST_F(ViewTest, CreateViewNeedsTheEditorNameAndAnEditor) {
  struct Case {
    const char* cls;
    const char* name;
    bool view;
    bool reported;  // the framework was asked (the name passed)
  };
  const Case cases[] = {
      {"Arvexo Test Editor", "editor", true, true},
      {"Arvexo Test Editor", "Editor", false, false},
      {"Arvexo Test Editor", "editor ", false, false},
      {"Arvexo Test Editor", "", false, false},
      {"Arvexo Test Editor", nullptr, false, false},
      {"Arvexo Test Editor None", "editor", false, true},
      {"Arvexo Test Editor Null", "editor", false, true},
      {"Arvexo Test Editor Zero", "editor", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cls) + " / " + (c.name ? c.name : "null"));
    ClearTrace();
    Open(c.cls);
    // Taken before createView, so the same number serves both outcomes: one more while a view
    // lives, and no change after a failed creation.
    uint32_t refs = InstanceRefs();
    vst3::IPlugView* v = ec->lpVtbl->createView(ec, c.name);
    EXPECT_EQ(v != nullptr, c.view);
    EXPECT_EQ(TraceLinesWith("observe IEditController.createView").size(), c.reported ? 1u : 0u);
    if (v) {
      EXPECT_EQ(InstanceRefs(), refs + 1) << "the view holds the controller";
      // Zero means the host held the only reference, so this release also ends the view and its
      // hold on the controller.
      EXPECT_EQ(v->lpVtbl->release(v), 0u);
    }
    EXPECT_EQ(InstanceRefs(), refs) << "no reference left behind";
    ec->lpVtbl->setComponentHandler(ec, nullptr);
    // Each round needs a fresh instance. The next Open replaces ec, which points nowhere useful
    // after this.
    inst.reset();
  }
}

TEST_F(ViewTest, AnEditorWithoutASizeIsDropped) {
  Open("Arvexo Test Editor Zero");
  EXPECT_EQ(ec->lpVtbl->createView(ec, "editor"), nullptr);
  // The exact list shows the order: the editor exists before its size is asked for, so the failure
  // path has to destroy it again.
  EXPECT_EQ(TraceLinesWith("editor"),
            (std::vector<std::string>{"editor create", "editor initialSize", "editor destroyed"}));
}

TEST_F(ViewTest, SizeAndPlatformBeforeAttaching) {
  OpenView("Arvexo Test Editor");
  // The rectangle starts at the origin with the editor's initial size, before any attach or
  // onSize.
  EXPECT_EQ(Size(), (ViewRect{0, 0, 300, 200}));
  EXPECT_EQ(view->lpVtbl->getSize(view, nullptr), kInvalidArgument);
  EXPECT_EQ(view->lpVtbl->isPlatformTypeSupported(view, "X11EmbedWindowID"), kResultTrue);
  EXPECT_EQ(view->lpVtbl->isPlatformTypeSupported(view, "HWND"), kResultFalse);
  // A null type is simply unsupported here, whereas attached answers null with kInvalidArgument.
  EXPECT_EQ(view->lpVtbl->isPlatformTypeSupported(view, nullptr), kResultFalse);
  EXPECT_EQ(view->lpVtbl->canResize(view), kResultFalse);
}

TEST_F(ViewTest, QueryInterfaceAndTheSharedCount) {
  OpenView("Arvexo Test Editor");
  // A non-null start value, so that clearing the pointer can be told from leaving it alone.
  void* obj = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(view->lpVtbl->queryInterface(view, nullptr, &obj), kInvalidArgument);
  EXPECT_EQ(obj, nullptr) << "the out-pointer is cleared before the IID is read";
  EXPECT_EQ(view->lpVtbl->queryInterface(view, vst3::tuidPtr(vst3::IID_IPlugView), nullptr),
            kInvalidArgument);
  for (const auto* iid : {&vst3::IID_FUnknown, &vst3::IID_IPlugView}) {
    obj = nullptr;
    ASSERT_EQ(view->lpVtbl->queryInterface(view, vst3::tuidPtr(*iid), &obj), kResultOk);
    EXPECT_EQ(obj, view);
  }
  // The refused queries above must not have counted: 1 for the host, 2 for the successful queries
  // and 1 for this call make 4.
  EXPECT_EQ(view->lpVtbl->addRef(view), 4u) << "two queries and one addRef on top of the host's";
  obj = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(view->lpVtbl->queryInterface(
                view, vst3::tuidPtr(vst3::IID_IPlugViewContentScaleSupport), &obj),
            kNoInterface)
      << "not offered without ScalableEditor";
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(view->lpVtbl->queryInterface(view, vst3::tuidPtr(vst3::IID_IEditController), &obj),
            kNoInterface);
  // Gives back the three extra references and stops at 1, which is left for TearDown to release.
  EXPECT_EQ(view->lpVtbl->release(view), 3u);
  EXPECT_EQ(view->lpVtbl->release(view), 2u);
  EXPECT_EQ(view->lpVtbl->release(view), 1u);
  EXPECT_TRUE(TraceLinesWith("editor destroyed").empty());
}

TEST_F(ViewTest, AttachmentStates) {
  OpenView("Arvexo Test Editor");
  // A null parent or null type is a bad argument; a well-formed but foreign type is only refused.
  // None of the three may reach the editor or change the state.
  EXPECT_EQ(view->lpVtbl->attached(view, nullptr, vst3::kPlatformTypeX11EmbedWindowID),
            kInvalidArgument);
  EXPECT_EQ(view->lpVtbl->attached(view, reinterpret_cast<void*>(kAnyParent), nullptr),
            kInvalidArgument);
  EXPECT_EQ(view->lpVtbl->attached(view, reinterpret_cast<void*>(kAnyParent), "HWND"),
            kResultFalse);
  EXPECT_EQ(Remove(), kResultFalse) << "removed on a detached view";
  EXPECT_TRUE(TraceLinesWith("editor attach").empty());

  EXPECT_EQ(Attach(), kResultOk);
  EXPECT_EQ(Attach(), kResultFalse) << "a second attached";
  EXPECT_EQ(Remove(), kResultOk);
  EXPECT_EQ(Remove(), kResultFalse);
  EXPECT_EQ(Attach(0x5678), kResultOk) << "a removed view can be attached again";
  EXPECT_EQ(Remove(), kResultOk);
  // The parents appear in decimal: 0x1234 is 4660 and 0x5678 is 22136. The refused second attach
  // leaves no line.
  EXPECT_EQ(TraceLinesWith("editor attach"),
            (std::vector<std::string>{"editor attach 4660", "editor attach 22136"}));
  // Counts whole lines that are equal, because the editor also writes longer lines containing the
  // same words while it is being removed.
  auto lines = TraceLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "editor remove"), 2);
  // Reports come at the start of each operation that got past the argument checks.
  EXPECT_EQ(TraceLinesWith("observe IPlugView.attached").size(), 4u);
  // Four for removed: two refused on a detached view and two that worked. The four for attached
  // are the HWND call, the two that worked and the repeated one; the calls with a null argument
  // are not among them.
  EXPECT_EQ(TraceLinesWith("observe IPlugView.removed").size(), 4u);
}

TEST_F(ViewTest, InputOnlyWhileAttached) {
  OpenView("Arvexo Test Editor");
  EXPECT_EQ(view->lpVtbl->onWheel(view, 1), kResultFalse);
  EXPECT_EQ(Key('q'), kResultFalse);
  EXPECT_EQ(view->lpVtbl->onKeyUp(view, 'q', 0, 0), kResultFalse);
  EXPECT_EQ(view->lpVtbl->onFocus(view, 1), kResultFalse);
  EXPECT_TRUE(TraceLinesWith("editor key").empty());
  EXPECT_TRUE(TraceLinesWith("editor wheel").empty());
  EXPECT_TRUE(TraceLinesWith("editor focus").empty());

  ASSERT_EQ(Attach(), kResultOk);
  // The result is the editor's own answer: it takes 1.5 and declines -1, yet both values show up
  // in the trace below.
  EXPECT_EQ(view->lpVtbl->onWheel(view, 1.5f), kResultTrue);
  EXPECT_EQ(view->lpVtbl->onWheel(view, -1), kResultFalse) << "not handled";
  // The trace line prints character, key code and modifiers as numbers, so 'q' with F1 and shift
  // reads 113 40 1.
  EXPECT_EQ(view->lpVtbl->onKeyDown(view, 'q', vst3::KEY_F1, vst3::kShiftKey), kResultFalse)
      << "not a command";
  // A character outside ASCII, a negative key code and several modifier bits must arrive
  // unchanged: 233, -3 and 7.
  EXPECT_EQ(view->lpVtbl->onKeyUp(view, u'\u00e9', -3, 7), kResultFalse);
  EXPECT_EQ(view->lpVtbl->onFocus(view, 1), kResultOk);
  EXPECT_EQ(view->lpVtbl->onFocus(view, 0), kResultOk);
  EXPECT_EQ(TraceLinesWith("editor key"),
            (std::vector<std::string>{"editor key down 113 40 1", "editor key up 233 -3 7"}));
  EXPECT_EQ(TraceLinesWith("editor wheel"),
            (std::vector<std::string>{"editor wheel 1.5", "editor wheel -1"}));
  EXPECT_EQ(TraceLinesWith("editor focus"),
            (std::vector<std::string>{"editor focus 1", "editor focus 0"}));

  ASSERT_EQ(Remove(), kResultOk);
  // Drops the lines written by attaching and removing, so that any editor line from here on would
  // be input that got through after removal.
  ClearTrace();
  EXPECT_EQ(view->lpVtbl->onWheel(view, 1), kResultFalse);
  EXPECT_EQ(Key('q'), kResultFalse);
  EXPECT_TRUE(TraceLinesWith("editor").empty());
}

TEST_F(ViewTest, AnEditorWithoutInputGetsNone) {
  // The view is attached, so the refusals come from the editor's lack of input support and not
  // from the state. Key 'd' would make an editor with input write a dirty line.
  OpenView("Arvexo Test Editor Plain");
  ASSERT_EQ(Attach(), kResultOk);
  EXPECT_EQ(view->lpVtbl->onWheel(view, 1), kResultFalse);
  EXPECT_EQ(Key('d'), kResultFalse);
  EXPECT_EQ(view->lpVtbl->onFocus(view, 1), kResultFalse);
  EXPECT_TRUE(TraceLinesWith("editor dirty").empty());
}

TEST_F(ViewTest, OnSizeChecksTheRectangleAndKeepsItWhenRefused) {
  OpenView("Arvexo Test Editor");
  struct Case {
    const char* name;
    ViewRect in;
    vst3::tresult want;
    ViewRect after;
  };
  const ViewRect initial{0, 0, 300, 200};
  // A fixed-size editor accepts its own 300 by 200 at any position, even against the coordinate
  // limits: from kMax - 300 to kMax is still 300 wide. Empty and overflowing rectangles are bad
  // arguments, while 301 by 200 is well formed and merely refused.
  const Case cases[] = {
      {"zero width", {10, 10, 10, 50}, kInvalidArgument, initial},
      {"negative height", {0, 10, 300, 0}, kInvalidArgument, initial},
      {"width beyond 32 bits", {kMin, 0, kMax, 200}, kInvalidArgument, initial},
      {"other size refused", {0, 0, 301, 200}, kResultFalse, initial},
      {"same size elsewhere", {5, 7, 305, 207}, kResultOk, {5, 7, 305, 207}},
      {"at the far corner",
       {kMax - 300, kMax - 200, kMax, kMax},
       kResultOk,
       {kMax - 300, kMax - 200, kMax, kMax}},
      {"negative origin", {-300, -200, 0, 0}, kResultOk, {-300, -200, 0, 0}},
  };
  // Forwarded in every attachment state: detached first, then attached.
  for (bool attached : {false, true}) {
    // Attaches on the second round only, so that the whole table runs once in each state.
    if (attached) {
      ASSERT_EQ(Attach(), kResultOk);
    }
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (attached ? " (attached)" : ""));
      ViewRect in = c.in;
      EXPECT_EQ(view->lpVtbl->onSize(view, &in), c.want);
      // A refused rectangle must leave the stored one as it was, which is why the failing rows
      // expect the initial rectangle here.
      EXPECT_EQ(Size(), c.after);
      // Puts the rectangle back after each case, so a row that moved the view does not change what
      // the next one starts from.
      ViewRect back = initial;
      ASSERT_EQ(view->lpVtbl->onSize(view, &back), kResultOk);
    }
  }
  EXPECT_EQ(view->lpVtbl->onSize(view, nullptr), kInvalidArgument);
}

TEST_F(ViewTest, CheckSizeConstraint) {
  OpenView("Arvexo Test Editor");
  ViewRect r{1, 2, 51, 22};
  EXPECT_EQ(view->lpVtbl->checkSizeConstraint(view, &r), kResultFalse) << "a fixed-size editor";
  EXPECT_EQ(r, (ViewRect{1, 2, 51, 22}));
  // The fixture holds one view and one instance. Both have to go before the second OpenView
  // overwrites the pointers, or the first view's reference would be lost.
  ReleaseView();
  inst.reset();

  OpenView("Arvexo Test Editor Resizable");
  EXPECT_EQ(view->lpVtbl->canResize(view), kResultTrue);
  struct Case {
    const char* name;
    ViewRect in;
    vst3::tresult want;
    ViewRect out;
  };
  // Left and top stay and the limited size moves the other edges. From 50 by 20 at (10, 20) the
  // minimum of 100 by 80 gives right 110 and bottom 100; the maximum of 4000 by 3000 gives 4010
  // and 3020. With left at kMax - 47, a width of 100 would end 53 past the limit, so the call
  // fails.
  const Case cases[] = {
      {"raised to the minimum", {10, 20, 60, 40}, kResultOk, {10, 20, 110, 100}},
      {"cut to the maximum", {10, 20, 10000, 20000}, kResultOk, {10, 20, 4010, 3020}},
      {"taken as it is", {-50, -40, 450, 260}, kResultOk, {-50, -40, 450, 260}},
      {"zero width reaches the editor, and its answer is too small",
       {10, 10, 10, 50},
       kResultFalse,
       {10, 10, 10, 50}},
      {"negative height too", {0, 50, 100, 0}, kResultFalse, {0, 50, 100, 0}},
      {"the constrained edge passes 2147483647",
       {kMax - 47, 0, kMax, 100},
       kResultFalse,
       {kMax - 47, 0, kMax, 100}},
      {"width beyond 32 bits", {kMin, 0, kMax, 100}, kInvalidArgument, {kMin, 0, kMax, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // checkSizeConstraint writes its answer into the rectangle it is given, so it works on a copy
    // of the table's input.
    ViewRect in = c.in;
    EXPECT_EQ(view->lpVtbl->checkSizeConstraint(view, &in), c.want);
    // The rows that fail have equal in and out: a failing call must not leave a half-adjusted
    // rectangle behind.
    EXPECT_EQ(in, c.out);
  }
  EXPECT_EQ(view->lpVtbl->checkSizeConstraint(view, nullptr), kInvalidArgument);
  // Seven cases less one. Empty rectangles are among the six, unlike in onSize, which rejects them
  // itself.
  EXPECT_EQ(TraceLinesWith("editor constrain").size(), 6u)
      << "every case but the 32-bit one asks the editor";
  EXPECT_EQ(Size(), (ViewRect{0, 0, 400, 300})) << "the view's own rectangle is not touched";
}

TEST_F(ViewTest, ContentScaleSupport) {
  OpenView("Arvexo Test Editor Scalable");
  void* obj = nullptr;
  ASSERT_EQ(view->lpVtbl->queryInterface(
                view, vst3::tuidPtr(vst3::IID_IPlugViewContentScaleSupport), &obj),
            kResultOk);
  auto* scale = static_cast<vst3::IPlugViewContentScaleSupport*>(obj);
  ASSERT_NE(scale, nullptr);
  // The scale interface has an address of its own, so each interface must find its way back to the
  // same view and the same count.
  EXPECT_NE(static_cast<void*>(scale), static_cast<void*>(view));

  // One count for both interfaces; a query for IPlugView on the scale interface is the view.
  EXPECT_EQ(scale->lpVtbl->addRef(scale), 3u);
  // Releases through the view a reference that was added through the scale interface: host 1,
  // query 2, addRef 3, and now 2.
  EXPECT_EQ(view->lpVtbl->release(view), 2u);
  void* back = nullptr;
  ASSERT_EQ(scale->lpVtbl->queryInterface(scale, vst3::tuidPtr(vst3::IID_IPlugView), &back),
            kResultOk);
  EXPECT_EQ(back, view);
  void* again = nullptr;
  ASSERT_EQ(scale->lpVtbl->queryInterface(
                scale, vst3::tuidPtr(vst3::IID_IPlugViewContentScaleSupport), &again),
            kResultOk);
  EXPECT_EQ(again, scale);
  // The two queries brought the count to 4. These releases take it to 2, one for the host and one
  // for scale.
  EXPECT_EQ(scale->lpVtbl->release(scale), 3u);
  EXPECT_EQ(scale->lpVtbl->release(scale), 2u);

  // Not tied to the attachment state: detached here.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // NaN needs its own check, because every ordered comparison with it is false and a plain test
  // for factor <= 0 would let it pass. Infinity is positive and would pass that test too.
  for (float bad : {0.0f, -1.0f, nan, inf, -inf}) {
    EXPECT_EQ(scale->lpVtbl->setContentScaleFactor(scale, bad), kInvalidArgument) << bad;
  }
  EXPECT_TRUE(TraceLinesWith("editor scale").empty()) << "bad factors never reach the editor";
  EXPECT_EQ(scale->lpVtbl->setContentScaleFactor(scale, 2.0f), kResultOk);
  // A valid factor that the editor turns down gives kResultFalse and leaves a trace line, whereas
  // a bad factor gives kInvalidArgument and no line.
  EXPECT_EQ(scale->lpVtbl->setContentScaleFactor(scale, 8.0f), kResultFalse)
      << "the editor's error";
  // The next factor is set while attached, so the three trace lines cover both states.
  ASSERT_EQ(Attach(), kResultOk);
  EXPECT_EQ(scale->lpVtbl->setContentScaleFactor(scale, 1.25f), kResultOk);
  EXPECT_EQ(TraceLinesWith("editor scale"),
            (std::vector<std::string>{"editor scale 2", "editor scale 8", "editor scale 1.25"}));
  EXPECT_EQ(scale->lpVtbl->release(scale), 1u);
}

TEST_F(ViewTest, EditsReachTheHostAndTheProcessor) {
  OpenView("Arvexo Test Editor");
  ASSERT_EQ(Attach(), kResultOk);
  using Call = host::ComponentHandler::Call;
  // The key's character is the command, its code carries the parameter id and its modifiers carry
  // the value in thousandths, so 250 means 0.25. A few negative modifiers select special values,
  // as the expected traces show.
  struct Case {
    char cmd;
    int16_t id, mods;
    std::string trace;
    std::vector<Call> calls;
  };
  // The trace holds what the editor asked for and calls what the host received. 1.5 and -0.5 are
  // clamped to 1.0 and 0.0 on the way; NaN, infinity and the unknown id 77 are rejected without
  // any host call. Marking dirty first queries for the second handler interface and then calls it.
  const Case cases[] = {
      {'b', 0, 0, "editor begin 0 ok", {{"beginEdit", 0}}},
      {'p', 0, 250, "editor perform 0 0.25 ok", {{"performEdit", 0, 0, 0.25}}},
      {'p', 0, 1500, "editor perform 0 1.5 ok", {{"performEdit", 0, 0, 1.0}}},
      {'p', 0, -3, "editor perform 0 -0.5 ok", {{"performEdit", 0, 0, 0.0}}},
      {'p', 0, -1, "editor perform 0 nan invalid argument", {}},
      {'p', 0, -2, "editor perform 0 inf invalid argument", {}},
      {'p', 77, 500, "editor perform 77 0.5 invalid argument", {}},
      {'e', 0, 0, "editor end 0 ok", {{"endEdit", 0}}},
      {'b', 77, 0, "editor begin 77 invalid argument", {}},
      {'e', 77, 0, "editor end 77 invalid argument", {}},
      {'d',
       0,
       0,
       "editor dirty ok",
       {{"queryInterface", host::ComponentHandler::kQueryHandler2}, {"setDirty", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trace);
    handler.ClearCalls();
    ClearTrace();
    // The key counts as handled even when the edit is rejected; the outcome of the edit is only in
    // the trace.
    EXPECT_EQ(Key(c.cmd, c.id, c.mods), kResultTrue);
    EXPECT_EQ(TraceLinesWith("editor " + std::string(c.cmd == 'b'   ? "begin"
                                                     : c.cmd == 'e' ? "end"
                                                     : c.cmd == 'd' ? "dirty"
                                                                    : "perform")),
              std::vector<std::string>{c.trace});
    EXPECT_EQ(handler.Calls(), c.calls);
  }
  // The edit went through the controller's own setParamNormalized.
  EXPECT_EQ(ec->lpVtbl->getParamNormalized(ec, 0), 0.0);
  ClearTrace();
  ASSERT_EQ(Key('p', 1, 750), kResultTrue);
  EXPECT_EQ(TraceLinesWith("controllerChanged"),
            std::vector<std::string>{"controllerChanged 1 0.75"});
  // Exactly one report, so a single edit does not set the parameter twice.
  EXPECT_EQ(TraceLinesWith("observe IEditController.setParamNormalized").size(), 1u);
  EXPECT_EQ(ec->lpVtbl->getParamNormalized(ec, 1), 0.75);
  ASSERT_EQ(Key('n', 1), kResultTrue);
  ASSERT_EQ(Key('n', 77), kResultTrue);
  // The last number differs between the known and the unknown id, so a value of 0 for a missing
  // parameter cannot be mistaken for a real one.
  EXPECT_EQ(TraceLinesWith("editor normalized"),
            (std::vector<std::string>{"editor normalized 1 0.75 1", "editor normalized 77 0 0"}));
}

// The editor reads a parameter's plain value and text as the host does.
TEST_F(ViewTest, EditorReadsPlainValuesAndTexts) {
  OpenView("Arvexo Test Editor");
  ASSERT_EQ(Attach(), kResultOk);
  ASSERT_EQ(ec->lpVtbl->setParamNormalized(ec, 0, 0.3), kResultOk);
  ASSERT_EQ(ec->lpVtbl->setParamNormalized(ec, 1, 0.75), kResultOk);
  ClearTrace();
  // Each key writes one plain line and one text line, and the unknown id 77 yields a dash in both.
  for (int16_t id : {0, 1, 77}) ASSERT_EQ(Key('v', id), kResultTrue);
  // As the test editor writes a value (%.17g).
  auto number = [](double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.17g", v);
    return std::string(b);
  };
  // The expected texts come from the host's own query for the same values, so the test does not
  // depend on how they are formatted.
  const auto gain = inst->ParamText(0, 0.3);
  const auto mode = inst->ParamText(1, 0.75);
  ASSERT_TRUE(gain && mode);
  // For parameter 1 the plain value is 0.75 * 4 = 3.
  EXPECT_EQ(TraceLinesWith("editor plain"),
            (std::vector<std::string>{
                "editor plain 0 " + number(ec->lpVtbl->normalizedParamToPlain(ec, 0, 0.3)),
                "editor plain 1 3", "editor plain 77 -"}))
      << "Mode runs from 0 to 4 in 4 steps";
  EXPECT_EQ(TraceLinesWith("editor text"),
            (std::vector<std::string>{"editor text 0 \"" + *gain + "\"",
                                      "editor text 1 \"" + *mode + "\"", "editor text 77 -"}));
}

TEST_F(ViewTest, EditsWithoutAHostHandler) {
  OpenView("Arvexo Test Editor");
  // OpenView has already installed the handler, so it is taken away again here, and its recorded
  // calls are cleared before the edits.
  ASSERT_EQ(ec->lpVtbl->setComponentHandler(ec, nullptr), kResultOk);
  ASSERT_EQ(Attach(), kResultOk);
  handler.ClearCalls();
  ClearTrace();
  EXPECT_EQ(Key('b', 1), kResultTrue);
  EXPECT_EQ(Key('p', 1, 500), kResultTrue);
  EXPECT_EQ(Key('e', 1), kResultTrue);
  EXPECT_EQ(Key('d'), kResultTrue);
  std::vector<std::string> results;
  // Every key press also writes its own key line. Dropping those leaves one result for each of the
  // four commands.
  for (const auto& l : TraceLinesWith("editor ")) {
    if (l.rfind("editor key", 0) != 0) results.push_back(l);
  }
  EXPECT_EQ(results, (std::vector<std::string>{"editor begin 1 ok", "editor perform 1 0.5 ok",
                                               "editor end 1 ok", "editor dirty not implemented"}));
  EXPECT_EQ(ec->lpVtbl->getParamNormalized(ec, 1), 0.5) << "the parameter changes all the same";
  EXPECT_TRUE(handler.Calls().empty());
}

TEST_F(ViewTest, MarkDirtyWithoutComponentHandler2) {
  // A handler that does not offer the second interface, so setDirty cannot be reached although a
  // handler is set.
  host::ComponentHandler old(host::ComponentHandler::Offer{.handler2 = false});
  OpenView("Arvexo Test Editor");
  ASSERT_EQ(ec->lpVtbl->setComponentHandler(ec, old.handler()), kResultOk);
  ASSERT_EQ(Attach(), kResultOk);
  EXPECT_EQ(Key('d'), kResultTrue);
  EXPECT_EQ(TraceLinesWith("editor dirty"),
            std::vector<std::string>{"editor dirty not implemented"});
  // old is a local that ends before TearDown runs, so the controller has to let go of it here.
  ASSERT_EQ(ec->lpVtbl->setComponentHandler(ec, nullptr), kResultOk);
}

TEST_F(ViewTest, FaultsAreContainedAndLeaveAUsableView) {
  OpenView("Arvexo Test Editor");
  {
    // Each capture lives in its own block, so the messages of one fault cannot satisfy the check
    // for another.
    StderrCapture err;
    EXPECT_EQ(Attach(kParentThrow), kResultFalse);
    EXPECT_NE(err.Take().find("arvexo: panic in GoPlugViewAttach: test fault in Attach\n"),
              std::string::npos);
  }
  EXPECT_EQ(Attach(), kResultOk) << "the failed attach left the view detached";
  {
    StderrCapture err;
    // A fault while handling a key gives kResultFalse, the same result as an unhandled key. The
    // view stays attached, and the next key is answered normally.
    EXPECT_EQ(Key('x'), kResultFalse);
    EXPECT_NE(err.Take().find("arvexo: panic in GoPlugViewKey: test fault in OnKey\n"),
              std::string::npos);
  }
  // Prepares a fault for the coming Remove, so the command itself succeeds.
  EXPECT_EQ(Key('F'), kResultTrue);
  {
    StderrCapture err;
    EXPECT_EQ(Remove(), kResultFalse) << "the fault's result";
    EXPECT_NE(err.Take().find("arvexo: panic in GoPlugViewRemove: test fault in Remove\n"),
              std::string::npos);
  }
  // This second call fails for another reason: the faulting Remove has already detached the view.
  // The Attach that follows would be refused otherwise.
  EXPECT_EQ(Remove(), kResultFalse) << "detached all the same";
  EXPECT_EQ(Attach(), kResultOk);
  EXPECT_EQ(Attach(kParentRefuse), kResultFalse);
  EXPECT_EQ(Remove(), kResultOk);
}

}  // namespace
}  // namespace arvexo::itest
