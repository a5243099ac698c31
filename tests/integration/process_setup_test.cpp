// Processing set-up and the process call through IAudioProcessor: the processing switch,
// sample sizes, the context's sizes, audio bus mapping and transport.
#include <cmath>
#include <limits>

#include "process_fixture.h"

namespace arvexo::itest {
namespace {

// Drives the process path of recorder classes as a host would, and judges it by two kinds of
// evidence: the trace lines the recorder leaves and the samples found in the host's buffers
// afterwards. Start brings an instance to the processing state with an empty trace; tests about an
// earlier state create the instance by hand and leave steps out. The trace grows until ClearTrace,
// so exact counts depend on where it was last cleared. Outputs are often filled with a marker
// value first, which tells silence, written samples and untouched buffers apart.
class SetupTest : public ProcessTest {};

// A host that forgets setProcessing(true) hears silence, not what its buffers held.
TEST_F(SetupTest, NotProcessingWritesSilenceWithoutRunningTheProcessor) {
  // Start is avoided because it would switch processing on; this instance gets initialize and a
  // set-up only.
  inst = Create("Arvexo Test Recorder");
  comp = inst->component();
  ap = inst->processor();
  ASSERT_EQ(comp->lpVtbl->initialize(comp, nullptr), vst3::kResultOk);
  ASSERT_EQ(SetupProcessing(48000, 512), vst3::kResultOk);
  auto blk = StereoBlock(256);
  // With a non-zero marker in the outputs, the zeros expected below can only have been written by
  // the process call.
  blk.out.Fill(7.0f);
  EXPECT_EQ(blk.Process(ap), vst3::kResultOk);
  EXPECT_TRUE(AudioCalls().empty());
  EXPECT_TRUE(TraceLinesWith("observe IAudioProcessor.process ").empty()) << "nothing is read";
  EXPECT_EQ(blk.out.Samples(0, 0), std::vector<float>(256, 0.0f));
  EXPECT_EQ(blk.out.Samples(0, 1), std::vector<float>(256, 0.0f));

  // Switched on, then off again.
  ASSERT_EQ(ap->lpVtbl->setProcessing(ap, 1), vst3::kResultOk);
  EXPECT_EQ(blk.Process(ap), vst3::kResultOk);
  // One line in total, although the trace was not cleared in between: the silent block left none.
  EXPECT_EQ(AudioCalls().size(), 1u);
  ASSERT_EQ(ap->lpVtbl->setProcessing(ap, 0), vst3::kResultOk);
  ClearTrace();
  // The buffers are marked again, so that the silence of this block is not mistaken for a leftover
  // of an earlier one.
  blk.out.Fill(7.0f);
  EXPECT_EQ(blk.Process(ap), vst3::kResultOk);
  EXPECT_TRUE(AudioCalls().empty());
  EXPECT_EQ(blk.out.Samples(0, 1), std::vector<float>(256, 0.0f));
}

TEST_F(SetupTest, SetProcessingReachesTheProcessorAndItsFailureKeepsTheSwitch) {
  Start("Arvexo Test Recorder");
  EXPECT_EQ(ap->lpVtbl->setProcessing(ap, 0), vst3::kResultOk);
  EXPECT_EQ(ap->lpVtbl->setProcessing(ap, 7), vst3::kResultOk) << "any non-zero TBool is true";
  // Start clears the trace after its own setProcessing(1), so just the two calls above show up.
  // The host's 7 reaches the processor, and the observe line, as 1.
  EXPECT_EQ(TraceLinesWith("setProcessing"),
            (std::vector<std::string>{"setProcessing 0", "setProcessing 1"}));
  EXPECT_EQ(TraceLinesWith("observe IAudioProcessor.setProcessing"),
            (std::vector<std::string>{"observe IAudioProcessor.setProcessing 0 0 0 0",
                                      "observe IAudioProcessor.setProcessing 1 0 0 0"}));
  SetParam(kParamFail, 1.0);  // SetProcessing fails
  // The request to switch off is refused, so the switch keeps the state of the last call that
  // succeeded (the 7 above). That is why the block below still reaches the processor.
  EXPECT_EQ(ap->lpVtbl->setProcessing(ap, 0), vst3::kResultFalse);
  ClearTrace();
  auto blk = StereoBlock(16);
  EXPECT_EQ(blk.Process(ap), vst3::kResultOk);
  EXPECT_EQ(AudioCalls().size(), 1u) << "still processing";
}

TEST_F(SetupTest, RefusesOtherSampleSizesAfterTracing) {
  Start("Arvexo Test Recorder");
  auto blk = StereoBlock(256);
  blk.out.Fill(3.0f);
  auto* d = blk.Data();
  // The record is altered by hand and passed straight to process, past the block's own Process
  // helper.
  d->symbolicSampleSize = vst3::kSample64;
  EXPECT_EQ(ap->lpVtbl->process(ap, d), vst3::kResultFalse);
  // The refused call is still observed, so the size check comes after the tracing. Unlike a block
  // that arrives while processing is off, a refused one is not silenced: the 3.0 marker stays.
  EXPECT_EQ(TraceLinesWith("observe IAudioProcessor.process "),
            std::vector<std::string>{"observe IAudioProcessor.process 256 1 1 0"});
  EXPECT_TRUE(AudioCalls().empty());
  EXPECT_EQ(blk.out.Samples(0, 0), std::vector<float>(256, 3.0f));
  // A value that is neither of the two known sizes is refused as well, so the check is not merely
  // a test for kSample64.
  d->symbolicSampleSize = 7;
  EXPECT_EQ(ap->lpVtbl->process(ap, d), vst3::kResultFalse);
}

TEST_F(SetupTest, NullProcessDataFails) {
  Start("Arvexo Test Recorder");
  // Fails before anything is traced, hence no observe line. The null set-up further down fails by
  // another route, which reports on stderr.
  EXPECT_EQ(ap->lpVtbl->process(ap, nullptr), vst3::kResultFalse);
  EXPECT_TRUE(TraceLinesWith("observe").empty());
  StderrCapture quiet;  // the dispatch reports the null record as a contained fault
  EXPECT_EQ(ap->lpVtbl->setupProcessing(ap, nullptr), vst3::kResultFalse);
}

TEST_F(SetupTest, SetupTracesAndInitializesWithTheHostValues) {
  inst = Create("Arvexo Test Recorder");
  comp = inst->component();
  ap = inst->processor();
  ASSERT_EQ(comp->lpVtbl->initialize(comp, nullptr), vst3::kResultOk);
  ClearTrace();
  vst3::ProcessSetup s{vst3::kOffline, vst3::kSample32, 333, 96000};
  ASSERT_EQ(ap->lpVtbl->setupProcessing(ap, &s), vst3::kResultOk);
  // The numbers are the maximum block size, the mode (kOffline is 2), the sample size (kSample32
  // is 0) and the rate. The processor's own initialize line has only the rate and the block size.
  EXPECT_EQ(TraceLinesWith("observe"),
            std::vector<std::string>{"observe IAudioProcessor.setupProcessing 333 2 0 96000"});
  EXPECT_EQ(TraceLinesWith("initialize"), std::vector<std::string>{"initialize 96000 333"});
  // Set-up does not check the sample size or mode.
  s = {77, vst3::kSample64, 0, 44100};
  // An unknown mode and 64-bit samples are accepted here; a wrong sample size is refused later, by
  // each process call. The rate of 44100 is taken over even though the block size of 0 is ignored.
  EXPECT_EQ(ap->lpVtbl->setupProcessing(ap, &s), vst3::kResultOk);
  EXPECT_EQ(TraceLinesWith("initialize").back(), "initialize 44100 333") << "0 keeps the maximum";
}

// The change list and work buffers of the context each set-up builds.
TEST_F(SetupTest, ContextSizesFollowTheMaximumBlockSize) {
  Start("Arvexo Test Recorder");
  struct Case {
    int32_t maxBlock;
    const char* cap;
    const char* work;
  };
  // The order of the rows matters: 0 and -3 keep the stored maximum, which is 64 only because the
  // first row has just set it. The expected cap is the maximum held between 128 and 16384, so 64
  // gives 128 and 65536 gives 16384, while the work size follows the maximum without those limits.
  const Case cases[] = {
      {64, "128", "64"},      {0, "128", "64"},          {-3, "128", "64"},
      {2000, "2000", "2000"}, {65536, "16384", "65536"},
  };
  for (const auto& c : cases) {
    // Set-up is repeated on the same running instance, and the very next block must already see
    // the new sizes.
    ASSERT_EQ(SetupProcessing(44100, c.maxBlock), vst3::kResultOk);
    ClearTrace();
    auto blk = StereoBlock(32);
    ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
    auto calls = AudioCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["cap"], c.cap) << c.maxBlock;
    EXPECT_EQ(calls[0]["work"], c.work) << c.maxBlock;
    EXPECT_EQ(calls[0]["rate"], "44100");
  }
}

TEST_F(SetupTest, WithoutSetupTheCreationContextIsUsed) {
  inst = Create("Arvexo Test Recorder");
  comp = inst->component();
  ap = inst->processor();
  ASSERT_EQ(comp->lpVtbl->initialize(comp, nullptr), vst3::kResultOk);
  // The switch can be turned on without a set-up. Blocks then reach the processor with what
  // creation provided: room for 8192 changes, a rate of 0 and no bus views.
  ASSERT_EQ(ap->lpVtbl->setProcessing(ap, 1), vst3::kResultOk);
  ClearTrace();
  auto blk = StereoBlock(64);
  blk.out.Fill(5.0f);
  ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
  auto calls = AudioCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["n"], "64");
  // An empty string means that the key was traced with nothing after it; a key absent from the
  // line would read as "<missing>".
  EXPECT_EQ(calls[0]["in"], "");
  EXPECT_EQ(calls[0]["out"], "") << "no bus views before a set-up";
  EXPECT_EQ(calls[0]["cap"], "8192");
  EXPECT_EQ(calls[0]["rate"], "0");
  EXPECT_EQ(TraceLinesWith("buses"), std::vector<std::string>{"buses none"});
  // The marker survives because the processor got no view to write through. The silence written
  // while processing is off does not apply to a block that runs.
  EXPECT_EQ(blk.out.Samples(0, 0), std::vector<float>(64, 5.0f));
}

