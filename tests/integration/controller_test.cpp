// The edit-controller parameter methods and the text fields of their records.
#include <cmath>
#include <limits>

#include "fixture.h"
#include "text.h"

namespace arvexo::itest {
namespace {

// Gives each test a new instance whose component has not been initialized, so the parameter
// methods are tested in the state right after creation.
class ControllerTest : public BundleTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because it names the trace file that the new instance's calls
    // are recorded in.
    BundleTest::SetUp();
    inst = Create("Arvexo Test Lifecycle");
    ec = inst->controller();
  }
  std::unique_ptr<host::Instance> inst;
  // Belongs to inst and is used only while inst lives.
  vst3::IEditController* ec = nullptr;
};

TEST_F(ControllerTest, ParameterInfoRecords) {
  // Indexes run from 0 to 6 and are separate from parameter IDs, which go up to 901 in these
  // tests. The calls with -1 and 7 probe just outside that range.
  EXPECT_EQ(ec->lpVtbl->getParameterCount(ec), 7);
  vst3::ParameterInfo pi{};
  EXPECT_EQ(ec->lpVtbl->getParameterInfo(ec, -1, &pi), vst3::kResultFalse);
  EXPECT_EQ(ec->lpVtbl->getParameterInfo(ec, 7, &pi), vst3::kResultFalse);
  ASSERT_EQ(ec->lpVtbl->getParameterInfo(ec, 1, &pi), vst3::kResultOk);
  EXPECT_EQ(pi.id, 1u);
  EXPECT_EQ(host::fromUTF16(pi.title, 128), "Mode");
  EXPECT_EQ(host::fromUTF16(pi.shortTitle, 128), "Mode");
  EXPECT_EQ(pi.stepCount, 4);
  // With 4 steps, 0.25 is the first step above the minimum.
  EXPECT_EQ(pi.defaultNormalizedValue, 0.25);
  EXPECT_EQ(pi.unitId, 0);
  EXPECT_EQ(pi.flags, 1);
  ASSERT_EQ(ec->lpVtbl->getParameterInfo(ec, 4, &pi), vst3::kResultOk);
  // The two bytes are the UTF-8 form of the degree sign, which is a single unit in the UTF-16
  // record.
  EXPECT_EQ(host::fromUTF16(pi.units, 128), "\xC2\xB0");
  ASSERT_EQ(ec->lpVtbl->getParameterInfo(ec, 5, &pi), vst3::kResultOk);
  EXPECT_EQ(pi.flags, 1 | 8) << "list parameters carry kIsList";
}

TEST_F(ControllerTest, LongTitlesAreCutOnUnitBoundaries) {
  vst3::ParameterInfo pi;
  // The filler makes it visible which units the call wrote.
  for (auto& u : pi.title) u = 0x1234;
  ASSERT_EQ(ec->lpVtbl->getParameterInfo(ec, 2, &pi), vst3::kResultOk);
  // The field has 128 units, so a longer title keeps 127 and the last unit holds the terminator.
  EXPECT_EQ(host::fromUTF16(pi.title, 128), std::string(127, 'a'));
  EXPECT_EQ(pi.title[127], 0);
  for (auto& u : pi.title) u = 0x1234;
  ASSERT_EQ(ec->lpVtbl->getParameterInfo(ec, 3, &pi), vst3::kResultOk);
  // This title ends one unit earlier, with its terminator at 126, so unit 127 still shows the
  // filler.
  EXPECT_EQ(host::fromUTF16(pi.title, 128), std::string(126, 'b'));
  EXPECT_EQ(pi.title[126], 0);
  EXPECT_EQ(pi.title[127], 0x1234) << "units after the terminator are left alone";
}

