// Note events through IAudioProcessor::process: conversion of the host's input events,
// their delivery per chunk, and the output notes a processor queues, with every filter.
#include <limits>

#include "process_fixture.h"

namespace arvexo::itest {
namespace {

class EventsTest : public ProcessTest {
 protected:
  // The output notes the host received, as text.
  static std::vector<std::string> Sent(const host::EventList& l) {
    std::vector<std::string> out;
    for (const auto& e : l.events) {
      // The event type decides which member of the event, noteOn or noteOff, holds valid data.
      // Everything that is not a note-on is read as a note-off, so this helper suits lists that
      // contain just these two kinds.
      const bool on = e.type == vst3::kNoteOnEvent;
      out.push_back(std::string(on ? "on" : "off") + " bus=" + std::to_string(e.busIndex) +
                    " at=" + std::to_string(e.sampleOffset) +
                    " ch=" + std::to_string(on ? e.noteOn.channel : e.noteOff.channel) +
                    " pitch=" + std::to_string(on ? e.noteOn.pitch : e.noteOff.pitch) +
                    " vel=" + testbundleFmt(on ? e.noteOn.velocity : e.noteOff.velocity) +
                    " id=" + std::to_string(on ? e.noteOn.noteId : e.noteOff.noteId));
    }
    return out;
  }
  static std::string testbundleFmt(float v) {
    char b[32];
    // Nine significant digits tell any two different floats apart, so velocities such as 64/127,
    // printed as 0.503937006, can be compared as text. The 32 bytes are ample for this format.
    std::snprintf(b, sizeof b, "%.9g", v);
    return b;
  }
};

TEST_F(EventsTest, NoteEventsAreConvertedAndOrdered) {
  Start("Arvexo Test Recorder Multi");
  host::ProcessBlock blk(64, {2, 1}, {2, 1});
  // Velocities become whole numbers from 0 to 127 by rounding: 0.5 * 127 = 63.5 gives 64, and
  // 0.003 * 127 = 0.381 gives 0. A note-on with velocity 0 stays a note-on. The two events at
  // offset 5 keep the order in which they were added.
  blk.inputEvents.AddNoteOn(10, 0, 60, 1.0f)
      .AddNoteOn(5, 1, 61, 0.5f)
      .AddNoteOff(5, 2, 62, 0.003f, 1)  // another event bus: taken together
      .AddNoteOn(3, 15, 127, 0.0f);
  // The next three events are of kinds that are not converted. They must vanish without disturbing
  // the notes around them, even though their offsets of 1 and 0 would sort them to the front.
  vst3::Event poly{};
  poly.type = vst3::kPolyPressureEvent;
  poly.sampleOffset = 1;
  poly.polyPressure.pitch = 60;
  blk.inputEvents.Add(poly);
  vst3::Event expr{};
  expr.type = vst3::kNoteExpressionValueEvent;
  blk.inputEvents.Add(expr);
  vst3::Event data{};
  data.type = vst3::kDataEvent;
  blk.inputEvents.Add(data);
  ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
  EXPECT_EQ(TraceLinesWith("event"),
            (std::vector<std::string>{"event NoteOn{ch:15, note:127, vel:0, offset:3}",
                                      "event NoteOn{ch:1, note:61, vel:64, offset:5}",
                                      "event NoteOff{ch:2, note:62, vel:0, offset:5}",
                                      "event NoteOn{ch:0, note:60, vel:127, offset:10}"}));
}

TEST_F(EventsTest, OutOfRangeHostValuesKeepTheirLowBits) {
  Start("Arvexo Test Recorder Multi");
  host::ProcessBlock blk(64, {2, 1}, {2, 1});
  // Channel and pitch are cut to eight bits, not clamped: 0x105 becomes 5 and -1 becomes 255,
  // while 16 and 128 pass unchanged. Velocity is clamped instead, so 2.0 gives 127, -1.0 gives 0,
  // and NaN also ends up as 0.
  blk.inputEvents.AddNoteOn(0, 16, 128, 2.0f)
      .AddNoteOn(1, 0x105, -1, -1.0f)
      .AddNoteOff(2, 0, 60, std::numeric_limits<float>::quiet_NaN());
  ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
  EXPECT_EQ(TraceLinesWith("event"),
            (std::vector<std::string>{"event NoteOn{ch:16, note:128, vel:127, offset:0}",
                                      "event NoteOn{ch:5, note:255, vel:0, offset:1}",
                                      "event NoteOff{ch:0, note:60, vel:0, offset:2}"}));
}

TEST_F(EventsTest, EventsGoToTheChunkTheyFallIn) {
  Start("Arvexo Test Recorder Multi");
  host::ProcessBlock blk(256, {2, 1}, {2, 1});
  blk.changes.AddPoint(kParamA, 100, 0.5);
  // The pitches number the events in the order added, so the expected list shows how they were
  // sorted. Offsets are made relative to the chunk: 150 becomes 50 and 255 becomes 155 after the
  // cut at 100. Unlike parameter changes, events at -1 and 256 are discarded, not moved to an
  // edge.
  blk.inputEvents.AddNoteOn(150, 0, 1, 1.0f)
      .AddNoteOn(100, 0, 2, 1.0f)
      .AddNoteOn(99, 0, 3, 1.0f)
      .AddNoteOn(0, 0, 4, 1.0f)
      .AddNoteOn(-1, 0, 5, 1.0f)
      .AddNoteOn(256, 0, 6, 1.0f)
      .AddNoteOn(255, 0, 7, 1.0f);
  ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
  auto lines = TraceLines();
  // Audio and event lines are gathered into one list to keep their relative order. That ties each
  // event to the chunk it was delivered with, which two separate lists could not show.
  std::vector<std::string> seen;
  for (const auto& l : lines) {
    // Searching backwards from position 0 can match just at the start of the line, so this is a
    // prefix test. Other kinds of trace lines are left out.
    if (l.rfind("audio ", 0) == 0) seen.push_back("chunk n=" + ParseFields(l)["n"]);
    if (l.rfind("event ", 0) == 0) seen.push_back(l);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "chunk n=100", "event NoteOn{ch:0, note:4, vel:127, offset:0}",
                      "event NoteOn{ch:0, note:3, vel:127, offset:99}", "chunk n=156",
                      "event NoteOn{ch:0, note:2, vel:127, offset:0}",
                      "event NoteOn{ch:0, note:1, vel:127, offset:50}",
                      "event NoteOn{ch:0, note:7, vel:127, offset:155}"}));
}

