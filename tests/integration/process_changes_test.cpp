// Sample-accurate parameter changes through IAudioProcessor::process: collection from the
// host's queues, the split of the block at change offsets, the per-chunk views and
// transport, the change list's capacity, and the reports to the processor.
#include <cmath>
#include <limits>

#include "process_fixture.h"

namespace arvexo::itest {
namespace {

// The tests here read one block from two sides. AValues looks at the output samples, and Chunks
// looks at the trace of audio calls. Checking both shows that a split happened where expected and
// also that the right value of A was in effect on each side of it.
class ChangesTest : public ProcessTest {
 protected:
  // Output sample i of channel 0 minus its input: the value of A in effect at sample i.
  static std::vector<float> AValues(host::ProcessBlock& b) {
    // The input is not read back. The result relies on channel 0 carrying its own index as sample
    // value, so an output of 100.5 at index 100 gives A = 0.5. The parameter values used with it
    // are binary fractions, which floats of this size hold exactly, so plain equality works.
    std::vector<float> v;
    for (size_t i = 0; i < b.out.Samples(0, 0).size(); ++i)
      v.push_back(b.out.Samples(0, 0)[i] - float(i));
    return v;
  }
  // "n first" of each audio call: the chunk lengths and where each chunk starts.
  std::vector<std::string> Chunks() const {
    std::vector<std::string> out;
    // The "first" field holds the first input sample of each channel. Channel 0 counts from 0 and
    // channel 1 from 100000, so "156@100,100100" is a chunk of 156 samples whose views on both
    // channels start at sample 100.
    for (const auto& c : AudioCalls()) out.push_back(c["n"] + "@" + c["first"]);
    return out;
  }
};

TEST_F(ChangesTest, ChangeAtZeroIsAppliedBeforeTheWholeBlock) {
  Start("Arvexo Test Recorder");
  StereoBlock blk(256);
  // A change at offset 0 must not produce an empty chunk in front of it. The block stays whole,
  // with the new value already in place for sample 0.
  blk.changes.AddPoint(kParamA, 0, 0.25);
  ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
  EXPECT_EQ(Chunks(), std::vector<std::string>{"256@0,100000"});
  EXPECT_EQ(AudioCalls()[0]["A"], "0.25");
  EXPECT_EQ(AValues(blk), std::vector<float>(256, 0.25f));
}

TEST_F(ChangesTest, ChangeInsideSplitsTheBlock) {
  Start("Arvexo Test Recorder");
  StereoBlock blk(256);
  blk.changes.AddPoint(kParamA, 100, 0.5);
  ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
  // The cut is half-open: samples 0 to 99 form the first chunk and 100 to 255 the second, 100 +
  // 156 = 256. The changed sample belongs to the later chunk, so the new value is heard at exactly
  // index 100.
  EXPECT_EQ(Chunks(), (std::vector<std::string>{"100@0,100000", "156@100,100100"}));
  auto calls = AudioCalls();
  EXPECT_EQ(calls[0]["A"], "0");
  EXPECT_EQ(calls[1]["A"], "0.5");
  EXPECT_EQ(calls[1]["in"], "156,156");
  EXPECT_EQ(calls[1]["out"], "156,156");
  std::vector<float> want(256, 0.0f);
  std::fill(want.begin() + 100, want.end(), 0.5f);
  EXPECT_EQ(AValues(blk), want);
  // Channel 1 holds 100000 + 100 at this index and the processor adds A = 0.5. A view of this
  // channel that was not moved along with channel 0 would give a different number.
  EXPECT_EQ(blk.out.Samples(0, 1)[100], 100100.5f) << "the second channel is cut the same way";
}

TEST_F(ChangesTest, OffsetsBelowZeroAndAtOrBeyondTheEnd) {
  Start("Arvexo Test Recorder");
  StereoBlock blk(256);
  // Three points lie outside the valid offsets 0 to 255. None of them may split the block: the
  // negative one counts as the start, and 256 and 300 count as the end. Offset 256 is the boundary
  // case, one past the last sample.
  blk.changes.AddPoint(kParamA, 300, 0.75);
  blk.changes.AddPoint(kParamB, -5, 0.5);
  blk.changes.AddPoint(kParamB, 256, 0.25);
  ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
  EXPECT_EQ(Chunks(), std::vector<std::string>{"256@0,100000"});
  auto calls = AudioCalls();
  EXPECT_EQ(calls[0]["B"], "0.5") << "the -5 change comes before the audio";
  EXPECT_EQ(calls[0]["A"], "0") << "the 300 change comes after it";
  EXPECT_EQ(AValues(blk), std::vector<float>(256, 0.0f));
  // The stored values are read after the block, so they include the changes that came too late for
  // the audio. B went to 0.5 before the audio and to 0.25 after it.
  EXPECT_EQ(GetParam(kParamA), 0.75);
  EXPECT_EQ(GetParam(kParamB), 0.25);
  // Applied in offset order, each traced with its unclamped offset.
  EXPECT_EQ(TraceLinesWith("observe IAudioProcessor.process.parameter"),
            (std::vector<std::string>{"observe IAudioProcessor.process.parameter 2 -5 0 0.5",
                                      "observe IAudioProcessor.process.parameter 2 256 0 0.25",
                                      "observe IAudioProcessor.process.parameter 1 300 0 0.75"}));

  blk.NextBlock();
  // Clearing the trace makes index 0 below refer to the second block's first audio call instead of
  // the first block's.
  ClearTrace();
  ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
  EXPECT_EQ(AudioCalls()[0]["A"], "0.75") << "it takes effect in the next block";
}

TEST_F(ChangesTest, GroupsAtOneOffsetApplyInCollectionOrder) {
  Start("Arvexo Test Recorder");
  StereoBlock blk(256);
  // Sorting by offset has to be stable. B's queue is created first, so B stays ahead of A at
  // offset 100, and the two A points keep their order within the queue. The point at 40 is added
  // last but must be applied first.
  blk.changes.AddPoint(kParamB, 100, 0.5);
  blk.changes.AddPoint(kParamA, 100, 0.25);
  blk.changes.AddPoint(kParamA, 100, 0.75);  // same queue, same offset: both kept, later wins
  blk.changes.AddPoint(kParamA, 40, 0.125);
  ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
  // Three changes share offset 100 and cause one cut there, not three. The lengths 40 + 60 + 156
  // add up to the block, with no empty chunk in between.
  EXPECT_EQ(Chunks(), (std::vector<std::string>{"40@0,100000", "60@40,100040", "156@100,100100"}));
  auto calls = AudioCalls();
  EXPECT_EQ(calls[2]["A"], "0.75");
  EXPECT_EQ(calls[2]["B"], "0.5");
  EXPECT_EQ(TraceLinesWith("observe IAudioProcessor.process.parameter"),
            (std::vector<std::string>{"observe IAudioProcessor.process.parameter 1 40 0 0.125",
                                      "observe IAudioProcessor.process.parameter 2 100 0 0.5",
                                      "observe IAudioProcessor.process.parameter 1 100 0 0.25",
                                      "observe IAudioProcessor.process.parameter 1 100 0 0.75"}));
  // The processor is told of each change in the order applied, including A = 0.25, which is
  // overridden at the same offset before any sample is rendered with it.
  EXPECT_EQ(TraceLinesWith("automation"),
            (std::vector<std::string>{"automation 1 0.125", "automation 2 0.5", "automation 1 0.25",
                                      "automation 1 0.75"}));
}

TEST_F(ChangesTest, EmptyBlockAppliesChangesWithoutAudio) {
  Start("Arvexo Test Recorder");
  // With no samples there is no chunk to render, yet both points must still reach the stored
  // parameters. Offset 10 is beyond the end of this block and is applied all the same.
  StereoBlock blk(0);
  blk.changes.AddPoint(kParamA, 0, 0.5);
  blk.changes.AddPoint(kParamB, 10, 0.25);
  ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
  EXPECT_TRUE(AudioCalls().empty());
  EXPECT_EQ(GetParam(kParamA), 0.5);
  EXPECT_EQ(GetParam(kParamB), 0.25);
  EXPECT_EQ(TraceLinesWith("observe IAudioProcessor.process.parameter").size(), 2u);
}

TEST_F(ChangesTest, OneSampleChunksAtTheEdges) {
  Start("Arvexo Test Recorder");
  StereoBlock blk(8);
  // Offsets 1 and 7 are the closest to the edges that still cut a block of 8, leaving 1 + 6 + 1
  // samples. Offset 0 or 8 would give no cut.
  blk.changes.AddPoint(kParamA, 1, 0.25).AddPoint(7, 0.5);
  ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
  EXPECT_EQ(Chunks(), (std::vector<std::string>{"1@0,100000", "6@1,100001", "1@7,100007"}));
  EXPECT_EQ(AValues(blk), (std::vector<float>{0, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.5f}));
}

TEST_F(ChangesTest, AutomationReportsClampedFiniteValuesOfKnownParameters) {
  Start("Arvexo Test Recorder");
  StereoBlock blk(64);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Five points cover the separate outcomes: 1.7 is clamped to 1 and -0.5 to 0, while NaN,
  // infinity and the unknown id change no stored value and give no automation line.
  blk.changes.AddPoint(kParamA, 10, 1.7);
  blk.changes.AddPoint(kParamB, 20, nan);
  blk.changes.AddPoint(kParamB, 25, -0.5);
  blk.changes.AddPoint(999, 30, 0.5);  // not in the registry
  blk.changes.AddPoint(kParamWide, 40, std::numeric_limits<double>::infinity());
  ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
  EXPECT_EQ(TraceLinesWith("automation"),
            (std::vector<std::string>{"automation 1 1", "automation 2 0"}));
  EXPECT_EQ(GetParam(kParamA), 1.0);
  EXPECT_EQ(GetParam(kParamB), 0.0);
  EXPECT_EQ(GetParam(kParamWide), 0.0) << "the infinite value is ignored";
  // Unknown and non-finite changes still split the block and are traced.
  EXPECT_EQ(Chunks(), (std::vector<std::string>{"10@0,100000", "10@10,100010", "5@20,100020",
                                                "5@25,100025", "10@30,100030", "24@40,100040"}));
  // These lines are written for ignored changes too, so there are five of them against two
  // automation lines. Index 1 is the NaN point and index 3 the unknown id.
  auto traced = TraceLinesWith("observe IAudioProcessor.process.parameter");
  ASSERT_EQ(traced.size(), 5u);
  EXPECT_EQ(traced[1], "observe IAudioProcessor.process.parameter 2 20 0 nan");
  EXPECT_EQ(traced[3], "observe IAudioProcessor.process.parameter 999 30 0 0.5");
}

// Set-up with a maximum block of 64 gives a list of 128 entries.
TEST_F(ChangesTest, FullListCoalescesAndDrops) {
  Start("Arvexo Test Recorder", 48000, 64);
  // The block is longer than the set-up maximum of 64 and is still processed. The longer length
  // leaves room for offset 200 to fall inside the audio, where the effect of the merged entry can
  // be seen.
  StereoBlock blk(256);
  // 128 entries: A at offsets 0, 2, ..., 126 and B at 1, 3, ..., 127, in one queue each.
  for (int i = 0; i < 64; ++i) {
    // A takes the value i/64 at sample 2i, so each entry can be recognised in the output: 62/64
    // starts at 124 and 63/64 would start at 126.
    blk.changes.AddPoint(kParamA, 2 * i, i / 64.0);
  }
  // The odd offsets add another 64 entries, which brings the list to exactly 128. Whatever is
  // collected after this loop meets a full list.
  for (int i = 0; i < 64; ++i) blk.changes.AddPoint(kParamB, 2 * i + 1, 0.5);
  // A second queue for A, read after the list is full: folded into A's last entry (126).
  blk.changes.AddQueue(kParamA).AddPoint(200, 0.875);
  blk.changes.AddPoint(kParamWide, 5, 0.5);  // no entry for it: dropped
  blk.changes.AddPoint(kParamWide, 6, 0.5);
  ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
  auto calls = AudioCalls();
  ASSERT_FALSE(calls.empty());
  // The extra A point could be folded because A already had an entry, which counts once as
  // coalesced. The two points for kParamWide had no entry to fold into, so both count as dropped.
  EXPECT_EQ(calls.back()["coalesced"], "1");
  EXPECT_EQ(calls.back()["dropped"], "2");
  EXPECT_EQ(GetParam(kParamWide), 0.0);
  // A's value from 124 holds until the merged entry at 200, which replaced the one at 126.
  auto a = AValues(blk);
  EXPECT_EQ(a[124], 62 / 64.0f);
  // If the entry at 126 had been kept, this sample would show 63/64. Seeing 62/64 here proves that
  // both the offset and the value of that entry were replaced.
  EXPECT_EQ(a[199], 62 / 64.0f);
  EXPECT_EQ(a[200], 0.875f);
  EXPECT_EQ(a[255], 0.875f);
  EXPECT_EQ(calls.back()["n"], "56") << "the last chunk runs from 200";

  // The next block starts with empty counters.
  blk.NextBlock();
  ClearTrace();
  ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
  EXPECT_EQ(AudioCalls()[0]["coalesced"], "0");
  EXPECT_EQ(AudioCalls()[0]["dropped"], "0");
}

TEST_F(ChangesTest, ChunkTransportIsTheBlocksAdvancedByTheChunkStart) {
  Start("Arvexo Test Recorder", 48000, 16384);
  StereoBlock blk(16384);
  blk.context.state = vst3::kPlaying | vst3::kTempoValid | vst3::kProjectTimeMusicValid |
                      vst3::kContTimeValid | vst3::kBarPositionValid;
  blk.context.tempo = 120;
  blk.context.projectTimeMusic = 8.0;
  blk.context.barPositionMusic = 8.0;
  blk.context.projectTimeSamples = 96000;
  blk.context.continousTimeSamples = 200000;
  // At 48000 Hz and tempo 120, one quarter note lasts 24000 samples. Offset 12000 is therefore
  // half a quarter, 8 + 0.5 = 8.5, and 16000 is two thirds, 8.667. The sample positions simply add
  // the offset: 96000 + 12000 = 108000.
  blk.changes.AddPoint(kParamA, 12000, 0.5).AddPoint(16000, 0.25);
  ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
  auto t = TransportCalls();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0]["pts"], "96000");
  EXPECT_EQ(t[0]["ptm"], "8");
  EXPECT_EQ(t[1]["pts"], "108000");
  EXPECT_EQ(t[1]["cts"], "212000");
  EXPECT_EQ(t[1]["ptm"], "8.5");
  EXPECT_EQ(t[1]["bar"], "8") << "the bar position is not advanced";
  EXPECT_EQ(t[2]["pts"], "112000") << "advanced from the block's start, not the previous chunk";
  // The comparison is on the printed text with 17 significant digits, so a change in the order of
  // the arithmetic could alter the last digit and fail this line.
  EXPECT_EQ(t[2]["ptm"], "8.6666666666666661");

