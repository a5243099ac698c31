// The common process path allocates nothing: a counting global operator new in this
// binary (which the loaded bundle also uses) sees no allocation during 1000 process calls
// that carry audio, transport, parameter changes and note events within the set-up sizes.
#include "process_fixture.h"
#include "support/alloc_counter.h"

namespace arvexo::itest {
namespace {

class AllocationTest : public ProcessTest {};

TEST_F(AllocationTest, CountingWorksAcrossTheBundle) {
  // Instance creation allocates inside the bundle: if the counter did not see that, a
  // zero below would mean nothing.
  const int64_t before = testsupport::TotalAllocations();
  auto i = Create("Arvexo Test Pass");
  EXPECT_GT(testsupport::TotalAllocations(), before);
}

TEST_F(AllocationTest, ProcessCallsAllocateNothing) {
  unsetenv("ARVEXO_TEST_TRACE");
  Start("Arvexo Test Pass", 48000, 256);
  host::ProcessBlock blk(256, {2}, {2});
  blk.outputEvents.events.reserve(4096);
  blk.context.state =
      vst3::kPlaying | vst3::kTempoValid | vst3::kProjectTimeMusicValid | vst3::kContTimeValid;
  blk.context.tempo = 120;
  long during = 0;
  size_t notesOut = 0;
  for (int call = 0; call < 1000; ++call) {
    blk.NextBlock();
    blk.outputEvents.events.reserve(4096);
    // 16 changes over 4 parameters (some at equal offsets, some out of order, one beyond
    // the block), and 8 notes, half of them out of order.
    for (int q = 0; q < 4; ++q) {
      auto& queue = blk.changes.AddQueue(static_cast<uint32_t>(q));
      for (int p = 0; p < 4; ++p)
        queue.AddPoint((call * 7 + q * 61 + p * 50) % 300 - 10, (p + 1) / 5.0);
    }
    for (int e = 0; e < 8; ++e) {
      const int32_t off = (e % 2 ? 255 - e * 20 : e * 30) % 256;
      if (e % 3 == 0) {
        blk.inputEvents.AddNoteOff(off, 0, static_cast<int16_t>(60 + e), 0.5f);
      } else {
        blk.inputEvents.AddNoteOn(off, 0, static_cast<int16_t>(60 + e), 0.8f);
      }
    }
    blk.context.projectTimeSamples = call * 256;
    vst3::ProcessData* d = blk.Data();
    const int64_t before = testsupport::TotalAllocations();
    const vst3::tresult r = ap->lpVtbl->process(ap, d);
    during += testsupport::TotalAllocations() - before;
    ASSERT_EQ(r, vst3::kResultOk);
    notesOut += blk.outputEvents.events.size();
  }
  EXPECT_EQ(during, 0) << "allocations during 1000 process calls";
  EXPECT_EQ(notesOut, 8000u) << "every echoed note reached the host: the path was exercised";
}

}  // namespace
}  // namespace arvexo::itest
