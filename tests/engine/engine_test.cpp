// The engine driven without any plug-in format: a BlockIO of the test's own feeds buffers,
// changes and events, and takes the output notes.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "arvexo/engine/instance.h"
#include "arvexo/engine/instance_process.h"
#include "arvexo/framework/param/builder.h"
#include "arvexo/framework/plugin/base_processor.h"
#include "arvexo/framework/process/setup.h"

namespace arvexo::engine {
namespace {

constexpr uint32_t kGain = 7;

// Writes input × gain (0 without an input channel), records each ProcessAudio's length and sends a
// note back for every note it receives, one semitone up.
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
        const auto at = static_cast<size_t>(i);
        ctx.Output[c][at] = c < ctx.Input.size() ? static_cast<float>(ctx.Input[c][at] * g) : 0.0f;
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
    t.ProjectTimeSamples = 1000;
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

// Sets an instance up for blocks of up to 64 samples at 48 kHz, active and processing.
void SwitchOn(Instance& instance) {
  process::ProcessSetup s;
  s.MaxSamplesPerBlock = 64;
  s.SampleRate = 48000;
  ASSERT_FALSE(instance.SetupProcessing(s));
  ASSERT_FALSE(instance.SetActive(true));
  ASSERT_FALSE(instance.SetProcessing(true));
}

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

// Buffers the test owns and passes as the host would: a table of channel pointers per
// direction, each of which the test may replace, null or drop between blocks.
class HostBuffers final : public BlockIO {
 public:
  static constexpr int32_t kRoom = 64;
  HostBuffers() {
    for (auto& set : sets_) {
      for (auto& ch : set) ch.assign(kRoom, 0.0f);
    }
  }
  // Input and output channels from buffer set `set` (each set holds two in, two out).
  void Use(int set) {
    for (int c = 0; c < 2; ++c) {
      in[c] = sets_[set][c].data();
      out[c] = sets_[set][2 + c].data();
    }
  }
  float* Buffer(int set, int index) { return sets_[set][index].data(); }

  int32_t NumSamples() const noexcept override { return n; }
  bool Is32Bit() const noexcept override { return true; }
  int32_t NumInputBuses() const noexcept override { return 1; }
  int32_t NumOutputBuses() const noexcept override { return outputBuses; }
  HostBus InputBus(int32_t) const noexcept override { return {inChannels, in.data()}; }
  HostBus OutputBus(int32_t i) const noexcept override {
    return i < outputBuses ? HostBus{2, out.data()} : HostBus{};
  }
  void ReadTransport(process::TransportInfo& t) const noexcept override {
    t = process::TransportInfo{};
  }
  void ReadChanges(ChangeSink& sink) noexcept override {
    for (const auto& c : changes)
      sink.Add(c.ParamID, c.Value, static_cast<int32_t>(c.SampleOffset));
  }
  void ReadEvents(EventSink&) override {}
  bool CanSendNotes() const noexcept override { return false; }
  void SendNote(int32_t, uint8_t, uint8_t, uint8_t, bool) noexcept override {}
  void SilenceOutputs() noexcept override {}

  int32_t n = 16;
  int32_t inChannels = 2;
  int32_t outputBuses = 1;
  std::array<float*, 2> in{};
  std::array<float*, 2> out{};
  std::vector<process::ParameterChange> changes;

