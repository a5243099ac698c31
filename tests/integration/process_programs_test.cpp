// Factory programs inside the process call: the program-change parameter in the block's
// automation applies its program when processing reaches the change, ahead of the other
// changes at that offset; a selection made while processing waits for the next block.
#include "process_fixture.h"

namespace arvexo::itest {
namespace {

constexpr uint32_t kGain = 0;
constexpr uint32_t kProgram = 1000;  // three programs A, B, C; default B

class ProgramsProcessTest : public ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    Start("Arvexo Test Programs");
  }
  vst3::tresult Block(void (*fill)(host::ParameterChanges&) = nullptr) {
    StereoBlock blk(256);
    if (fill) fill(blk.changes);
    return blk.Process(ap);
  }
};

TEST_F(ProgramsProcessTest, AutomatedProgramChangeComesFirstInItsGroup) {
  ASSERT_EQ(Block([](host::ParameterChanges& c) {
              c.AddPoint(kGain, 10, 0.9);
              c.AddPoint(kProgram, 10, 1.0);  // program C
            }),
            vst3::kResultOk);
  EXPECT_EQ(TraceLinesWith("apply"), std::vector<std::string>{"apply 2 gain 0"})
      << "the program is applied before the gain change of the same offset";
  EXPECT_EQ(GetParam(kProgram), 1.0);
  EXPECT_EQ(GetParam(kGain), 0.9) << "the automation's gain follows the program's";

  // The program already selected is not applied again.
  ClearTrace();
  ASSERT_EQ(Block([](host::ParameterChanges& c) { c.AddPoint(kProgram, 0, 1.0); }),
            vst3::kResultOk);
  EXPECT_TRUE(TraceLinesWith("apply").empty());
}

TEST_F(ProgramsProcessTest, SelectionWhileProcessingWaitsForTheNextBlock) {
  SetParam(kProgram, 0.0);  // program A
  EXPECT_TRUE(TraceLinesWith("apply").empty());
  ASSERT_EQ(Block(), vst3::kResultOk);
  EXPECT_EQ(TraceLinesWith("apply"), std::vector<std::string>{"apply 0 gain 0"});
  ClearTrace();
  ASSERT_EQ(Block(), vst3::kResultOk);
  EXPECT_TRUE(TraceLinesWith("apply").empty()) << "applied once";
}

TEST_F(ProgramsProcessTest, AutomationOfTheSameProgramTakesOverThePendingOne) {
  SetParam(kProgram, 0.0);  // program A, pending
  ASSERT_EQ(Block([](host::ParameterChanges& c) { c.AddPoint(kProgram, 20, 0.0); }),
            vst3::kResultOk);
  EXPECT_EQ(TraceLinesWith("apply"), std::vector<std::string>{"apply 0 gain 0"});
  ClearTrace();
  ASSERT_EQ(Block(), vst3::kResultOk);
  EXPECT_TRUE(TraceLinesWith("apply").empty());
}

TEST_F(ProgramsProcessTest, AutomationOfAnotherProgramLeavesThePendingOne) {
  SetParam(kProgram, 0.0);  // program A, pending
  ASSERT_EQ(Block([](host::ParameterChanges& c) { c.AddPoint(kProgram, 20, 1.0); }),
            vst3::kResultOk);
  EXPECT_EQ(TraceLinesWith("apply"), std::vector<std::string>{"apply 2 gain 0"});
  ClearTrace();
  ASSERT_EQ(Block(), vst3::kResultOk);
  EXPECT_EQ(TraceLinesWith("apply"), std::vector<std::string>{"apply 0 gain 0.20000000000000001"});
}

TEST_F(ProgramsProcessTest, PendingSelectionSurvivesAProcessingRestart) {
  SetParam(kProgram, 1.0);  // program C, pending
  ASSERT_EQ(ap->lpVtbl->setProcessing(ap, 0), vst3::kResultOk);
  ASSERT_EQ(Block(), vst3::kResultOk);  // not processing: nothing happens
  EXPECT_TRUE(TraceLinesWith("apply").empty());
  ASSERT_EQ(ap->lpVtbl->setProcessing(ap, 1), vst3::kResultOk);
  ASSERT_EQ(Block(), vst3::kResultOk);
  EXPECT_EQ(TraceLinesWith("apply"), std::vector<std::string>{"apply 2 gain 0"});
}

}  // namespace
}  // namespace arvexo::itest
