// Kelvo-Swivet through the ABI with the real bundle: registration, texts, audio, state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "instance.h"
#include "module.h"
#include "process_data.h"
#include "streams.h"
#include "text.h"

namespace arvexo::itest {
namespace {

// Drives the rotator bundle the way a host does, through its interface tables, and checks what
// comes back against an independent formula. The bundle is loaded on the first call here and stays
// loaded in a function static, so the tests share one module while the fixture gives each of them
// a fresh, initialized instance. Audio tests must call Start before they process; text, bus and
// state tests can work without it. Angles go in through the controller or as automation points,
// and samples come back through ProcessBlock. Expected samples come from reference, mostly
// compared with exact float equality.
host::Module& Kelvo() {
  static auto m = host::Module::Load(ARVEXO_KELVO_BUNDLE_PATH);
  return *m;
}

// The rotation as the product defines it, computed independently in double precision.
void reference(double angleDegrees, float L, float R, float& outL, float& outR) {
  // The angle is narrowed to float before anything else, because most fractions of a degree have a
  // different value in float and the samples are compared exactly.
  float a = static_cast<float>(angleDegrees);
  // At 0 degrees theta is -pi/2, so the sine is -1 and both channels are negated. At 90 it is
  // -0.75 pi, where sine and cosine are both about -0.7071, and at 360 it is -1.5 pi, where the
  // sine is 1 and the input passes unchanged.
  double theta = (-static_cast<double>(a) / 360.0 - 0.5) * 3.141592653589793;
  // Sine and cosine are rounded to float and widened again, so only the products and their sum run
  // in double. Leaving out the rounding could change the last bit of a result and break the exact
  // comparisons.
  double s = static_cast<float>(std::sin(theta)), c = static_cast<float>(std::cos(theta));
  double l = std::isfinite(L) ? L : 0.0, r = std::isfinite(R) ? R : 0.0;
  outL = static_cast<float>(l * s - r * c);
  outR = static_cast<float>(l * c + r * s);
}

// Holds one instance per test. The three raw pointers come from inst and are never released here,
// so they may be used only while inst is alive.
class KelvoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto cid = host::FindClass(Kelvo(), "Kelvo Swivet");
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with the pointers
    // still null.
    ASSERT_TRUE(cid);
    inst = std::make_unique<host::Instance>(Kelvo(), *cid);
    comp = inst->component();
    proc = inst->processor();
    ctrl = inst->controller();
    ASSERT_EQ(comp->lpVtbl->initialize(comp, nullptr), vst3::kResultOk);
  }
  // Brings the instance to the processing state in the order setup, activate, start processing.
  // The block argument is the largest block a test may then send.
  void Start(int32_t block = 256) {
    vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, block, 48000};
    ASSERT_EQ(proc->lpVtbl->setupProcessing(proc, &setup), vst3::kResultOk);
    ASSERT_EQ(comp->lpVtbl->setActive(comp, 1), vst3::kResultOk);
    ASSERT_EQ(proc->lpVtbl->setProcessing(proc, 1), vst3::kResultOk);
  }
  // Uses EXPECT because the ASSERT macros need a function that returns void; after a failure the
  // caller gets whatever bytes were written.
  std::vector<uint8_t> SaveState() {
    host::HostStream s;
    EXPECT_EQ(comp->lpVtbl->getState(comp, s.stream()), vst3::kResultOk);
    return s.data;
  }
  // Hands the result code back unchecked, so that a test can also expect a refusal.
  vst3::tresult LoadState(std::vector<uint8_t> bytes) {
    host::HostStream s(std::move(bytes));
    return comp->lpVtbl->setState(comp, s.stream());
  }
  std::unique_ptr<host::Instance> inst;
  vst3::IComponent* comp = nullptr;
  vst3::IAudioProcessor* proc = nullptr;
  vst3::IEditController* ctrl = nullptr;
};

TEST_F(KelvoTest, FactoryAndClass) {
  auto d = Kelvo().Describe();
  EXPECT_EQ(d.vendor, "Quillfen");
  EXPECT_EQ(d.email, "");
  EXPECT_FALSE(d.url.empty());
  ASSERT_EQ(d.classes.size(), 1u);
  EXPECT_EQ(d.classes[0].name, "Kelvo Swivet");
  EXPECT_EQ(d.classes[0].category, "Audio Module Class");
}

