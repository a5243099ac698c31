// The component's processing operations below the ABI: their error texts, the context
// frames a set-up publishes and keeps, and what switching off clears.
#include "arvexo/formats/vst3/process_block.h"

#include <gtest/gtest.h>

#include <bit>

#include "arvexo/engine/instance.h"
#include "arvexo/framework/plugin/base_processor.h"
#include "arvexo/framework/process/setup.h"

namespace arvexo::vst3 {

using namespace arvexo::engine;
namespace {

// One shared object, so a test can tell an error passed on as it is (compared with ==) from one
// wrapped in further text (found with Is).
inline const Error errBoom = NewError("boom");

class TestProcessor final : public framework::BaseProcessor,
                            public framework::ProcessingStateProcessor,
                            public framework::OutputEventCapacityProvider {
 public:
  explicit TestProcessor(std::optional<bus::Configuration> c) : BaseProcessor(std::move(c)) {}
  Error Initialize(double rate, int32_t block) override {
    if (failInit) return errBoom;
    return BaseProcessor::Initialize(rate, block);
  }
  Error SetProcessing(bool) override { return failProcessing ? errBoom : Error(); }
  // Half the block size, so a test can follow the number: 1000 samples ask for 500 events, 100
  // samples for 50.
  int OutputEventCapacity(int32_t maxBlockSize) override { return maxBlockSize / 2; }
  void ProcessAudio(process::Context&) override { ++calls; }
  bool failInit = false, failProcessing = false;
  int calls = 0;
};

struct fixture {
  // Points into the processor that c owns, so it is valid only while c lives. It is taken before
  // the move, because proc is empty afterwards.
  TestProcessor* p;
  std::unique_ptr<Instance> c;
  explicit fixture(std::optional<bus::Configuration> cfg = std::nullopt) {
    auto proc = std::make_unique<TestProcessor>(std::move(cfg));
    p = proc.get();
    c = NewInstance(std::move(proc));
  }
};

process::ProcessSetup setup(int32_t maxBlock, double rate = 48000) {
  process::ProcessSetup s;
  s.MaxSamplesPerBlock = maxBlock;
  s.SampleRate = rate;
  return s;
}

TEST(ComponentProcess, ErrorTexts) {
  fixture f;
  EXPECT_EQ(Process(*f.c, nullptr).Message(), "process: nil process data");
  vst3::ProcessData d{};
  // Data that arrives while processing is off is accepted and dropped: the count of 1 further down
  // shows that neither this call nor the refused sample size reached ProcessAudio.
  EXPECT_FALSE(Process(*f.c, &d)) << "not processing: no error";
  ASSERT_FALSE(f.c->SetProcessing(true));
  d.symbolicSampleSize = 1;
  EXPECT_EQ(Process(*f.c, &d).Message(), "process: host requested an unsupported sample size");
  d.symbolicSampleSize = 0;
  EXPECT_FALSE(Process(*f.c, &d));
  EXPECT_EQ(f.p->calls, 1);

  f.p->failInit = true;
  Error err = f.c->SetupProcessing(setup(512));
  EXPECT_EQ(err.Message(), "setup processing: initialize processor: boom");
  EXPECT_TRUE(Is(err, errBoom));

  // The processor refuses the switch from on to off, so the flag must keep its old value, true.
  f.p->failProcessing = true;
  EXPECT_EQ(f.c->SetProcessing(false), errBoom) << "the processor's error, unchanged";
  EXPECT_TRUE(f.c->Processing().processing.load()) << "the switch stays";
}

TEST(ComponentProcess, FramesAreKeptUntilTheNextSetup) {
  fixture f;
  // A frame exists before the first set-up, with room for 8192 parameter changes but without
  // buses.
  ProcessFrame* first = f.c->Processing().current.load();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->ctx->ParameterChangeCapacity(), 8192u);
  EXPECT_FALSE(first->ctx->Buses);