 private:
  std::array<std::array<std::vector<float>, 4>, 2> sets_;
};

// A block that keeps the last block's buffer layout may skip mapping it again; these
// blocks change one part of the layout at a time (or nothing), and each must be processed
// exactly as if it were the first: every output channel the block passes holds input ×
// gain over the block's length, and nothing else is written. Both ways into the engine run
// the same steps: through the BlockIO interface and on the block's own type.
TEST(EngineLayout, EveryBlockMapsTheBuffersItPasses) {
  struct Step {
    std::string what;
    int set;         // buffer set of the block
    int32_t n;       // block length
    bool outActive;  // the output bus's activation
    int32_t inChannels;
    bool nullOut1;  // output channel 1's pointer is null (the bus is left out)
    int32_t outputBuses;
    std::vector<process::ParameterChange> changes;
    // Expected: whether the outputs are written, and the lengths ProcessAudio sees.
    bool written;
    std::vector<int64_t> lengths;
  };
  const std::vector<Step> steps = {
      {"first block", 0, 16, true, 2, false, 1, {}, true, {16}},
      {"same layout", 0, 16, true, 2, false, 1, {}, true, {16}},
      {"other buffers", 1, 16, true, 2, false, 1, {}, true, {16}},
      {"back to the first buffers", 0, 16, true, 2, false, 1, {}, true, {16}},
      {"shorter block", 0, 8, true, 2, false, 1, {}, true, {8}},
      {"changes after blocks without", 0, 8, true, 2, false, 1, {{kGain, 0.5, 4}}, true, {4, 4}},
      {"no changes again", 0, 8, true, 2, false, 1, {}, true, {8}},
      {"longer block", 0, 32, true, 2, false, 1, {}, true, {32}},
      {"output bus switched off", 0, 32, false, 2, false, 1, {}, false, {32}},
      {"output bus switched on", 0, 32, true, 2, false, 1, {}, true, {32}},
      {"null output channel", 0, 32, true, 2, true, 1, {}, false, {32}},
      {"output channel back", 0, 32, true, 2, false, 1, {}, true, {32}},
      {"input with one channel", 0, 32, true, 1, false, 1, {}, true, {32}},
      {"no output bus passed", 0, 32, true, 2, false, 0, {}, false, {32}},
      {"output bus passed again", 0, 32, true, 2, false, 1, {{kGain, 0.25, 0}}, true, {32}},
  };

  for (const bool typed : {false, true}) {
    SCOPED_TRACE(typed ? "on the block's own type" : "through the interface");
    auto proc = std::make_unique<GainProcessor>();
    GainProcessor* p = proc.get();
    auto instance = NewInstance(std::move(proc));
    ASSERT_NO_FATAL_FAILURE(SwitchOn(*instance));
    HostBuffers host;
    double gain = 1.0;
    for (size_t k = 0; k < steps.size(); ++k) {
      const Step& st = steps[k];
      SCOPED_TRACE(st.what);
      ASSERT_FALSE(instance->ActivateBus(bus::Audio, bus::Output, 0, st.outActive));
      host.Use(st.set);
      host.n = st.n;
      host.inChannels = st.inChannels;
      host.outputBuses = st.outputBuses;
      if (st.nullOut1) host.out[1] = nullptr;
      host.changes = st.changes;
      // Fresh input for every block, and a sentinel in every output buffer of both sets.
      for (int set = 0; set < 2; ++set) {
        for (int c = 0; c < 2; ++c) {
          std::fill_n(host.Buffer(set, c), HostBuffers::kRoom, static_cast<float>(k + 1 + c));
          std::fill_n(host.Buffer(set, 2 + c), HostBuffers::kRoom, -1.0f);
        }
      }
      p->lengths.clear();
      ASSERT_FALSE(typed ? instance->ProcessWith(host) : instance->Process(host));
      EXPECT_EQ(p->lengths, st.lengths);

      // Gain over the block: the value before the first change, then each change's.
      std::vector<double> gainAt(static_cast<size_t>(st.n), gain);
      for (const auto& ch : st.changes) {
        for (int64_t i = ch.SampleOffset; i < st.n; ++i) gainAt[static_cast<size_t>(i)] = ch.Value;
        gain = ch.Value;
      }
      // An input bus of the wrong width is left out: the outputs then get silence.
      const bool withInput = st.inChannels == 2;
      for (int set = 0; set < 2; ++set) {
        for (int c = 0; c < 2; ++c) {
          const float* out = host.Buffer(set, 2 + c);
          for (int32_t i = 0; i < HostBuffers::kRoom; ++i) {
            const bool inBlock = st.written && set == st.set && i < st.n;
            float want = -1.0f;
            if (inBlock && withInput)
              want = static_cast<float>((k + 1 + c) * gainAt[static_cast<size_t>(i)]);
            else if (inBlock)
              want = 0.0f;
            ASSERT_EQ(out[i], want) << "set " << set << " channel " << c << " sample " << i;
          }
        }
      }
    }
  }
}

// What a processor reads of the transport follows what it asks for: the host's transport
// advanced to each chunk's start, the host's transport as it came, or nothing at all.
TEST(EngineTransport, TheProcessorSeesTheTransportItAsksFor) {
  class TransportProbe final : public framework::BaseProcessor, public framework::ScratchSpaceUser {
   public:
    explicit TransportProbe(process::ScratchRoom room) : BaseProcessor(bus::Stereo()), room_(room) {
      (void)Parameters().Add(param::New(kGain, "Gain").Range(0, 1).Default(1).Build());
    }
    process::ScratchRoom ScratchSpace() override { return room_; }
    void ProcessAudio(process::Context& ctx) override {
      seen.push_back({ctx.Transport.IsPlaying, ctx.Transport.ProjectTimeSamples});
    }
    struct Seen {
      bool playing;
      int64_t projectTime;
      bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;

   private:
    process::ScratchRoom room_;
  };
  using Seen = TransportProbe::Seen;
  struct Case {
    std::string what;
    bool transport, chunkTransport;
    std::vector<Seen> want;  // per chunk of a 16-sample block split at 4 and 10
  };
  const std::vector<Case> cases = {
      {"advanced per chunk", true, true, {{true, 1000}, {true, 1004}, {true, 1010}}},
      {"as the host gave it", true, false, {{true, 1000}, {true, 1000}, {true, 1000}}},
      {"not read", false, true, {{false, 0}, {false, 0}, {false, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto proc = std::make_unique<TransportProbe>(
        process::ScratchRoom{.Transport = c.transport, .ChunkTransport = c.chunkTransport});
    TransportProbe* p = proc.get();
    auto instance = NewInstance(std::move(proc));
    ASSERT_NO_FATAL_FAILURE(SwitchOn(*instance));
    TestBlock b(16);
    b.changes = {{kGain, 0.25, 10}, {kGain, 0.5, 4}};
    ASSERT_FALSE(instance->Process(b));
    EXPECT_EQ(p->seen, c.want);
    // A block without changes is one call with the block's own transport.
    p->seen.clear();
    b.changes.clear();
    ASSERT_FALSE(instance->Process(b));
    EXPECT_EQ(p->seen, std::vector<Seen>{c.want.front()});
  }
}

}  // namespace
}  // namespace arvexo::engine