TEST_F(SetupTest, FailedSetupKeepsTheContextButTakesTheRate) {
  Start("Arvexo Test Recorder", 48000, 256);
  SetParam(kParamFail, 0.5);  // Initialize fails
  // A failed set-up is not undone as a whole. The rate and the stored maximum are already replaced
  // when Initialize fails, while the change list, the work buffers and the bus views of the
  // 256-sample set-up stay in use.
  EXPECT_EQ(SetupProcessing(96000, 4096), vst3::kResultFalse);
  // Without this reset the set-up at the end of the test would fail too.
  SetParam(kParamFail, 0.0);
  ClearTrace();
  auto blk = StereoBlock(32);
  ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
  auto calls = AudioCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["rate"], "96000");
  EXPECT_EQ(calls[0]["cap"], "256") << "the context of the last good set-up";
  EXPECT_EQ(calls[0]["work"], "256");
  EXPECT_EQ(calls[0]["in"], "32,32");
  // The stored maximum moved on: a later set-up with 0 uses 4096.
  ASSERT_EQ(SetupProcessing(44100, 0), vst3::kResultOk);
  EXPECT_EQ(TraceLinesWith("initialize").back(), "initialize 44100 4096");
}

TEST_F(SetupTest, StereoMapping) {
  Start("Arvexo Test Recorder");
  auto blk = StereoBlock(256);
  ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
  auto calls = AudioCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["n"], "256");
  EXPECT_EQ(calls[0]["in"], "256,256");
  EXPECT_EQ(calls[0]["out"], "256,256");
  // Number gives channel c the values c * 100000 + i, so 0 and 100000 show that each view starts
  // at the first sample of its own channel, with the channels in order.
  EXPECT_EQ(calls[0]["first"], "0,100000");
  EXPECT_EQ(blk.out.Samples(0, 0)[255], 255.0f) << "the processor wrote into the host's buffers";
  EXPECT_EQ(blk.out.Samples(0, 1)[3], 100003.0f);

  // With the input bus deactivated only the outputs are mapped.
  ASSERT_EQ(comp->lpVtbl->activateBus(comp, vst3::kAudio, vst3::kInput, 0, 0), vst3::kResultOk);
  ClearTrace();
  // The block still carries its input bus; the deactivation alone hides it, from the next block on
  // and without a new set-up.
  ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
  calls = AudioCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["in"], "");
  EXPECT_EQ(calls[0]["out"], "256,256");
  EXPECT_EQ(calls[0]["n"], "256");
}

