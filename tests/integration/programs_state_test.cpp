// A state load drops a program selection that is still waiting for the audio thread,
// while processing and while processing is switched off.
#include "process_fixture.h"
#include "streams.h"

namespace arvexo::itest {
namespace {

constexpr uint32_t kProgram = 1000;  // three programs A, B, C; default B

class ProgramsStateTest : public ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    Start("Arvexo Test Programs");
    ASSERT_EQ(comp->lpVtbl->getState(comp, state.stream()), vst3::kResultOk);
    state.pos = 0;
  }
  vst3::tresult Block() {
    StereoBlock blk(64);
    return blk.Process(ap);
  }
  host::HostStream state;
};

TEST_F(ProgramsStateTest, LoadDropsAPendingSelection) {
  SetParam(kProgram, 0.0);  // A, pending for the next block
  ASSERT_EQ(comp->lpVtbl->setState(comp, state.stream()), vst3::kResultOk);
  ASSERT_EQ(Block(), vst3::kResultOk);
  EXPECT_TRUE(TraceLinesWith("apply").empty());
  EXPECT_EQ(GetParam(kProgram), 0.5) << "the loaded value stays";

  // Processing is still on after the load: the next selection waits again.
  SetParam(kProgram, 1.0);
  EXPECT_TRUE(TraceLinesWith("apply").empty());
  ASSERT_EQ(Block(), vst3::kResultOk);
  EXPECT_EQ(TraceLinesWith("apply"), std::vector<std::string>{"apply 2 gain 0"});
}

TEST_F(ProgramsStateTest, LoadDropsAStalePendingSelection) {
  SetParam(kProgram, 0.0);  // A, pending
  ASSERT_EQ(ap->lpVtbl->setProcessing(ap, 0), vst3::kResultOk);
  ASSERT_EQ(comp->lpVtbl->setState(comp, state.stream()), vst3::kResultOk);
  ASSERT_EQ(ap->lpVtbl->setProcessing(ap, 1), vst3::kResultOk);
  ASSERT_EQ(Block(), vst3::kResultOk);
  EXPECT_TRUE(TraceLinesWith("apply").empty());

  // Without processing a selection applies at once.
  ASSERT_EQ(ap->lpVtbl->setProcessing(ap, 0), vst3::kResultOk);
  SetParam(kProgram, 0.0);
  EXPECT_EQ(TraceLinesWith("apply"), std::vector<std::string>{"apply 0 gain 0"});
}

TEST_F(ProgramsStateTest, FailedLoadKeepsThePendingSelection) {
  SetParam(kProgram, 0.0);  // A, pending
  host::HostStream broken(std::vector<uint8_t>(state.data.begin(), state.data.end() - 1));
  ASSERT_EQ(comp->lpVtbl->setState(comp, broken.stream()), vst3::kResultFalse);
  ASSERT_EQ(Block(), vst3::kResultOk);
  EXPECT_EQ(TraceLinesWith("apply"), std::vector<std::string>{"apply 0 gain 0"});
}

}  // namespace
}  // namespace arvexo::itest