  blk.NextBlock();
  ClearTrace();
  ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
  t = TransportCalls();
  ASSERT_EQ(t.size(), 1u);
  // The context is not touched between the two calls, so advancing it for the chunks must leave no
  // trace in what the host passes next.
  EXPECT_EQ(t[0]["pts"], "96000") << "the next block sees the host's values";
  EXPECT_EQ(t[0]["ptm"], "8");
}

TEST_F(ChangesTest, StoppedTransportIsTheSameInEveryChunk) {
  Start("Arvexo Test Recorder");
  StereoBlock blk(256);
  // The playing flag is left out while tempo and musical time stay valid. Whether the position
  // advances therefore depends on the playing state; otherwise the second chunk would report 1064
  // samples instead of 1000.
  blk.context.state = vst3::kTempoValid | vst3::kProjectTimeMusicValid;
  blk.context.tempo = 120;
  blk.context.projectTimeMusic = 3;
  blk.context.projectTimeSamples = 1000;
  blk.changes.AddPoint(kParamA, 64, 0.5).AddPoint(128, 0.25);
  ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
  auto lines = TraceLinesWith("transport");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], lines[0]);
  EXPECT_EQ(lines[2], lines[0]);
  EXPECT_EQ(ParseFields(lines[2])["pts"], "1000");
}