// What a careless host passes: each case leaves the named side out, never crashes.
TEST_F(SetupTest, BadBuffersLeaveBusesOut) {
  Start("Arvexo Test Recorder");
  // spoil damages a fresh block in one way; in, out and n are the fields the recorder must then
  // trace. An empty string means the side is not mapped at all, whereas "0,0" means two mapped
  // channels of length zero.
  struct Case {
    const char* name;
    void (*spoil)(host::ProcessBlock&, vst3::ProcessData&);
    const char* in;
    const char* out;
    const char* n;
  };
  const Case cases[] = {
      {"one output channel for a two-channel bus",
       [](host::ProcessBlock& b, vst3::ProcessData&) { b.out.buses[0].numChannels = 1; }, "256,256",
       "", "256"},
      {"three input channels",
       [](host::ProcessBlock& b, vst3::ProcessData&) {
         // push_back may move the table to new memory, so the bus has to be pointed at it again or
         // it would keep a dangling pointer. The third entry repeats a valid channel, which leaves
         // the channel count as the only thing wrong.
         b.in.tables[0].push_back(b.in.tables[0][0]);
         b.in.buses[0].channelBuffers32 = b.in.tables[0].data();
         b.in.buses[0].numChannels = 3;
       },
       "", "256,256", "256"},
      {"null channel pointer",
       [](host::ProcessBlock& b, vst3::ProcessData&) { b.in.tables[0][1] = nullptr; }, "",
       "256,256", "256"},
      {"no pointer table",
       [](host::ProcessBlock& b, vst3::ProcessData&) { b.out.buses[0].channelBuffers32 = nullptr; },
       "256,256", "", "256"},
      {"null input buses", [](host::ProcessBlock&, vst3::ProcessData& d) { d.inputs = nullptr; },
       "", "256,256", "256"},
      {"negative bus counts",
       [](host::ProcessBlock&, vst3::ProcessData& d) {
         // Negative counts act like the zero counts of the next row: no buses on either side, yet
         // the processor still runs for all 256 samples.
         d.numInputs = -1;
         d.numOutputs = -5;
       },
       "", "", "256"},
      {"zero bus counts",
       [](host::ProcessBlock&, vst3::ProcessData& d) {
         d.numInputs = 0;
         d.numOutputs = 0;
       },
       "", "", "256"},
      {"negative sample count",
       [](host::ProcessBlock&, vst3::ProcessData& d) { d.numSamples = -7; }, "0,0", "0,0", "0"},
      {"zero samples", [](host::ProcessBlock&, vst3::ProcessData& d) { d.numSamples = 0; }, "0,0",
       "0,0", "0"},
  };
  for (const auto& c : cases) {
    auto blk = StereoBlock(256);
    blk.out.Fill(9.0f);
    auto* d = blk.Data();
    // The record is fetched first and handed to process directly, so the damage is in place when
    // process reads it.
    c.spoil(blk, *d);
    ClearTrace();
    EXPECT_EQ(ap->lpVtbl->process(ap, d), vst3::kResultOk) << c.name;
    auto calls = AudioCalls();
    ASSERT_EQ(calls.size(), 1u) << c.name;
    EXPECT_EQ(calls[0]["in"], c.in) << c.name;
    EXPECT_EQ(calls[0]["out"], c.out) << c.name;
    EXPECT_EQ(calls[0]["n"], c.n) << c.name;
    // Checked just for the rows that leave the output out. The processor runs in those too, but
    // has no view of the buffers, and they are not silenced either, so the 9.0 marker must remain.
    if (std::string(c.out).empty()) {
      EXPECT_EQ(blk.out.Samples(0, 0), std::vector<float>(256, 9.0f))
          << c.name << ": unmapped output untouched";
    }
  }
}