TEST_F(EventsTest, UnreadableEventsAreSkipped) {
  Start("Arvexo Test Recorder Multi");
  struct Case {
    const char* name;
    void (*spoil)(host::ProcessBlock&);
    size_t events;
  };
  const Case cases[] = {
      {"one failing event", [](host::ProcessBlock& b) { b.inputEvents.failEvent = 1; }, 2},
      {"no getEvent", [](host::ProcessBlock& b) { b.inputEvents.table.getEvent = nullptr; }, 0},
      {"no getEventCount",
       [](host::ProcessBlock& b) { b.inputEvents.table.getEventCount = nullptr; }, 0},
      {"no table", [](host::ProcessBlock& b) { b.inputEvents.noTable = true; }, 0},
      {"no list", [](host::ProcessBlock& b) { b.withInputEvents = false; }, 0},
  };
  for (const auto& c : cases) {
    host::ProcessBlock blk(64, {2, 1}, {2, 1});
    blk.inputEvents.AddNoteOn(1, 0, 60, 1).AddNoteOn(2, 0, 61, 1).AddNoteOn(3, 0, 62, 1);
    c.spoil(blk);
    ClearTrace();
    ASSERT_EQ(blk.Process(ap), vst3::kResultOk) << c.name;
    EXPECT_EQ(TraceLinesWith("event").size(), c.events) << c.name;
    // A bad event list must not cost the block its audio, so one audio call is expected in every
    // case.
    EXPECT_EQ(AudioCalls().size(), 1u) << c.name;
  }
}

TEST_F(EventsTest, BusierBlocksThanTheQueueRoomStillArrive) {
  Start("Arvexo Test Recorder Multi");
  host::ProcessBlock blk(512, {2, 1}, {2, 1});
  // The offsets run backwards from 511 to 212, so the whole list has to be reversed on its way to
  // the processor. The last event added, i = 299, has pitch 299 % 128 = 43 and must arrive first.
  for (int i = 0; i < 300; ++i) blk.inputEvents.AddNoteOn(511 - i, 0, i % 128, 1);
  ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
  auto lines = TraceLinesWith("event");
  ASSERT_EQ(lines.size(), 300u);
  EXPECT_EQ(lines.front(), "event NoteOn{ch:0, note:43, vel:127, offset:212}");  // i = 299
  EXPECT_EQ(lines.back(), "event NoteOn{ch:0, note:0, vel:127, offset:511}");
}