  ASSERT_FALSE(f.c->SetupProcessing(setup(256)));
  ProcessFrame* second = f.c->Processing().current.load();
  EXPECT_NE(second, first);
  EXPECT_EQ(f.c->Processing().previous.get(), first) << "a call still holding it finishes safely";
  EXPECT_EQ(second->ctx->ParameterChangeCapacity(), 256u);
  ASSERT_TRUE(second->ctx->Buses);
  EXPECT_EQ(second->ctx->inputList().capacity(), 2u);
  EXPECT_EQ(second->chunk.output.capacity(), 2u);
  EXPECT_FALSE(second->noteOutputBus) << "the stereo set has no event output";

  // A maximum of 0 is no error: a new frame is still published, which moves second to previous,
  // but the block size keeps its last value, 256.
  ASSERT_FALSE(f.c->SetupProcessing(setup(0)));
  EXPECT_EQ(f.c->Processing().previous.get(), second);
  EXPECT_EQ(f.c->MaxBlockSize(), 256);

  // A failed set-up publishes nothing.
  f.p->failInit = true;
  ProcessFrame* third = f.c->Processing().current.load();
  EXPECT_TRUE(f.c->SetupProcessing(setup(64, 96000)));
  EXPECT_EQ(f.c->Processing().current.load(), third);
  // The failed set-up has already stored its rate and block size; just the frame is held back. The
  // rate is kept as the bit pattern of a double, hence the cast.
  EXPECT_EQ(std::bit_cast<double>(f.c->Processing().sampleRateBits.load()), 96000.0);
  EXPECT_EQ(f.c->MaxBlockSize(), 64);
}

TEST(ComponentProcess, NoteOutputCapacity) {
  bus::Configuration cfg = bus::Stereo();
  cfg.AddEventBus(bus::Output, "Notes");
  fixture f(cfg);
  ASSERT_FALSE(f.c->SetupProcessing(setup(1000)));
  ProcessFrame* fr = f.c->Processing().current.load();
  ASSERT_TRUE(fr->noteOutputBus);
  EXPECT_EQ(fr->noteOutputBus->Name, "Notes");
  EXPECT_GE(fr->outputEvents.capacity(), 500u);
  EXPECT_GE(fr->ctx->Events().outputQueue.Room(), 500u);
  // Half of 100 is 50, which the minimum raises to 128. The upper bound shows that the new frame
  // was sized afresh and did not inherit the 500 of the one before.
  ASSERT_FALSE(f.c->SetupProcessing(setup(100)));
  fr = f.c->Processing().current.load();
  EXPECT_GE(fr->outputEvents.capacity(), 128u) << "never less than 128";
  EXPECT_LT(fr->outputEvents.capacity(), 500u);
}

TEST(ComponentProcess, SwitchingOffClearsTheCurrentContext) {
  fixture f;
  ASSERT_FALSE(f.c->SetupProcessing(setup(64)));
  // The reference stays valid through the test because no further set-up replaces the frame.
  process::Context& ctx = *f.c->Processing().current.load()->ctx;
  // The counts expected below add up as follows: of 130 changes to parameter 1, 128 are queued and
  // 2 are merged into queued ones; the change to parameter 2 finds no room and nothing of its own
  // to merge with, so it is dropped.
  for (int i = 0; i < 130; ++i) ctx.AddParameterChange({1, 0.5, i});
  ctx.AddParameterChange({2, 0.5, 0});
  ctx.AddInputEvent(midi::NewNoteOn(0, 1, 1));
  ctx.AddOutputEvent(midi::NewNoteOn(0, 1, 1));
  ASSERT_EQ(ctx.CoalescedParameterChanges(), 2);
  ASSERT_EQ(ctx.DroppedParameterChanges(), 1);
  ASSERT_FALSE(f.c->SetActive(true));
  EXPECT_TRUE(ctx.HasParameterChanges()) << "switching on clears nothing";
  ASSERT_FALSE(f.c->SetActive(false));
  EXPECT_FALSE(ctx.HasParameterChanges());
  EXPECT_EQ(ctx.CoalescedParameterChanges(), 0);
  EXPECT_EQ(ctx.DroppedParameterChanges(), 0);
  EXPECT_FALSE(ctx.HasInputEvents());
  EXPECT_TRUE(ctx.Events().outputQueue.IsEmpty());
}

}  // namespace
}  // namespace arvexo::vst3
