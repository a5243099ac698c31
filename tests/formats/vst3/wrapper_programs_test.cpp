// The program selection state machine and the name store, driven directly, and the
// wrapper's notifications against the test host's component handler.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "arvexo/core/codes.h"
#include "arvexo/engine/programs.h"
#include "arvexo/formats/vst3/wrapper.h"
#include "arvexo/framework/param/registry.h"
#include "handler.h"

namespace arvexo::vst3 {

using namespace arvexo::engine;
namespace {

constexpr int32_t kOn = FactoryPrograms::kProcessingBit;

// Records the applied indexes in order instead of loading anything. Its three programs sit at the
// normalised values 0, 0.5 and 1, and 77 is the parameter ID that the block automation test uses.
class provider final : public framework::FactoryProgramProvider {
 public:
  framework::FactoryProgramList list{4, "List", 77, {"A", "B", "C"}, 1};
  std::vector<int32_t> applied;
  framework::FactoryProgramList FactoryPrograms() override { return list; }
  void ApplyFactoryProgram(int32_t index) override { applied.push_back(index); }
};

// ApplyPendingProgram accepts a vector of these as well as RacingChanges, so it needs a range to
// iterate, not a particular container.
struct change {
  uint32_t ParamID;
  double Value;
};

// Has no buses and no parameters; it exists only because an Instance has to be built around a
// processor.
class NullProcessor final : public framework::Processor {
 public:
  std::optional<bus::Configuration> GetBuses() override { return std::nullopt; }
  int32_t GetLatencySamples() override { return 0; }
  param::Registry* GetParameters() override { return nullptr; }
  int32_t GetTailSamples() override { return 0; }
  Error Initialize(double, int32_t) override { return Error(); }
  void ProcessAudio(process::Context&) override {}
  Error SetActive(bool) override { return Error(); }
};

class SelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = NewFactoryPrograms(prov, &registry);
    ASSERT_FALSE(r.err) << r.err.Message();
    programs = std::move(r.value);
  }
  // The selection packs two things into one atomic integer: the processing bit, and the pending
  // index plus one, where zero means nothing is pending. Program C, index 2, is therefore stored
  // as 3, or kOn | 3 while processing.
  int32_t sel() const { return programs->selection.load(); }

  // Declared before programs, as is registry, so both outlive the object that was built from them
  // when the fixture is destroyed.
  provider prov;
  param::Registry registry;
  std::unique_ptr<FactoryPrograms> programs;
  std::unique_ptr<Instance> component = NewInstance(std::make_unique<NullProcessor>());
  Instance& comp = *component;
};

TEST_F(SelectionTest, IdleSelectionAppliesAtOnceAndDropsAStalePending) {
  programs->selection.store(3);  // a stale pending C left by a processing stop
  // Without the processing bit the call applies index 0 itself and clears the stored 3, so C
  // cannot be applied later by mistake.
  ASSERT_FALSE(programs->SelectFromController(comp, 0.0));
  EXPECT_EQ(sel(), 0);
  EXPECT_EQ(prov.applied, std::vector<int32_t>{0});
  EXPECT_EQ(programs->parameter->GetPlain(), 0.0);
}

TEST_F(SelectionTest, ProcessingRecordsTheNewestSelection) {
  programs->SetProcessingState(true);
  EXPECT_EQ(sel(), kOn);
  ASSERT_FALSE(programs->SelectFromController(comp, 0.0));
  EXPECT_EQ(sel(), kOn | 1);
  // The value 1.0 picks the last of three programs, index 2. It replaces the pending 1 and nothing
  // is queued, so A is skipped altogether.
  ASSERT_FALSE(programs->SelectFromController(comp, 1.0));
  EXPECT_EQ(sel(), kOn | 3) << "a newer selection overrides the pending one";
  EXPECT_TRUE(prov.applied.empty());

  // An empty block hands over the pending program: 3 - 1 = 2 is applied and only the processing
  // bit remains. The second call finds nothing pending and applies nothing.
  programs->ApplyPendingProgram(std::vector<change>{});
  EXPECT_EQ(prov.applied, std::vector<int32_t>{2});
  EXPECT_EQ(sel(), kOn);
  programs->ApplyPendingProgram(std::vector<change>{});
  EXPECT_EQ(prov.applied.size(), 1u);

  // NaN is refused before the selection is touched, so the processing bit survives and no index is
  // recorded.
  EXPECT_EQ(programs->SelectFromController(comp, std::nan("")), arvexo::ErrInvalidArgument);
  EXPECT_EQ(sel(), kOn);
}