TEST_F(KelvoTest, BusesLatencyAndInterfaces) {
  EXPECT_EQ(comp->lpVtbl->getBusCount(comp, vst3::kAudio, vst3::kInput), 1);
  EXPECT_EQ(comp->lpVtbl->getBusCount(comp, vst3::kAudio, vst3::kOutput), 1);
  EXPECT_EQ(comp->lpVtbl->getBusCount(comp, vst3::kEvent, vst3::kInput), 0);
  EXPECT_EQ(comp->lpVtbl->getBusCount(comp, vst3::kEvent, vst3::kOutput), 0);
  EXPECT_EQ(proc->lpVtbl->getLatencySamples(proc), 0u);
  EXPECT_EQ(proc->lpVtbl->getTailSamples(proc), 0u);
  void* obj = nullptr;
  EXPECT_EQ(comp->lpVtbl->queryInterface(comp, vst3::tuidPtr(vst3::IID_IUnitInfo), &obj),
            vst3::kNoInterface);
  EXPECT_EQ(comp->lpVtbl->queryInterface(comp, vst3::tuidPtr(vst3::IID_IMidiMapping), &obj),
            vst3::kNoInterface);
  auto params = inst->Parameters();
  ASSERT_EQ(params.size(), 1u);
  EXPECT_EQ(params[0].title, "Angle");
  EXPECT_EQ(params[0].units, "\xC2\xB0");
  EXPECT_EQ(params[0].flags, 1);
  // Zero steps means a continuous parameter, so angles between whole degrees are allowed.
  EXPECT_EQ(params[0].stepCount, 0);
}

TEST_F(KelvoTest, AngleTexts) {
  EXPECT_EQ(inst->ParamText(0, 0.25), "90");
  EXPECT_EQ(inst->ParamText(0, 45.5 / 360), "45.5");
  // The nearest float to 33.333333 prints as 33.333332, so this pins the angle to single
  // precision.
  EXPECT_EQ(inst->ParamText(0, 33.333333 / 360), "33.333332");
  EXPECT_EQ(inst->ParamValueFromText(0, "180\xC2\xB0"), 0.5);
  // Blanks around the number and the unit are ignored, and 90 / 360 gives 0.25. Text without a
  // number yields no value instead of 0.
  EXPECT_EQ(inst->ParamValueFromText(0, "  90 \xC2\xB0  "), 0.25);
  EXPECT_EQ(inst->ParamValueFromText(0, "90"), 0.25);
  EXPECT_EQ(inst->ParamValueFromText(0, "abc"), std::nullopt);
}

TEST_F(KelvoTest, WorkedValuesAndReference) {
  Start();
  const double angles[] = {0, 45, 90, 180, 270, 359, 360};
  // A fixed seed keeps the random samples the same on each run.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(-1, 1);
  for (double a : angles) {
    ASSERT_EQ(ctrl->lpVtbl->setParamNormalized(ctrl, 0, a / 360), vst3::kResultOk);
    host::ProcessBlock b(64, {2}, {2});
    std::vector<float> L(64), R(64);
    for (int i = 0; i < 64; ++i) {
      // Samples 0 and 1 are the unit inputs (1, 0) and (0, 1), so their outputs show the matrix
      // itself: sine and cosine for the first, negated cosine and sine for the second. The rest is
      // noise.
      L[i] = i == 0 ? 1.f : i == 1 ? 0.f : dist(rng);
      R[i] = i == 0 ? 0.f : i == 1 ? 1.f : dist(rng);
    }
    b.in.Samples(0, 0) = L;
    b.in.Samples(0, 1) = R;
    ASSERT_EQ(b.Process(proc), vst3::kResultOk);
    for (int i = 0; i < 64; ++i) {
      float wl, wr;
      reference(a, L[i], R[i], wl, wr);
      // Sample 0 must already match the new angle exactly, so a ramp from the previous angle would
      // fail here.
      ASSERT_EQ(b.out.Samples(0, 0)[i], wl) << "angle " << a << " sample " << i;
      ASSERT_EQ(b.out.Samples(0, 1)[i], wr) << "angle " << a << " sample " << i;
    }
    // The worked values, up to the cross term of the rounded sine and cosine.
    const float* ol = b.out.Channel(0, 0);
    const float* orr = b.out.Channel(0, 1);
    if (a == 0) {
      // The cosine of -pi/2 comes out near 6e-17 instead of 0, which is why the right angles need
      // a tolerance while 90 and 270 compare exactly.
      EXPECT_NEAR(ol[0], -1, 1e-7);
      EXPECT_NEAR(orr[0], 0, 1e-7);
      EXPECT_NEAR(ol[1], 0, 1e-7);
      EXPECT_NEAR(orr[1], -1, 1e-7);
    } else if (a == 90) {
      EXPECT_EQ(ol[0], -0.70710677f);
      EXPECT_EQ(orr[0], -0.70710677f);
      EXPECT_EQ(ol[1], 0.70710677f);
      EXPECT_EQ(orr[1], -0.70710677f);
    } else if (a == 180) {
      EXPECT_NEAR(ol[0], 0, 1e-7);
      EXPECT_NEAR(orr[0], -1, 1e-7);
      EXPECT_NEAR(ol[1], 1, 1e-7);
    } else if (a == 270) {
      EXPECT_EQ(ol[0], 0.70710677f);
      EXPECT_EQ(orr[0], -0.70710677f);
    } else if (a == 360) {
      EXPECT_NEAR(ol[0], 1, 1e-7);
      EXPECT_NEAR(orr[1], 1, 1e-7);
    }
  }
}