TEST_F(ChangesTest, BusViewsAreCutPerChunk) {
  Start("Arvexo Test Recorder Multi");
  host::ProcessBlock blk(64, {2, 1}, {2, 1});
  // Each bus gets its own ramp, so the trace shows where every input view starts. After the cut at
  // 16, Main In must begin at 16 and 100016 and Side In at 16.
  Number(blk);
  blk.changes.AddPoint(kParamA, 16, 0.5);
  ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
  EXPECT_EQ(
      TraceLinesWith("buses"),
      (std::vector<std::string>{
          "buses in:Main In=16,16@0,100000 in:Side In=16@0 out:Main Out=16,16 out:Aux Out=16",
          "buses in:Main In=48,48@16,100016 in:Side In=48@16 out:Main Out=48,48 out:Aux Out=48"}));
  EXPECT_EQ(blk.out.Samples(1, 0)[15], 15.0f);
  EXPECT_EQ(blk.out.Samples(1, 0)[16], 16.5f) << "the aux output follows the split too";
}

// A host whose queues misbehave: what can be read is still collected.
TEST_F(ChangesTest, UnreadableQueuesAndPointsAreSkipped) {
  Start("Arvexo Test Recorder");
  // Each case damages one queue, with the chunk list telling how much of it was still read. An
  // extra cut at 10 or 20 means a point was collected, and a cut at 100 alone means the queue gave
  // nothing.
  struct Case {
    const char* name;
    void (*spoil)(host::ParameterChanges&);
    std::vector<std::string> chunks;
  };
  const Case cases[] = {
      {"null queue",
       [](host::ParameterChanges& c) { c.AddNullQueue(); },
       {"100@0,100000", "156@100,100100"}},
      {"failing point",
       [](host::ParameterChanges& c) {
         // Only the first point fails. The one at 20 must still be read, which gives chunks of 20,
         // 80 and 156.
         c.AddPoint(kParamB, 10, 0.5).AddPoint(20, 0.5).failPoint = 0;
       },
       {"20@0,100000", "80@20,100020", "156@100,100100"}},
      {"queue without getPoint",
       [](host::ParameterChanges& c) { c.AddPoint(kParamB, 10, 0.5).table.getPoint = nullptr; },
       {"100@0,100000", "156@100,100100"}},
      {"queue without getPointCount",
       [](host::ParameterChanges& c) {
         c.AddPoint(kParamB, 10, 0.5).table.getPointCount = nullptr;
       },
       {"100@0,100000", "156@100,100100"}},
      {"queue without a table",
       [](host::ParameterChanges& c) { c.AddPoint(kParamB, 10, 0.5).noTable = true; },
       {"100@0,100000", "156@100,100100"}},
      {"queue without getParameterId",
       [](host::ParameterChanges& c) {
         c.AddPoint(kParamB, 10, 0.5).table.getParameterId = nullptr;
       },
       {"10@0,100000", "90@10,100010", "156@100,100100"}},  // read as parameter 0, unknown
      {"more points claimed than held",
       [](host::ParameterChanges& c) { c.AddPoint(kParamB, 10, 0.5).pointCountOverride = 5; },
       {"10@0,100000", "90@10,100010", "156@100,100100"}},
  };
  for (const auto& c : cases) {
    StereoBlock blk(256);
    // The damaged queue goes in before the good one, so the cut at 100 shows that collection went
    // on past it.
    c.spoil(blk.changes);
    blk.changes.AddPoint(kParamA, 100, 0.5);
    ClearTrace();
    ASSERT_EQ(blk.Process(ap), vst3::kResultOk) << c.name;
    EXPECT_EQ(Chunks(), c.chunks) << c.name;
    EXPECT_EQ(AudioCalls().back()["A"], "0.5") << c.name;
    // All cases share one instance. Without the reset, A would still be 0.5 from the previous
    // case, and the check above would pass even if the good point had been lost.
    SetParam(kParamA, 0);
    SetParam(kParamB, 0);
  }
}