TEST_F(EventsTest, OnlyValidNotesReachTheHostAtBlockOffsets) {
  Start("Arvexo Test Recorder Multi");
  SetParam(kParamEmit, 1.0);  // the filter set
  host::ProcessBlock blk(256, {2, 1}, {2, 1});
  // The cut gives two chunks, and the processor queues its notes in each with offsets counted from
  // the chunk start. The host needs block offsets, so 5 in the second chunk becomes 105 and its
  // last sample, 155, becomes 255.
  blk.changes.AddPoint(kParamA, 100, 0.5);
  ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
  EXPECT_EQ(Sent(blk.outputEvents),
            (std::vector<std::string>{"on bus=0 at=5 ch=0 pitch=60 vel=1 id=-1",
                                      "off bus=0 at=99 ch=15 pitch=127 vel=0 id=-1",
                                      "on bus=0 at=105 ch=0 pitch=60 vel=1 id=-1",
                                      "off bus=0 at=255 ch=15 pitch=127 vel=0 id=-1"}));
  // Zeroed fields: ppq, flags, tuning, length.
  for (const auto& e : blk.outputEvents.events) {
    EXPECT_EQ(e.ppqPosition, 0.0);
    EXPECT_EQ(e.flags, 0);
  }
  // Entry 0 is a note-on and entry 1 a note-off, as checked above, so each line reads the member
  // that was filled in.
  EXPECT_EQ(blk.outputEvents.events[0].noteOn.tuning, 0.0f);
  EXPECT_EQ(blk.outputEvents.events[0].noteOn.length, 0);
  EXPECT_EQ(blk.outputEvents.events[1].noteOff.tuning, 0.0f);
}

TEST_F(EventsTest, EchoedNotesKeepTheirPlaceAndVelocity) {
  Start("Arvexo Test Recorder Multi");
  SetParam(kParamEmit, 0.5);  // echo
  host::ProcessBlock blk(128, {2, 1}, {2, 1});
  // Velocities pass through the whole-number form on their way back out. An input of 0.5 becomes
  // 64 and returns as 64/127 = 0.503937, not 0.5, whereas 1/127 survives because it maps to
  // exactly 1. The note at offset 0 was added last and comes out first.
  blk.inputEvents.AddNoteOn(7, 3, 64, 0.5f)
      .AddNoteOff(20, 3, 64, 0.0f)
      .AddNoteOn(0, 0, 1, 1.0f / 127);
  ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
  EXPECT_EQ(Sent(blk.outputEvents),
            (std::vector<std::string>{"on bus=0 at=0 ch=0 pitch=1 vel=0.00787401572 id=-1",
                                      "on bus=0 at=7 ch=3 pitch=64 vel=0.503937006 id=-1",
                                      "off bus=0 at=20 ch=3 pitch=64 vel=0 id=-1"}));
}

TEST_F(EventsTest, NotesOutsideTheChunkAreDroppedNotCarried) {
  Start("Arvexo Test Recorder Multi");
  SetParam(kParamEmit, 0.5);              // echo
  SetParam(kParamEchoShift, 0.5 + 0.03);  // +60 samples
  host::ProcessBlock blk(128, {2, 1}, {2, 1});
  // The limit is the chunk, not the block. An echo at 64 would be a valid offset in this block of
  // 128, but it was queued during the first chunk, whose samples end at 63.
  blk.changes.AddPoint(kParamA, 64, 0.5);
  blk.inputEvents.AddNoteOn(2, 0, 10, 1).AddNoteOn(4, 0, 11, 1).AddNoteOn(70, 0, 12, 1);
  ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
  // First chunk (64 samples): 2 and 4 are echoed at 62 and 64; only 62 lies inside it.
  // Second chunk (64 samples): 70 arrives as 6 and is echoed at 66, past its end.
  EXPECT_EQ(Sent(blk.outputEvents),
            std::vector<std::string>{"on bus=0 at=62 ch=0 pitch=10 vel=1 id=-1"});
}

TEST_F(EventsTest, NoNoteOutputWithoutAnEventOutputBus) {
  Start("Arvexo Test Recorder");
  SetParam(kParamEmit, 1.0);
  StereoBlock blk(256);
  blk.changes.AddPoint(kParamA, 100, 0.5);
  ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
  // Counting the calls is stricter than looking at the list: the host is not even offered a note,
  // as opposed to being offered one and refusing it.
  EXPECT_EQ(blk.outputEvents.addEventCalls, 0);
  EXPECT_TRUE(blk.outputEvents.events.empty());
}

TEST_F(EventsTest, NotesGoToTheFirstEventOutputBusWhileItIsActive) {
  Start("Arvexo Test Recorder Notes");
  SetParam(kParamEmit, 1.0);
  host::ProcessBlock blk(64, {}, {2});
  ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
  EXPECT_EQ(Sent(blk.outputEvents),
            (std::vector<std::string>{"on bus=0 at=5 ch=0 pitch=60 vel=1 id=-1",
                                      "off bus=0 at=63 ch=15 pitch=127 vel=0 id=-1"}));
  // The second event output bus does not stand in for a deactivated first one.
  ASSERT_EQ(comp->lpVtbl->activateBus(comp, vst3::kEvent, vst3::kOutput, 0, 0), vst3::kResultOk);
  blk.NextBlock();
  ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
  EXPECT_TRUE(blk.outputEvents.events.empty());
  ASSERT_EQ(comp->lpVtbl->activateBus(comp, vst3::kEvent, vst3::kOutput, 0, 1), vst3::kResultOk);
  blk.NextBlock();
  ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
  // Each block yields two notes in this mode. Had the notes of the inactive block been held back,
  // there would be four here.
  EXPECT_EQ(blk.outputEvents.events.size(), 2u) << "nothing left over from the inactive block";
}

