// The gain's parameters and DSP, driven the way the framework drives them: a process context
// with the host's channel buffers, the sample rate and the block length.
#include "gain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace example::gain {
namespace {

using namespace arvexo;

constexpr double kRate = 48000;
constexpr int32_t kBlock = 512;

double factor(double db) { return std::pow(10.0, db / 20.0); }

// A processor set up for kRate and a stereo block of kBlock samples.
struct Block {
  GainProcessor proc;
  std::unique_ptr<process::Context> ctx = process::NewContext(kBlock, proc.GetParameters());
  std::vector<std::vector<float>> in{2, std::vector<float>(kBlock)},
      out{2, std::vector<float>(kBlock, 7.0f)};
  std::vector<process::Channel> inViews, outViews;

  Block() {
    EXPECT_FALSE(proc.Initialize(kRate, kBlock));
    for (auto& ch : in) inViews.emplace_back(ch);
    for (auto& ch : out) outViews.emplace_back(ch);
    ctx->SampleRate = kRate;
    ctx->Input = inViews;
    ctx->Output = outViews;
    ctx->SetNumSamples(kBlock);
  }
  void fill(float v) {
    for (auto& ch : in) std::fill(ch.begin(), ch.end(), v);
  }
  void run() { proc.ProcessAudio(*ctx); }
};

TEST(GainText, ParsesDecibelTexts) {
  GainProcessor proc;
  const struct {
    const char* text;
    double db;
  } cases[] = {{"-6 dB", -6},         {"-6dB", -6},     {"-6", -6},
               {" -12.5 db ", -12.5}, {"+3.5 DB", 3.5}, {"0", 0}};
  for (const auto& c : cases) {
    auto res = proc.Gain().ParseValue(c.text);
    ASSERT_FALSE(res.err) << c.text << ": " << res.err.Message();
    EXPECT_NEAR(proc.Gain().Denormalize(res.value), c.db, 1e-9) << c.text;
  }
  for (const char* bad : {"", "dB", "loud", "-6 dBFS", "six dB"}) {
    EXPECT_TRUE(proc.Gain().ParseValue(bad).err) << '"' << bad << '"';
  }
}

TEST(GainText, FormatsWithUnitAndReadsItsOwnText) {
  GainProcessor proc;
  const double norm = proc.Gain().Normalize(-6);
  EXPECT_EQ(proc.Gain().FormatValue(norm), "-6.0 dB");
  // Just below zero rounds to "0.0 dB", never "-0.0 dB" (which would read back as another value's
  // text).
  EXPECT_EQ(FormatGain(-0.01), "0.0 dB");
  auto back = proc.Gain().ParseValue(proc.Gain().FormatValue(norm));
  ASSERT_FALSE(back.err);
  EXPECT_NEAR(back.value, norm, 1e-12);
}

TEST(GainParameters, BypassIsFlaggedAndTheGainAutomates) {
  GainProcessor proc;
  EXPECT_NE(proc.Bypass().Flags() & param::kIsBypass, 0u);
  // Nothing but automation besides the bypass flag: hosts (and arvexo-host validate) refuse more.
  EXPECT_EQ(proc.Bypass().Flags(), param::kIsBypass | param::kCanAutomate);
  EXPECT_EQ(proc.Bypass().StepCount(), 1);
  EXPECT_EQ(proc.Bypass().FormatValue(1), "On");
  auto on = proc.Bypass().ParseValue("on");
  ASSERT_FALSE(on.err);
  EXPECT_EQ(on.value, 1);
  EXPECT_NE(proc.Gain().Flags() & param::kCanAutomate, 0u);
  EXPECT_EQ(proc.Gain().Flags() & param::kIsBypass, 0u);
  EXPECT_DOUBLE_EQ(proc.Gain().GetPlain(), 0);
}

TEST(GainDSP, UnityAtZeroDecibels) {
  Block b;
  b.fill(0.25f);
  b.run();
  for (const auto& ch : b.out) {
    for (float s : ch) ASSERT_FLOAT_EQ(s, 0.25f);
  }
}

TEST(GainDSP, RampsPerSampleToTheNewGain) {
  Block b;
  b.fill(1.0f);
  b.proc.Gain().SetPlain(-6);
  const auto ramp = static_cast<size_t>(kRampSeconds * kRate);  // 960 samples, about two blocks
  std::vector<float> left;
  for (size_t done = 0; done < ramp + kBlock; done += kBlock) {
    b.run();
    left.insert(left.end(), b.out[0].begin(), b.out[0].end());
    EXPECT_EQ(b.out[0], b.out[1]);
  }
  // No jump: each sample moves a small step below the one before, and the ramp ends exactly
  // at -6 dB.
  EXPECT_LT(left.front(), 1.0f);
  EXPECT_GT(left.front(), 0.99f);
  for (size_t i = 1; i < ramp; ++i) {
    ASSERT_LT(left[i], left[i - 1]) << i;
    ASSERT_LT(left[i - 1] - left[i], 1e-3f) << i;
  }
  for (size_t i = ramp; i < left.size(); ++i) ASSERT_NEAR(left[i], factor(-6), 1e-6) << i;
}

TEST(GainDSP, SilenceWhenTheInputBusIsOff) {
  // A switched-off input bus maps no channels: the outputs must not keep the host's garbage.
  Block b;
  b.ctx->Input = {};
  b.run();
  for (const auto& ch : b.out) {
    for (float s : ch) ASSERT_EQ(s, 0.0f);
  }
  // The same while bypassed.
  Block c;
  c.proc.Bypass().SetPlain(1);
  c.ctx->Input = {};
  c.run();
  for (const auto& ch : c.out) {
    for (float s : ch) ASSERT_EQ(s, 0.0f);
  }
}

TEST(GainDSP, BypassPassesTheInputUnchanged) {
  Block b;
  b.proc.Gain().SetPlain(-20);
  b.proc.Bypass().SetPlain(1);
  for (int i = 0; i < kBlock; ++i) b.in[0][i] = b.in[1][i] = static_cast<float>(i) / kBlock - 0.5f;
  b.run();
  EXPECT_EQ(b.out[0], b.in[0]);
  EXPECT_EQ(b.out[1], b.in[1]);
}

TEST(GainDSP, ProcessesInPlace) {
  // Hosts may hand the same buffer as input and output.
  Block b;
  b.proc.Gain().SetPlain(-6);
  b.proc.Gain().GetSmoother()->Reset(-6);
  b.fill(0.5f);
  b.ctx->Output = b.inViews;
  b.run();
  for (float s : b.in[0]) ASSERT_NEAR(s, 0.5 * factor(-6), 1e-6);
}

}  // namespace
}  // namespace example::gain