TEST_F(ChangesTest, ChangeListWithoutMethodsOrTableIsIgnored) {
  Start("Arvexo Test Recorder");
  struct Case {
    const char* name;
    void (*spoil)(host::ProcessBlock&);
  };
  const Case cases[] = {
      {"no getParameterCount",
       [](host::ProcessBlock& b) { b.changes.table.getParameterCount = nullptr; }},
      {"no getParameterData",
       [](host::ProcessBlock& b) { b.changes.table.getParameterData = nullptr; }},
      {"no table", [](host::ProcessBlock& b) { b.changes.noTable = true; }},
      {"no list", [](host::ProcessBlock& b) { b.withChanges = false; }},
  };
  for (const auto& c : cases) {
    StereoBlock blk(256);
    // The point is valid and is added before the list is damaged, so a list that was read after
    // all would show up as a cut at 100.
    blk.changes.AddPoint(kParamA, 100, 0.5);
    c.spoil(blk);
    ClearTrace();
    ASSERT_EQ(blk.Process(ap), vst3::kResultOk) << c.name;
    EXPECT_EQ(Chunks(), std::vector<std::string>{"256@0,100000"}) << c.name;
    // The stored value stays 0 as well, which rules out the change having been applied after the
    // audio without a cut.
    EXPECT_EQ(GetParam(kParamA), 0.0) << c.name;
  }
}

}  // namespace
}  // namespace arvexo::itest