TEST_F(SelectionTest, BlockAutomationDecidesAboutThePendingSelection) {
  const uint32_t pid = 77;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Program A, index 0, is pending in each row. Automation to A in the same block drops the
  // pending entry without applying it, automation to C (1.0 gives index 2) leaves it for a later
  // block, and changes that don't concern the parameter let it be applied now.
  const struct {
    const char* name;
    std::vector<change> changes;
    int32_t after;  // selection afterwards
    std::vector<int32_t> applied;
  } cases[] = {
      {"no changes", {}, kOn, {0}},
      {"other parameters only", {{1, 0.0}, {5, 1.0}}, kOn, {0}},
      {"the same program", {{pid, 0.0}}, kOn, {}},
      {"another program", {{pid, 1.0}}, kOn | 1, {}},
      {"another, then the same", {{pid, 0.5}, {pid, 0.0}}, kOn, {}},
      {"a non-finite value is no selection", {{pid, nan}}, kOn, {0}},
  };
  for (const auto& c : cases) {
    prov.applied.clear();
    programs->selection.store(kOn);
    // Puts the parameter on B, so each row starts from the same state and A is a real change.
    programs->parameter->SetPlain(1);
    ASSERT_FALSE(programs->SelectFromController(comp, 0.0));
    programs->ApplyPendingProgram(c.changes);
    EXPECT_EQ(sel(), c.after) << c.name;
    EXPECT_EQ(prov.applied, c.applied) << c.name;
  }
}

// A block whose scan lets the UI thread select another program between the audio
// thread's read of the selection and its swap.
struct RacingChanges {
  FactoryPrograms* programs;
  Instance* component;
  double newer;
  // Runs the newer selection as a side effect of starting the iteration. It returns the same null
  // pointer as end(), so the block itself holds no changes.
  const change* begin() const {
    (void)programs->SelectFromController(*component, newer);
    return nullptr;
  }
  const change* end() const { return nullptr; }
};

TEST_F(SelectionTest, ANewerSelectionDuringTheBlockWaitsForTheNext) {
  programs->SetProcessingState(true);
  ASSERT_FALSE(programs->SelectFromController(comp, 0.0));
  // The call reads kOn | 1, the scan then stores kOn | 3, and the swap that expects kOn | 1 fails.
  // Index 2 stays pending and is applied by the next call.
  programs->ApplyPendingProgram(RacingChanges{programs.get(), component.get(), 1.0});
  EXPECT_TRUE(prov.applied.empty()) << "the swap failed: the older selection is not applied";
  EXPECT_EQ(sel(), kOn | 3);
  programs->ApplyPendingProgram(std::vector<change>{});
  EXPECT_EQ(prov.applied, std::vector<int32_t>{2});
}

TEST_F(SelectionTest, ProcessingSwitchAndStateLoad) {
  programs->SetProcessingState(true);
  ASSERT_FALSE(programs->SelectFromController(comp, 1.0));
  programs->SetProcessingState(false);
  EXPECT_EQ(sel(), 3) << "the pending index stays when processing stops";
  programs->SetProcessingState(true);
  EXPECT_EQ(sel(), kOn | 3);
  programs->StateLoaded();
  EXPECT_EQ(sel(), kOn) << "a state load keeps only the processing bit";
  programs->SetProcessingState(false);
  // A pending B without the processing bit: loading a state clears it to 0, as the loaded state
  // must not be overridden by an older selection.
  programs->selection.store(2);
  programs->StateLoaded();
  EXPECT_EQ(sel(), 0);
  EXPECT_TRUE(prov.applied.empty());
}