TEST_F(EventsTest, CapacityProviderIsAskedAtSetup) {
  // The fixture's own members are filled in here because SetupProcessing takes no instance and
  // works on the current one. The second recorder below stays local and is therefore set up
  // through its own table.
  inst = Create("Arvexo Test Recorder Notes");
  comp = inst->component();
  ap = inst->processor();
  ASSERT_EQ(comp->lpVtbl->initialize(comp, nullptr), vst3::kResultOk);
  // The unusual size 777 makes it plain that the number in the trace is the maximum block size
  // given at set-up.
  ASSERT_EQ(SetupProcessing(48000, 777), vst3::kResultOk);
  EXPECT_EQ(TraceLinesWith("outputEventCapacity"),
            std::vector<std::string>{"outputEventCapacity 777"});
  // The stereo recorder has no event output bus: the question is not asked.
  auto other = Create("Arvexo Test Recorder");
  auto* c2 = other->component();
  auto* a2 = other->processor();
  // This removes the line left by the first instance, which would otherwise make the emptiness
  // check at the end fail.
  ClearTrace();
  ASSERT_EQ(c2->lpVtbl->initialize(c2, nullptr), vst3::kResultOk);
  vst3::ProcessSetup s{vst3::kRealtime, vst3::kSample32, 512, 48000};
  ASSERT_EQ(a2->lpVtbl->setupProcessing(a2, &s), vst3::kResultOk);
  EXPECT_TRUE(TraceLinesWith("outputEventCapacity").empty());
}

TEST_F(EventsTest, HostOutputListThatMisbehaves) {
  Start("Arvexo Test Recorder Multi");
  SetParam(kParamEmit, 1.0);
  {
    host::ProcessBlock blk(64, {2, 1}, {2, 1});
    blk.outputEvents.capacity = 1;  // full after one: the next is still offered
    // Two notes are queued and the second is refused. The refusal is not passed on: process still
    // reports success.
    ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
    EXPECT_EQ(blk.outputEvents.events.size(), 1u);
    EXPECT_EQ(blk.outputEvents.addEventCalls, 2);
  }
  {
    host::ProcessBlock blk(64, {2, 1}, {2, 1});
    // Without a way to add events the notes have nowhere to go, and the call must still succeed.
    // Each scope builds a new block, so the damage does not carry over to the next case.
    blk.outputEvents.table.addEvent = nullptr;
    EXPECT_EQ(blk.Process(ap), vst3::kResultOk);
  }
  {
    host::ProcessBlock blk(64, {2, 1}, {2, 1});
    blk.outputEvents.noTable = true;
    EXPECT_EQ(blk.Process(ap), vst3::kResultOk);
  }
  {
    host::ProcessBlock blk(64, {2, 1}, {2, 1});
    blk.withOutputEvents = false;
    EXPECT_EQ(blk.Process(ap), vst3::kResultOk);
    // The queue is emptied by the next block, not sent late.
    blk.withOutputEvents = true;
    // Emission is turned off before the list comes back, so any note that shows up now could only
    // have been left over from the block without a list.
    SetParam(kParamEmit, 0.0);
    ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
    EXPECT_TRUE(blk.outputEvents.events.empty());
  }
}

TEST_F(EventsTest, SwitchingOffClearsAndProcessingGoesOn) {
  Start("Arvexo Test Recorder Multi");
  host::ProcessBlock blk(64, {2, 1}, {2, 1});
  blk.inputEvents.AddNoteOn(1, 0, 60, 1);
  ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
  // Deactivating and reactivating between two blocks must not bring the earlier note back. The
  // second block carries no input events, so any event line after the trace is cleared would come
  // from the first block.
  ASSERT_EQ(comp->lpVtbl->setActive(comp, 0), vst3::kResultOk);
  ASSERT_EQ(comp->lpVtbl->setActive(comp, 1), vst3::kResultOk);
  blk.NextBlock();
  ClearTrace();
  ASSERT_EQ(blk.Process(ap), vst3::kResultOk);
  EXPECT_TRUE(TraceLinesWith("event").empty());
  EXPECT_EQ(AudioCalls().size(), 1u);
}

}  // namespace
}  // namespace arvexo::itest
