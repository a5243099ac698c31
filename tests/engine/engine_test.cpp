// The engine driven without any plug-in format: a BlockIO of the test's own feeds buffers,
// changes and events, and takes the output notes.
#include <gtest/gtest.h>

#include <vector>

#include "arvexo/engine/instance.h"
#include "arvexo/framework/param/builder.h"
#include "arvexo/framework/plugin/base_processor.h"
#include "arvexo/framework/process/setup.h"

namespace arvexo::engine {
namespace {

constexpr uint32_t kGain = 7;

// Writes input × gain, records each ProcessAudio's length and sends a note back for every
// note it receives, one semitone up.
class GainProcessor final : public framework::BaseProcessor {
 public:
  GainProcessor() : BaseProcessor(stereoWithNotes()) {
    (void)Parameters().Add(param::New(kGain, "Gain").Range(0, 1).Default(1).Build());
  }
  void ProcessAudio(process::Context& ctx) override {
    lengths.push_back(ctx.NumSamples());
    const double g = Parameters().Get(kGain)->GetNormalized();
    for (size_t c = 0; c < ctx.Output.size(); ++c) {
      for (int64_t i = 0; i < ctx.NumSamples(); ++i) {
        ctx.Output[c][static_cast<size_t>(i)] =
            static_cast<float>(ctx.Input[c][static_cast<size_t>(i)] * g);
      }
    }
    ctx.ForEachInputEvent([&](const midi::Event& e) {
      ctx.AddOutputEvent(
          midi::NewNoteOn(e.Channel, static_cast<uint8_t>(e.Note() + 1), e.Velocity())
              .ShiftOffset(e.Offset));
    });
  }
  std::vector<int64_t> lengths;

 private:
  static bus::Configuration stereoWithNotes() {
    bus::Configuration c = bus::Stereo();
    c.AddEventBus(bus::Input, "Notes In");
    c.AddEventBus(bus::Output, "Notes Out");
    return c;
  }
};

struct SentNote {
  int32_t offset;
  uint8_t pitch;
  bool operator==(const SentNote&) const = default;
};

// Two channels in and out; changes and notes as the test lists them.
class TestBlock final : public BlockIO {
 public:
  explicit TestBlock(int32_t n)
      : n_(n), in_(2, std::vector<float>(n, 1.0f)), out_(2, std::vector<float>(n, 9.0f)) {
    for (int c = 0; c < 2; ++c) {
      inPtr_[c] = in_[c].data();
      outPtr_[c] = out_[c].data();
    }
  }
  int32_t NumSamples() const noexcept override { return n_; }
  bool Is32Bit() const noexcept override { return true; }
  int32_t NumInputBuses() const noexcept override { return 1; }
  int32_t NumOutputBuses() const noexcept override { return 1; }
  HostBus InputBus(int32_t) const noexcept override { return {2, inPtr_}; }
  HostBus OutputBus(int32_t) const noexcept override { return {2, outPtr_}; }
  void ReadTransport(process::TransportInfo& t) const noexcept override {
    t = process::TransportInfo{};
    t.IsPlaying = true;
  }
  void ReadChanges(ChangeSink& sink) noexcept override {
    for (const auto& c : changes)
      sink.Add(c.ParamID, c.Value, static_cast<int32_t>(c.SampleOffset));
  }
  void ReadEvents(EventSink& sink) override {
    for (const auto& e : events) sink.Add(e);
  }
  bool CanSendNotes() const noexcept override { return true; }
  void SendNote(int32_t offset, uint8_t, uint8_t pitch, uint8_t, bool) noexcept override {
    sent.push_back({offset, pitch});
  }
  void SilenceOutputs() noexcept override {
    for (auto& ch : out_) std::fill(ch.begin(), ch.end(), 0.0f);
  }
  const std::vector<float>& Out(int c) const { return out_[c]; }

  std::vector<process::ParameterChange> changes;
  std::vector<midi::Event> events;
  std::vector<SentNote> sent;

 private:
  int32_t n_;
  std::vector<std::vector<float>> in_, out_;
  float* inPtr_[2];
  float* outPtr_[2];
};

struct EngineFixture : ::testing::Test {
  GainProcessor* p = nullptr;
  std::unique_ptr<Instance> instance;
  void SetUp() override {
    auto proc = std::make_unique<GainProcessor>();
    p = proc.get();
    instance = NewInstance(std::move(proc));
    process::ProcessSetup s;
    s.MaxSamplesPerBlock = 64;
    s.SampleRate = 48000;
    ASSERT_FALSE(instance->SetupProcessing(s));
    ASSERT_FALSE(instance->SetActive(true));
  }
};

TEST_F(EngineFixture, SilenceUntilProcessingIsSwitchedOn) {
  TestBlock b(16);
  ASSERT_FALSE(instance->Process(b));
  EXPECT_TRUE(p->lengths.empty());
  EXPECT_EQ(b.Out(0), std::vector<float>(16, 0.0f));
  EXPECT_EQ(b.Out(1), std::vector<float>(16, 0.0f));
}

TEST_F(EngineFixture, ChangesSplitTheBlockAtTheirOffsets) {
  ASSERT_FALSE(instance->SetProcessing(true));
  TestBlock b(16);
  b.changes = {{kGain, 0.25, 10}, {kGain, 0.5, 4}};  // out of order: the engine sorts
  ASSERT_FALSE(instance->Process(b));
  EXPECT_EQ(p->lengths, (std::vector<int64_t>{4, 6, 6}));
  std::vector<float> want(16, 1.0f);
  for (int i = 4; i < 10; ++i) want[i] = 0.5f;
  for (int i = 10; i < 16; ++i) want[i] = 0.25f;
  EXPECT_EQ(b.Out(0), want);
  EXPECT_EQ(b.Out(1), want);
}

TEST_F(EngineFixture, NotesKeepTheirBlockOffsetsAcrossChunks) {
  ASSERT_FALSE(instance->SetProcessing(true));
  TestBlock b(16);
  b.changes = {{kGain, 0.5, 8}};
  b.events = {midi::NewNoteOn(0, 60, 100).ShiftOffset(3),
              midi::NewNoteOn(0, 64, 100).ShiftOffset(12)};
  ASSERT_FALSE(instance->Process(b));
  EXPECT_EQ(b.sent, (std::vector<SentNote>{{3, 61}, {12, 65}}));
}

TEST_F(EngineFixture, OtherSampleSizesAreRefused) {
  class WideBlock final : public BlockIO {
   public:
    int32_t NumSamples() const noexcept override { return 8; }
    bool Is32Bit() const noexcept override { return false; }
    int32_t NumInputBuses() const noexcept override { return 0; }
    int32_t NumOutputBuses() const noexcept override { return 0; }
    HostBus InputBus(int32_t) const noexcept override { return {}; }
    HostBus OutputBus(int32_t) const noexcept override { return {}; }
    void ReadTransport(process::TransportInfo&) const noexcept override {}
    void ReadChanges(ChangeSink&) noexcept override {}
    void ReadEvents(EventSink&) override {}
    bool CanSendNotes() const noexcept override { return false; }
    void SendNote(int32_t, uint8_t, uint8_t, uint8_t, bool) noexcept override {}
    void SilenceOutputs() noexcept override {}
  } wide;
  ASSERT_FALSE(instance->SetProcessing(true));
  EXPECT_EQ(instance->Process(wide).Message(),
            "process: host requested an unsupported sample size");
  EXPECT_TRUE(p->lengths.empty());
}

}  // namespace
}  // namespace arvexo::engine
