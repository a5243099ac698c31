// The same Kelvo-Swivet built twice: through the CLAP file and through the VST 3 bundle,
// the same input, angle automation and state give the same samples and the same bytes.
#include "fixture.h"

// The VST 3 host library.
#include "instance.h"
#include "module.h"
#include "process_data.h"
#include "streams.h"

namespace arvexo::claptest {
namespace {

// Owns one VST 3 instance. comp, proc and ctrl are raw pointers taken from inst and are used only
// while it lives. The destructor body runs before the members are destroyed, so terminate is
// called while inst still holds the component.
struct Vst3Kelvo {
  Vst3Kelvo() {
    // Loaded on the first construction and never unloaded, so the instances v and other in the
    // test share one module.
    static auto* module = host::Module::Load(ARVEXO_KELVO_BUNDLE_PATH).release();
    auto cid = host::FindClass(*module, "Kelvo Swivet");
    EXPECT_TRUE(cid);
    inst = std::make_unique<host::Instance>(*module, *cid);
    comp = inst->component();
    proc = inst->processor();
    ctrl = inst->controller();
    EXPECT_EQ(comp->lpVtbl->initialize(comp, nullptr), vst3::kResultOk);
  }
  // Undoes Start in reverse: processing off, then inactive, then terminate. An instance that was
  // never started, like other in the test, goes straight to terminate.
  ~Vst3Kelvo() {
    if (started) {
      proc->lpVtbl->setProcessing(proc, 0);
      comp->lpVtbl->setActive(comp, 0);
    }
    comp->lpVtbl->terminate(comp);
  }
  void Start(int32_t block) {
    vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, block, 48000};
    ASSERT_EQ(proc->lpVtbl->setupProcessing(proc, &setup), vst3::kResultOk);
    ASSERT_EQ(comp->lpVtbl->setActive(comp, 1), vst3::kResultOk);
    ASSERT_EQ(proc->lpVtbl->setProcessing(proc, 1), vst3::kResultOk);
    started = true;
  }
  // VST 3 automation carries normalized values, so the plug-in's own controller converts the
  // angle; over Kelvo's 0 to 360 range, 90 degrees becomes 0.25.
  double Normalized(double plain) {
    return ctrl->lpVtbl->plainParamToNormalized(ctrl, kAngle, plain);
  }
  std::vector<uint8_t> State() {
    host::HostStream s;
    EXPECT_EQ(comp->lpVtbl->getState(comp, s.stream()), vst3::kResultOk);
    return s.data;
  }
  std::unique_ptr<host::Instance> inst;
  vst3::IComponent* comp = nullptr;
  vst3::IAudioProcessor* proc = nullptr;
  vst3::IEditController* ctrl = nullptr;
  bool started = false;
};

// One automation point: a sample offset within its block and a plain angle in degrees, which CLAP
// receives as it is and VST 3 receives normalized.
struct Change {
  int32_t offset;
  double angle;
};

// Blocks of noise with a changing angle: none in some blocks, one, several, at the edges.
std::vector<std::vector<Change>> Automation(int blocks, int32_t n) {
  // The fixed seed gives the same angles on every run, so a mismatch can be reproduced.
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> angle(0, 360);
  std::vector<std::vector<Change>> out(static_cast<size_t>(blocks));
  for (int b = 0; b < blocks; ++b) {
    // With n = 256, block 0 has no change, block 1 has one at offset 0, block 2 has sixteen at 0,
    // 16 ... 240, and block 3 has those sixteen plus one on the last sample, 255. The pattern then
    // repeats.
    const int count = b % 4 == 0 ? 0 : b % 4 == 1 ? 1 : 16;
    for (int i = 0; i < count; ++i) out[b].push_back({i * n / std::max(count, 1), angle(rng)});
    if (b % 4 == 3) out[b].push_back({n - 1, angle(rng)});
  }
  return out;
}

TEST(ClapCrossFormat, SameSamplesAndStateAsTheVst3Bundle) {
  constexpr int32_t n = 256;
  constexpr int blocks = 24;
  const auto automation = Automation(blocks, n);

  Vst3Kelvo v;
  v.Start(n);
  host::ProcessBlock vblock(n, {2}, {2});
  Running c(Kelvo(), kKelvoID);
  ASSERT_TRUE(c.Start(48000, 1, n));
  ProcessCall ccall(n, {2}, {2});

  for (int b = 0; b < blocks; ++b) {
    SCOPED_TRACE(b);
    FillNoise(ccall.in, 100 + b);
    vblock.NextBlock();
    for (size_t ch = 0; ch < 2; ++ch) vblock.in.Samples(0, ch) = ccall.in.samples[0][ch];
    ccall.inEvents.Clear();
    for (const Change& ch : automation[b]) {
      vblock.changes.AddPoint(kAngle, ch.offset, v.Normalized(ch.angle));
      ccall.inEvents.ParamValue(static_cast<uint32_t>(ch.offset), kAngle, ch.angle);
    }
    ASSERT_EQ(vblock.Process(v.proc), vst3::kResultOk);
    ccall.steadyTime = int64_t{b} * n;
    ASSERT_EQ(c.plugin.Process(ccall.Record(n)), CLAP_PROCESS_CONTINUE);
    for (size_t ch = 0; ch < 2; ++ch) {
      ASSERT_EQ(ccall.out.samples[0][ch], vblock.out.Samples(0, ch)) << "channel " << ch;
    }
  }
  // back() needs a non-empty list: block 23 has 23 % 4 = 3 and so ends with the change at offset
  // 255.
  const double last = automation[blocks - 1].back().angle;
  EXPECT_EQ(c.plugin.Value(kAngle), last);
  auto clapState = c.plugin.SaveState(17);
  ASSERT_TRUE(clapState);
  EXPECT_EQ(*clapState, v.State());

  // Each format loads the other's state.
  Running fresh(Kelvo(), kKelvoID);
  ASSERT_TRUE(fresh.plugin.LoadState(v.State(), 5));
  EXPECT_EQ(fresh.plugin.Value(kAngle), last);
  // This instance is initialized but never started, so the CLAP state is loaded into an inactive
  // component.
  Vst3Kelvo other;
  host::HostStream s(*clapState);
  ASSERT_EQ(other.comp->lpVtbl->setState(other.comp, s.stream()), vst3::kResultOk);
  EXPECT_EQ(other.State(), *clapState);
}

}  // namespace
}  // namespace arvexo::claptest