TEST_F(SetupTest, BlocksLongerThanTheMaximumAreProcessedWhole) {
  Start("Arvexo Test Recorder", 48000, 64);
  auto blk = StereoBlock(1000);
  // The maximum of 64 sizes the context but does not limit a block: 1000 samples arrive in a
  // single call, neither split nor cut, and the last one is written.
  ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
  auto calls = AudioCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["n"], "1000");
  EXPECT_EQ(calls[0]["out"], "1000,1000");
  EXPECT_EQ(blk.out.Samples(0, 0)[999], 999.0f);
}

TEST_F(SetupTest, ProcessorWithoutBusesSeesNoChannels) {
  Start("Arvexo Test Recorder No Buses");
  auto blk = StereoBlock(128);
  blk.out.Fill(4.0f);
  // The host offers a stereo bus each way, but the class has none to map them to. The processor is
  // called all the same and learns the block length.
  ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
  auto calls = AudioCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["in"], "");
  EXPECT_EQ(calls[0]["out"], "");
  EXPECT_EQ(calls[0]["n"], "128");
  EXPECT_EQ(TraceLinesWith("buses"), std::vector<std::string>{"buses none"});
  EXPECT_EQ(blk.out.Samples(0, 0), std::vector<float>(128, 4.0f));
}

TEST_F(SetupTest, MultiBusMapping) {
  Start("Arvexo Test Recorder Multi");
  // in and out are the channel counts of the buses the host passes. In the expected line an input
  // shows its view lengths before the @ and its first samples after it, so a bare "@" is a bus
  // whose view is empty.
  struct Case {
    const char* name;
    std::vector<int32_t> in, out;
    const char* buses;
    const char* inList;
  };
  // The class has a stereo main and a mono second bus on each side. A bus is mapped only if the
  // host's channel count matches, and a mismatch does not affect its neighbours. The flat input
  // list skips empty buses, so in the last row its single entry is the side channel, not a main
  // one.
  const Case cases[] = {
      {"every bus",
       {2, 1},
       {2, 1},
       "buses in:Main In=64,64@0,100000 in:Side In=64@0 out:Main Out=64,64 out:Aux Out=64",
       "64,64,64"},
      {"side bus with two channels",
       {2, 2},
       {2, 1},
       "buses in:Main In=64,64@0,100000 in:Side In=@ out:Main Out=64,64 out:Aux Out=64",
       "64,64"},
      {"host passes only the main buses",
       {2},
       {2},
       "buses in:Main In=64,64@0,100000 in:Side In=@ out:Main Out=64,64 out:Aux Out=",
       "64,64"},
      {"host passes more buses than configured",
       {2, 1, 4},
       {2, 1, 8},
       "buses in:Main In=64,64@0,100000 in:Side In=64@0 out:Main Out=64,64 out:Aux Out=64",
       "64,64,64"},
      {"main input mismatched",
       {1, 1},
       {2, 1},
       "buses in:Main In=@ in:Side In=64@0 out:Main Out=64,64 out:Aux Out=64",
       "64"},
  };
  for (const auto& c : cases) {
    host::ProcessBlock blk(64, c.in, c.out);
    // StereoBlock numbers its inputs itself, a plain ProcessBlock does not. Numbering restarts in
    // each bus, which is why the side input begins with 0 as well.
    Number(blk);
    ClearTrace();
    ASSERT_EQ(blk.Process(ap), vst3::kResultOk) << c.name;
    EXPECT_EQ(TraceLinesWith("buses"), std::vector<std::string>{c.buses}) << c.name;
    auto calls = AudioCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["in"], c.inList) << c.name;
  }
  // A deactivated aux input is left out; the bus view stays, empty.
  ASSERT_EQ(comp->lpVtbl->activateBus(comp, vst3::kAudio, vst3::kInput, 1, 0), vst3::kResultOk);
  host::ProcessBlock blk(64, {2, 1}, {2, 1});
  Number(blk);
  ClearTrace();
  ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
  EXPECT_EQ(TraceLinesWith("buses"),
            std::vector<std::string>{
                "buses in:Main In=64,64@0,100000 in:Side In=@ out:Main Out=64,64 out:Aux Out=64"});
}