TEST_F(SelectionTest, AutomationAppliesClampedIndexes) {
  programs->ApplyProgramChange(7.0);
  programs->ApplyProgramChange(-3.0);
  // 7.0 ends at the last index, 2, and -3.0 at the first, but infinity is ignored, so only two
  // entries are recorded.
  programs->ApplyProgramChange(std::numeric_limits<double>::infinity());
  EXPECT_EQ(prov.applied, (std::vector<int32_t>{2, 0}));
}

TEST(ProgramNames, SupersededListsStayReadable) {
  ProgramNames names({"A", "B"});
  // Keeps the address of the first list. Replacing publishes another vector and leaves this one
  // intact, so a thread still reading it needs no lock.
  const std::vector<std::string>* before = &names.current();
  EXPECT_FALSE(names.replace({"A", "B"})) << "equal names are not published";
  EXPECT_EQ(&names.current(), before);
  EXPECT_TRUE(names.replace({"A", "D"}));
  EXPECT_EQ(names.current()[1], "D");
  EXPECT_EQ((*before)[1], "B") << "a reader holding the old list still sees it whole";
}

// ---- wrapper notifications ----

TEST(WrapperNotifications, MarkEditorDirty) {
  using Offer = host::ComponentHandler::Offer;
  const struct {
    const char* name;
    bool handler;
    Offer offer;
    vst3::tresult answer;
    bool ok;
  } cases[] = {
      {"no handler", false, {}, vst3::kResultOk, false},
      {"setDirty ok", true, {}, vst3::kResultOk, true},
      {"setDirty false", true, {}, vst3::kResultFalse, false},
      {"no IComponentHandler2", true, Offer{.handler2 = false}, vst3::kResultOk, false},
      {"no queryInterface", true, Offer{.queryInterface = false}, vst3::kResultOk, false},
      {"no setDirty method", true, Offer{.methods = false}, vst3::kResultOk, false},
  };
  for (const auto& c : cases) {
    host::ComponentHandler h(c.offer);
    h.setDirtyResult = c.answer;
    {
      // The inner scope destroys the wrapper before the counts are compared, so a reference it
      // failed to give back shows up as a count above 1.
      ComponentWrapper w(NewInstance(std::make_unique<NullProcessor>()));
      if (c.handler) w.SetComponentHandler(h.handler());
      Error err = w.MarkDirty();
      if (c.ok) {
        EXPECT_FALSE(err) << c.name;
      } else {
        // The same error covers each way of failing: no handler, a missing interface or method,
        // and a setDirty call that answers kResultFalse.
        EXPECT_EQ(err, arvexo::ErrNotImplemented) << c.name;
      }
    }
    EXPECT_EQ(h.RefCount(), 1u) << c.name;
    EXPECT_EQ(h.AddRefs(), h.Releases()) << c.name;
  }
}

TEST(WrapperNotifications, EditGestures) {
  host::ComponentHandler h;
  ComponentWrapper w(NewInstance(std::make_unique<NullProcessor>()));
  w.BeginEdit(3);  // no handler yet: dropped, not queued
  w.SetComponentHandler(h.handler());
  w.BeginEdit(4);
  w.PerformEdit(4, 0.25);
  w.EndEdit(4);
  w.LatencyChanged();
  using Call = host::ComponentHandler::Call;
  EXPECT_EQ(
      h.Calls(),
      (std::vector<Call>{
          {"beginEdit", 4}, {"performEdit", 4, 0, 0.25}, {"endEdit", 4}, {"restartComponent", 8}}));
  // The reference is given back here while the wrapper is still alive. The later EndEdit is
  // dropped, so the call list stays at four entries.
  w.ReleaseComponentHandler();
  w.EndEdit(4);
  EXPECT_EQ(h.Calls().size(), 4u);
  EXPECT_EQ(h.RefCount(), 1u);
}

}  // namespace
}  // namespace arvexo::vst3
