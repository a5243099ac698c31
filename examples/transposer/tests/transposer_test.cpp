// The transposer's notes in and out, through a process context as the framework fills it.
#include "transposer.h"

#include <gtest/gtest.h>

#include <vector>

namespace example::transposer {
namespace {

using namespace arvexo;

// A processor set up at 48000 Hz for blocks of 256 samples. in() queues events and run() plays
// them and returns the output as text, so a test compares whole blocks at once.
struct Block {
  TransposerProcessor proc;
  std::unique_ptr<process::Context> ctx = process::NewContext(256, proc.GetParameters());

  Block() {
    EXPECT_FALSE(proc.Initialize(48000, 256));
    EXPECT_FALSE(proc.SetActive(true));
    ctx->SampleRate = 48000;
    ctx->SetNumSamples(256);
  }
  // The event is taken by value, so setting the offset does not touch the caller's copy.
  void in(midi::Event e, int32_t offset) {
    e.Offset = offset;
    ctx->AddInputEvent(e);
  }
  // One block: the notes that came out, as "NoteOn 67 @10".
  std::vector<std::string> run() {
    proc.ProcessAudio(*ctx);
    std::vector<midi::Event> got;
    ctx->AppendOutputEvents(got);
    // Drops input and output events alike: without it the next run() would repeat the old notes
    // and list this block's output again.
    ctx->ClearAllEvents();
    std::vector<std::string> out;
    for (const auto& e : got) {
      // The full text also holds channel and velocity, for example "NoteOn 67 ch0 v100 @10", so a
      // wrong value in any of these fields fails the comparison.
      out.push_back(midi::String(e.Type) + " " + std::to_string(e.Note()) + " ch" +
                    std::to_string(e.Channel) + " v" + std::to_string(e.Velocity()) + " @" +
                    std::to_string(e.Offset));
    }
    return out;
  }
};

using Notes = std::vector<std::string>;

TEST(Transposer, MovesNotesAtTheirOffsets) {
  Block b;
  b.proc.Semitones().SetPlain(7);
  b.in(midi::NewNoteOn(0, 60, 100), 10);
  b.in(midi::NewNoteOn(3, 64, 90), 200);
  EXPECT_EQ(b.run(), (Notes{"NoteOn 67 ch0 v100 @10", "NoteOn 71 ch3 v90 @200"}));
  // The release comes a block after its start, so the map of sent notes has to last between
  // blocks. Its own velocity, 40, is passed on.
  b.in(midi::NewNoteOff(0, 60, 40), 5);
  EXPECT_EQ(b.run(), (Notes{"NoteOff 67 ch0 v40 @5"}));
}

TEST(Transposer, AReleaseFollowsItsStartAfterTheAmountChanged) {
  Block b;
  b.proc.Semitones().SetPlain(-12);
  b.in(midi::NewNoteOn(0, 60, 100), 0);
  EXPECT_EQ(b.run(), (Notes{"NoteOn 48 ch0 v100 @0"}));
  b.proc.Semitones().SetPlain(5);
  // With the new amount key 60 would map to 65, but the note sounding is 60 - 12 = 48, so 48 has
  // to be ended.
  b.in(midi::NewNoteOff(0, 60, 0), 3);
  b.in(midi::NewNoteOn(0, 60, 0), 4);  // a second release: nothing is sounding any more
  EXPECT_EQ(b.run(), (Notes{"NoteOff 48 ch0 v0 @3"}));
}

TEST(Transposer, NotesMovedOutOfRangeAreLeftOutWithTheirReleases) {
  Block b;
  b.proc.Semitones().SetPlain(24);
  // 120 + 24 = 144 is above 127 and is dropped, while 100 + 24 = 124 passes. Below, the release of
  // key 120 must likewise produce nothing.
  b.in(midi::NewNoteOn(0, 120, 100), 0);
  b.in(midi::NewNoteOn(0, 100, 100), 1);
  EXPECT_EQ(b.run(), (Notes{"NoteOn 124 ch0 v100 @1"}));
  b.in(midi::NewNoteOff(0, 120, 0), 0);
  b.in(midi::NewNoteOff(0, 100, 0), 1);
  EXPECT_EQ(b.run(), (Notes{"NoteOff 124 ch0 v0 @1"}));
}

TEST(Transposer, ARepeatedKeyEndsItsFirstNote) {
  Block b;
  b.proc.Semitones().SetPlain(2);
  b.in(midi::NewNoteOn(1, 50, 100), 0);
  b.run();
  b.proc.Semitones().SetPlain(3);
  b.in(midi::NewNoteOn(1, 50, 80), 20);
  // The old note, 50 + 2 = 52, ends before the new one, 50 + 3 = 53, starts. Both have offset 20,
  // so their order in the list matters.
  EXPECT_EQ(b.run(), (Notes{"NoteOff 52 ch1 v0 @20", "NoteOn 53 ch1 v80 @20"}));
}

TEST(Transposer, OtherEventsDoNotComeOut) {
  Block b;
  midi::Event cc;
  cc.Type = midi::EventType::ControlChange;
  cc.Data1 = 1;
  cc.Data2 = 64;
  b.in(cc, 0);
  EXPECT_TRUE(b.run().empty());
}

TEST(Transposer, SwitchingOffForgetsHeldKeys) {
  Block b;
  b.in(midi::NewNoteOn(0, 60, 100), 0);
  b.run();
  EXPECT_FALSE(b.proc.SetActive(false));
  EXPECT_FALSE(b.proc.SetActive(true));
  // The map was emptied by switching off, so this release finds no note to end.
  b.in(midi::NewNoteOff(0, 60, 0), 0);
  EXPECT_TRUE(b.run().empty());
}

TEST(TransposerText, SemitoneTexts) {
  TransposerProcessor proc;
  auto& p = proc.Semitones();
  // 48 steps of one semitone, from -24 to +24, which makes 49 values.
  EXPECT_EQ(p.StepCount(), 2 * kMaxSemitones);
  EXPECT_EQ(p.FormatValue(p.Normalize(7)), "+7 st");
  EXPECT_EQ(p.FormatValue(p.Normalize(-12)), "-12 st");
  EXPECT_EQ(p.FormatValue(p.Normalize(0)), "0 st");
  // The last text needs all the rules at once: outer spaces, a plus sign, and an upper-case unit
  // without a space before it.
  for (const char* text : {"+7 st", "7", "7 semitones", " +7ST "}) {
    auto v = p.ParseValue(text);
    ASSERT_FALSE(v.err) << text;
    EXPECT_NEAR(p.Denormalize(v.value), 7, 1e-9) << text;
  }
  EXPECT_TRUE(p.ParseValue("up").err);
}

TEST(TransposerInfo, NotesInAndOutWithoutAudio) {
  TransposerProcessor proc;
  auto buses = proc.GetBuses();
  ASSERT_TRUE(buses);
  EXPECT_EQ(buses->GetBusCount(bus::Event, bus::Input), 1);
  EXPECT_EQ(buses->GetBusCount(bus::Event, bus::Output), 1);
  EXPECT_EQ(buses->GetBusCount(bus::Audio, bus::Input), 0);
  EXPECT_EQ(buses->GetBusCount(bus::Audio, bus::Output), 0);
}

}  // namespace
}  // namespace example::transposer