TEST_F(SetupTest, TransportFromTheHostContext) {
  Start("Arvexo Test Recorder");
  auto blk = StereoBlock(64);
  // A reference into the block, so the state set in the loop below reaches the next Process call.
  // The values are non-zero so that a 0 in the trace shows a field held back because its state bit
  // is clear.
  vst3::ProcessContext& pc = blk.context;
  pc.sampleRate = 12345;  // never read
  pc.projectTimeSamples = 4800;
  pc.systemTime = 99;
  pc.continousTimeSamples = 9600;
  pc.projectTimeMusic = 2.5;
  pc.barPositionMusic = 2;
  pc.cycleStartMusic = 1;
  pc.cycleEndMusic = 9;
  pc.tempo = 140;
  pc.timeSigNumerator = 7;
  pc.timeSigDenominator = 8;
  pc.samplesToNextClock = 11;
  struct Case {
    const char* name;
    uint32_t state;
    const char* want;
  };
  // projectTimeSamples depends on no bit and shows 4800 in each row. In the has digits the first
  // is tempo, the second and third are time signature and musical time, and the last is continuous
  // time. The clock has no digit of its own: "clock only" gives clock=11 with has=000000.
  const Case cases[] = {
      {"nothing valid", 0,
       "transport play=0 rec=0 cyc=0 tempo=0 sig=0/0 ptm=0 bar=0 cycle=0..0 pts=4800 cts=0 clock=0 "
       "has=000000"},
      {"playing with tempo", vst3::kPlaying | vst3::kTempoValid,
       "transport play=1 rec=0 cyc=0 tempo=140 sig=0/0 ptm=0 bar=0 cycle=0..0 pts=4800 cts=0 "
       "clock=0 has=100000"},
      {"every bit",
       vst3::kPlaying | vst3::kRecording | vst3::kCycleActive | vst3::kTempoValid |
           vst3::kTimeSigValid | vst3::kProjectTimeMusicValid | vst3::kBarPositionValid |
           vst3::kCycleValid | vst3::kContTimeValid | vst3::kClockValid | vst3::kSystemTimeValid |
           vst3::kSmpteValid | vst3::kChordValid,
       "transport play=1 rec=1 cyc=1 tempo=140 sig=7/8 ptm=2.5 bar=2 cycle=1..9 pts=4800 cts=9600 "
       "clock=11 has=111111"},
      {"recording and cycling only", vst3::kRecording | vst3::kCycleActive,
       "transport play=0 rec=1 cyc=1 tempo=0 sig=0/0 ptm=0 bar=0 cycle=0..0 pts=4800 cts=0 clock=0 "
       "has=000000"},
      {"clock only", vst3::kClockValid,
       "transport play=0 rec=0 cyc=0 tempo=0 sig=0/0 ptm=0 bar=0 cycle=0..0 pts=4800 cts=0 "
       "clock=11 has=000000"},
      {"musical and continuous time",
       vst3::kProjectTimeMusicValid | vst3::kContTimeValid | vst3::kTimeSigValid,
       "transport play=0 rec=0 cyc=0 tempo=0 sig=7/8 ptm=2.5 bar=0 cycle=0..0 pts=4800 cts=9600 "
       "clock=0 has=011001"},
  };
  for (const auto& c : cases) {
    pc.state = c.state;
    ClearTrace();
    ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
    EXPECT_EQ(TraceLinesWith("transport"), std::vector<std::string>{c.want}) << c.name;
  }
  // The context still holds the values of the last row but is no longer passed, so even pts, which
  // needs no bit, must drop to 0.
  blk.withContext = false;
  ClearTrace();
  ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
  EXPECT_EQ(TraceLinesWith("transport"),
            std::vector<std::string>{"transport play=0 rec=0 cyc=0 tempo=0 sig=0/0 ptm=0 bar=0 "
                                     "cycle=0..0 pts=0 cts=0 clock=0 has=000000"})
      << "no context: all zero, nothing carried over from the block before";
}

TEST_F(SetupTest, EmptyBlockWithoutChangesCallsTheProcessorOnce) {
  Start("Arvexo Test Recorder");
  auto blk = StereoBlock(0);
  // A block without samples is not skipped: the processor still gets one call, with n=0.
  ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
  auto calls = AudioCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["n"], "0");
}

}  // namespace
}  // namespace arvexo::itest