TEST_F(KelvoTest, NonFiniteInputsCountAsZero) {
  Start();
  ASSERT_EQ(ctrl->lpVtbl->setParamNormalized(ctrl, 0, 0.25), vst3::kResultOk);
  host::ProcessBlock b(4, {2}, {2});
  const float nan = std::numeric_limits<float>::quiet_NaN(),
              inf = std::numeric_limits<float>::infinity();
  // Samples 0 and 1 have one bad channel each, and the good one must still be rotated. Samples 2
  // and 3 have nothing finite but a 0.
  b.in.Samples(0, 0) = {nan, 1, -inf, nan};
  b.in.Samples(0, 1) = {1, inf, 0, -nan};
  ASSERT_EQ(b.Process(proc), vst3::kResultOk);
  float wl, wr;
  reference(90, 0, 1, wl, wr);
  EXPECT_EQ(b.out.Samples(0, 0)[0], wl);
  EXPECT_EQ(b.out.Samples(0, 1)[0], wr);
  reference(90, 1, 0, wl, wr);
  EXPECT_EQ(b.out.Samples(0, 0)[1], wl);
  for (int i = 2; i < 4; ++i) {
    // With sine and cosine both negative the right sum can be a negative zero, which still
    // compares equal to 0.
    EXPECT_EQ(b.out.Samples(0, 0)[i], 0.f);
    EXPECT_EQ(b.out.Samples(0, 1)[i], 0.f);
  }
}

TEST_F(KelvoTest, NonStereoLayoutsGiveSilence) {
  Start();
  // A host bus whose channel count differs from the plug-in's is not mapped, so with a mono
  // or three-channel input the rotator sees no stereo input and writes silence.
  for (auto layout : {std::pair<int32_t, int32_t>{1, 2}, {3, 2}}) {
    host::ProcessBlock b(16, {layout.first}, {layout.second});
    b.in.Fill(0.5f);
    // The output starts at 0.25, so a processor that merely leaves the buffers alone fails; the
    // zeros have to be written.
    b.out.Fill(0.25f);
    ASSERT_EQ(b.Process(proc), vst3::kResultOk);
    for (auto& ch : b.out.samples[0]) {
      for (float v : ch) ASSERT_EQ(v, 0.f) << layout.first << "x" << layout.second;
    }
  }
  // The same with the input bus switched off.
  ASSERT_EQ(comp->lpVtbl->activateBus(comp, vst3::kAudio, vst3::kInput, 0, 0), vst3::kResultOk);
  host::ProcessBlock b(16, {2}, {2});
  b.in.Fill(0.5f);
  b.out.Fill(0.25f);
  ASSERT_EQ(b.Process(proc), vst3::kResultOk);
  for (auto& ch : b.out.samples[0]) {
    for (float v : ch) ASSERT_EQ(v, 0.f);
  }
}

TEST_F(KelvoTest, InPlaceBuffers) {
  Start();
  ASSERT_EQ(ctrl->lpVtbl->setParamNormalized(ctrl, 0, 0.25), vst3::kResultOk);
  host::ProcessBlock b(8, {2}, {2});
  // L and R keep the original input, since the processing below overwrites the buffers in b.in.
  std::vector<float> L = {1, 2, 3, 4, 5, 6, 7, 8}, R = {8, 7, 6, 5, 4, 3, 2, 1};
  b.in.Samples(0, 0) = L;
  b.in.Samples(0, 1) = R;
  vst3::ProcessData* d = b.Data();
  d->outputs = d->inputs;  // the host hands the same buffers for both directions
  // Both input samples must be read before either output is written. If the left result were
  // stored first, the right one would be computed from it.
  ASSERT_EQ(proc->lpVtbl->process(proc, d), vst3::kResultOk);
  for (size_t i = 0; i < 8; ++i) {
    float wl, wr;
    reference(90, L[i], R[i], wl, wr);
    EXPECT_EQ(b.in.Samples(0, 0)[i], wl);
    EXPECT_EQ(b.in.Samples(0, 1)[i], wr);
  }
}