TEST_F(ControllerTest, TextsAndConversions) {
  EXPECT_EQ(inst->ParamText(4, 0.5), "180.00");
  // 0.625 lies between two steps, at 0.625 * 4 = 2.5, and is shown as 3.
  EXPECT_EQ(inst->ParamText(1, 0.625), "3");
  EXPECT_EQ(inst->ParamText(999, 0.5), std::nullopt);
  vst3::String128 s;
  for (auto& u : s) u = 0x7777;
  // A null text buffer is accepted here, unlike the null text in getParamValueByString below.
  EXPECT_EQ(ec->lpVtbl->getParamStringByValue(ec, 4, 0.5, nullptr), vst3::kResultOk);
  // The range ends at 360, so 90 / 360 = 0.25.
  EXPECT_EQ(inst->ParamValueFromText(4, "90"), 0.25);
  EXPECT_EQ(inst->ParamValueFromText(4, " 90"), std::nullopt)
      << "no trimming in the default reader";
  // The option name is matched in lower case and gives option 2 of 7, which is 2 / 6.
  EXPECT_EQ(inst->ParamValueFromText(900, "setactive"), ListValue(2, 7));
  EXPECT_EQ(inst->ParamValueFromText(999, "1"), std::nullopt);
  double v = 0.77;
  EXPECT_EQ(ec->lpVtbl->getParamValueByString(ec, 4, nullptr, &v), vst3::kResultFalse);
  EXPECT_EQ(v, 0.77) << "untouched on failure";
  EXPECT_EQ(ec->lpVtbl->normalizedParamToPlain(ec, 4, 0.25), 90.0);
  // For an unknown ID both conversions return their input as it is, even 42.0, which lies outside
  // the normalised range, while reading its value gives 0.
  EXPECT_EQ(ec->lpVtbl->normalizedParamToPlain(ec, 999, 0.3), 0.3);
  EXPECT_EQ(ec->lpVtbl->plainParamToNormalized(ec, 4, 90.0), 0.25);
  EXPECT_EQ(ec->lpVtbl->plainParamToNormalized(ec, 999, 42.0), 42.0);
  EXPECT_EQ(ec->lpVtbl->getParamNormalized(ec, 999), 0.0);
}

TEST_F(ControllerTest, SetParamNormalizedClampsIgnoresNonFiniteAndTellsTheProcessor) {
  EXPECT_EQ(ec->lpVtbl->setParamNormalized(ec, 0, 1.7), vst3::kResultOk);
  EXPECT_EQ(ec->lpVtbl->getParamNormalized(ec, 0), 1.0);
  EXPECT_EQ(ec->lpVtbl->setParamNormalized(ec, 0, -3), vst3::kResultOk);
  EXPECT_EQ(ec->lpVtbl->getParamNormalized(ec, 0), 0.0);
  EXPECT_EQ(ec->lpVtbl->setParamNormalized(ec, 0, 0.4), vst3::kResultOk);
  // NaN and infinity are answered with success but dropped: the value stays 0.4 and no trace line
  // is added. An unknown ID is refused instead.
  EXPECT_EQ(ec->lpVtbl->setParamNormalized(ec, 0, std::numeric_limits<double>::quiet_NaN()),
            vst3::kResultOk);
  EXPECT_EQ(ec->lpVtbl->setParamNormalized(ec, 0, std::numeric_limits<double>::infinity()),
            vst3::kResultOk);
  EXPECT_EQ(ec->lpVtbl->getParamNormalized(ec, 0), 0.4);
  EXPECT_EQ(ec->lpVtbl->setParamNormalized(ec, 999, 0.5), vst3::kResultFalse);
  // Three accepted changes give three lines, holding the values after clamping. 0.4 is printed
  // with 17 significant digits, which exposes its nearest double.
  const std::vector<std::string> want = {"controllerChanged 0 1", "controllerChanged 0 0",
                                         "controllerChanged 0 0.40000000000000002"};
  EXPECT_EQ(TraceLinesWith("controllerChanged"), want);
}

}  // namespace
}  // namespace arvexo::itest
