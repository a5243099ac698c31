/*
 * Drives a ParamDrag and checks the begin, perform and end calls it sends to an EditorParameters
 * object. The fixture shares one FakeParams between the test and the drag: the fake serves two
 * stored values, logs the edit calls in order and returns whatever error a test has planted.
 * Comparing the whole log checks the order of calls and also that no extra call was made. The last
 * tests do without the fake, with a drag that has no Params and with contexts built without
 * parameters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arvexo/core/codes.h"
#include "arvexo/core/fault.h"
#include "arvexo/ui/editorkit/editorkit.h"

namespace arvexo::editorkit {
namespace {

const Error errRefused = NewError("refused");

// Parameters 3 (at 0.25) and 4 (at 0.75); every call is logged.
class FakeParams : public EditorParameters {
 public:
  // PerformEdit does not write here, so a new Value() after Set comes from the drag itself and not
  // from the fake.
  std::map<uint32_t, double> values{{3, 0.25}, {4, 0.75}};
  std::vector<std::string> log;
  // An empty Error tests false and means success. A test assigns errRefused to make the matching
  // call fail.
  Error beginErr, performErr;

  Error BeginEdit(uint32_t id) override {
    // Logged before the error is returned, so a refused begin still shows in the log.
    log.push_back("begin " + std::to_string(id));
    return beginErr;
  }
  Error EndEdit(uint32_t id) override {
    log.push_back("end " + std::to_string(id));
    return {};
  }
  std::optional<double> Normalized(uint32_t id) override {
    auto it = values.find(id);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  std::optional<double> Plain(uint32_t id) override { return Normalized(id); }
  std::optional<std::string> Text(uint32_t id) override {
    auto v = Normalized(id);
    if (!v) return std::nullopt;
    return Sprintf("%v", *v);
  }
  Error PerformEdit(uint32_t id, double v) override {
    log.push_back("perform " + std::to_string(id) + " " + Sprintf("%v", v));
    return performErr;
  }
};

class ParamDragTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so every test starts with an empty log and an idle
  // drag.
  void SetUp() override { drag.Params = params; }
  std::shared_ptr<FakeParams> params = std::make_shared<FakeParams>();
  ParamDrag drag;
  using Log = std::vector<std::string>;
};

TEST_F(ParamDragTest, BeginReadsTheValueAndOpensTheGesture) {
  ASSERT_FALSE(drag.Begin(3, 10, 40));
  EXPECT_TRUE(drag.Active());
  EXPECT_EQ(drag.ID(), 3u);
  EXPECT_DOUBLE_EQ(drag.Value(), 0.25);
  // With -y stored, a smaller y gives a larger coordinate: y 40 is kept as -40, and y 30 would be
  // kept as -30.
  EXPECT_DOUBLE_EQ(drag.Last(), -40) << "a vertical drag stores -y";
  EXPECT_EQ(params->log, Log{"begin 3"});

  drag.Horizontal = true;
  ASSERT_FALSE(drag.Begin(4, 10, 40));
  EXPECT_DOUBLE_EQ(drag.Last(), 10) << "a horizontal drag stores x";
  EXPECT_DOUBLE_EQ(drag.Value(), 0.75);
  EXPECT_EQ(params->log, (Log{"begin 3", "end 3", "begin 4"})) << "the open gesture is ended first";
}

TEST_F(ParamDragTest, BeginOnAnUnknownParameter) {
  Error err = drag.Begin(9, 0, 0);
  EXPECT_EQ(err, ErrUnknownParameter);
  EXPECT_EQ(err.Message(), "editorkit: unknown parameter");
  EXPECT_FALSE(drag.Active());
  // The empty log shows that the value is looked up before BeginEdit is called.
  EXPECT_TRUE(params->log.empty());

  // An open gesture is still closed before the lookup fails.
  ASSERT_FALSE(drag.Begin(3, 0, 0));
  EXPECT_EQ(drag.Begin(9, 0, 0), ErrUnknownParameter);
  EXPECT_FALSE(drag.Active());
  EXPECT_EQ(params->log, (Log{"begin 3", "end 3"}));
}

TEST_F(ParamDragTest, ARefusedBeginLeavesNothingOpen) {
  params->beginErr = errRefused;
  EXPECT_EQ(drag.Begin(3, 0, 0), errRefused);
  EXPECT_FALSE(drag.Active());
  // Set and End after a refused Begin must stay silent, or the parameters would see an edit or an
  // end for a gesture they did not open.
  drag.Set(0.5);
  drag.End();
  EXPECT_EQ(params->log, Log{"begin 3"});
}

TEST_F(ParamDragTest, SetClampsAndSkipsNaN) {
  drag.Set(0.5);
  EXPECT_TRUE(params->log.empty()) << "no gesture, nothing sent";
  ASSERT_FALSE(drag.Begin(3, 0, 0));
  struct Case {
    double in;
    const char* sent;  // null: nothing
    double value;
  };
  // The rows run in order on one gesture. Values are clamped to 0..1, so 1.5 is sent as 1 and -2
  // as 0. The NaN row sends nothing, and the 0 it expects is what the -2 row left behind.
  const Case cases[] = {
      {0.5, "perform 3 0.5", 0.5},
      {1.5, "perform 3 1", 1},
      {-2, "perform 3 0", 0},
      {std::numeric_limits<double>::quiet_NaN(), nullptr, 0},
      {std::numeric_limits<double>::infinity(), "perform 3 1", 1},
      {0.125, "perform 3 0.125", 0.125},
  };
  for (const auto& tc : cases) {
    // Clearing drops "begin 3" and the previous row's call, so the log holds just what this Set
    // sent.
    params->log.clear();
    drag.Set(tc.in);
    EXPECT_EQ(params->log, tc.sent ? Log{tc.sent} : Log{}) << tc.in;
    EXPECT_DOUBLE_EQ(drag.Value(), tc.value) << tc.in;
  }
}

TEST_F(ParamDragTest, ARefusedEditKeepsTheGestureOpen) {
  ASSERT_FALSE(drag.Begin(3, 0, 0));
  params->performErr = errRefused;
  drag.Set(0.75);
  EXPECT_TRUE(drag.Active());
  // The drag keeps the value it asked for, 0.75, and does not fall back to the 0.25 read by Begin.
  EXPECT_DOUBLE_EQ(drag.Value(), 0.75);
  drag.End();
  EXPECT_EQ(params->log, (Log{"begin 3", "perform 3 0.75", "end 3"}));
}

TEST_F(ParamDragTest, EndOnlyOnce) {
  drag.End();
  EXPECT_TRUE(params->log.empty());
  ASSERT_FALSE(drag.Begin(4, 0, 0));
  drag.End();
  drag.End();
  EXPECT_FALSE(drag.Active());
  EXPECT_EQ(params->log, (Log{"begin 4", "end 4"}));
}

TEST_F(ParamDragTest, WithoutParamsIsAFault) {
  ParamDrag empty;
  EXPECT_THROW((void)empty.Begin(0, 0, 0), Fault);
  empty.End();  // never active: nothing to reach
  EXPECT_FALSE(empty.Active());
}

// The parameters of a context made without any: every parameter is unknown.
TEST(EditorContextTest, WithoutParametersEveryParameterIsUnknown) {
  framework::EditorContext ctx;
  // Parameters holds a real object here, so Begin returns ErrUnknownParameter where a drag with
  // null Params throws a Fault.
  ASSERT_NE(ctx.Parameters, nullptr);
  ParamDrag drag;
  drag.Params = ctx.Parameters;
  EXPECT_EQ(drag.Begin(0, 0, 0), ErrUnknownParameter);
  EXPECT_FALSE(drag.Active());

  framework::EditorContext given(nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(given.Parameters, nullptr);
  EXPECT_EQ(given.Parameters->Normalized(0), std::nullopt);
  EXPECT_EQ(given.Parameters->Plain(0), std::nullopt);
  EXPECT_EQ(given.Parameters->Text(0), std::nullopt);
  // Edits called directly report ErrInvalidArgument. A drag does not get that far, because its
  // value lookup has already come back empty.
  EXPECT_EQ(given.Parameters->BeginEdit(0), ErrInvalidArgument);
  EXPECT_EQ(given.Parameters->PerformEdit(0, 0.5), ErrInvalidArgument);
  EXPECT_EQ(given.Parameters->EndEdit(0), ErrInvalidArgument);
  EXPECT_EQ(given.RequestResize({10, 10}), ErrNotImplemented);
  EXPECT_EQ(given.MarkDirty(), ErrNotImplemented);
}

}  // namespace
}  // namespace arvexo::editorkit