TEST_F(KelvoTest, StateChunkAndTheEditedFlag) {
  Start();
  std::vector<uint8_t> fresh = SaveState();
  // The chunk ends in four tag characters and one flag byte, so the iterator arithmetic below
  // needs at least five bytes.
  ASSERT_GE(fresh.size(), 5u);
  EXPECT_EQ(std::string(fresh.end() - 5, fresh.end() - 1), "KSW1");
  EXPECT_EQ(fresh.back(), 1) << "a fresh instance saves edited = 1";

  // "KSW1" + 0 silences the output until the angle is changed by the host.
  std::vector<uint8_t> silent = fresh;
  silent.back() = 0;
  ASSERT_EQ(LoadState(silent), vst3::kResultOk);
  host::ProcessBlock b(16, {2}, {2});
  b.in.Samples(0, 0).assign(16, 0.5f);  // a tone on the left only
  ASSERT_EQ(b.Process(proc), vst3::kResultOk);
  for (float v : b.out.Samples(0, 0)) ASSERT_EQ(v, 0.f);
  for (float v : b.out.Samples(0, 1)) ASSERT_EQ(v, 0.f);
  EXPECT_EQ(SaveState().back(), 0);
  // Setting the angle also turns the flag back to 1. At 90 degrees the left output is 0.5 *
  // -0.7071, about -0.354.
  ASSERT_EQ(ctrl->lpVtbl->setParamNormalized(ctrl, 0, 0.25), vst3::kResultOk);
  ASSERT_EQ(b.Process(proc), vst3::kResultOk);
  EXPECT_NE(b.out.Samples(0, 0)[0], 0.f);

  // A bad flag fails and changes nothing.
  std::vector<uint8_t> bad = fresh;
  bad.back() = 2;
  EXPECT_EQ(LoadState(bad), vst3::kResultFalse);
  EXPECT_EQ(SaveState().back(), 1);
}

TEST_F(KelvoTest, FullStateRoundTripsByteForByte) {
  // 0.3125 is 5/16 and 112.5 degrees, both exact in binary, so the value can be compared for
  // equality after the round trip.
  ASSERT_EQ(ctrl->lpVtbl->setParamNormalized(ctrl, 0, 0.3125), vst3::kResultOk);
  std::vector<uint8_t> first = SaveState();
  auto cid = host::FindClass(Kelvo(), "Kelvo Swivet");
  host::Instance other(Kelvo(), *cid);
  auto* oc = other.component();
  ASSERT_EQ(oc->lpVtbl->initialize(oc, nullptr), vst3::kResultOk);
  host::HostStream in(first);
  ASSERT_EQ(oc->lpVtbl->setState(oc, in.stream()), vst3::kResultOk);
  host::HostStream again;
  ASSERT_EQ(oc->lpVtbl->getState(oc, again.stream()), vst3::kResultOk);
  EXPECT_EQ(again.data, first);
  EXPECT_EQ(other.controller()->lpVtbl->getParamNormalized(other.controller(), 0), 0.3125);
}

TEST_F(KelvoTest, AnAbsurdBlockSizeIsRefusedAndChangesNothing) {
  Start(512);
  // 1 << 21 is refused here and 1 << 20 is accepted at the end, so the limit lies between them.
  for (int32_t huge : {0x7FFFFFFF, 1 << 21}) {
    vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, huge, 96000};
    EXPECT_EQ(proc->lpVtbl->setupProcessing(proc, &setup), vst3::kResultFalse) << huge;
  }
  ASSERT_EQ(ctrl->lpVtbl->setParamNormalized(ctrl, 0, 0.25), vst3::kResultOk);
  // A full block of 512 must still work, which shows that the earlier setup survived the refusals.
  host::ProcessBlock b(512, {2}, {2});
  b.in.Fill(0.5f);
  ASSERT_EQ(b.Process(proc), vst3::kResultOk);
  float wl, wr;
  reference(90, 0.5f, 0.5f, wl, wr);
  EXPECT_EQ(b.out.Samples(0, 0)[511], wl);
  EXPECT_EQ(b.out.Samples(0, 1)[511], wr);
  vst3::ProcessSetup largest{vst3::kOffline, vst3::kSample32, 1 << 20, 48000};
  EXPECT_EQ(proc->lpVtbl->setupProcessing(proc, &largest), vst3::kResultOk);
}

TEST_F(KelvoTest, AutomationInsideABlockTakesEffectAtItsOffset) {
  Start();
  host::ProcessBlock b(32, {2}, {2});
  b.in.Fill(0.5f);
  // Before the point the default angle 0 gives -0.5 on both channels. From sample 10 the left
  // output becomes 0.5 and the right stays at -0.5.
  b.changes.AddPoint(0, 10, 0.5);  // 180 degrees from sample 10
  ASSERT_EQ(b.Process(proc), vst3::kResultOk);
  for (int i = 0; i < 32; ++i) {
    float wl, wr;
    reference(i < 10 ? 0 : 180, 0.5f, 0.5f, wl, wr);
    ASSERT_EQ(b.out.Samples(0, 0)[i], wl) << i;
    ASSERT_EQ(b.out.Samples(0, 1)[i], wr) << i;
  }
}

}  // namespace
}  // namespace arvexo::itest
