/*
 * Checks MIDI events on their own, then the queues that hold them. Events are tested for their
 * text, for accessors that depend on the type, and for offset and value conversions. The queue
 * tests build note-ons whose note number serves as a label, so that order and survival can be read
 * back after sorting, shifting or removal. Later tests cover the separation of a buffer's input
 * and output queues, and clearing a queue from a second thread while the first one fills it.
 */
#include "arvexo/midi/event.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace arvexo::midi {
namespace {

Event at(int32_t offset, uint8_t note) {
  Event e = NewNoteOn(0, note, 100);
  e.Offset = offset;
  return e;
}

// Lists the notes in the order ForEach visits them, which turns a check of queue order into a
// comparison of labels.
std::vector<uint8_t> notes(const EventQueue& q) {
  std::vector<uint8_t> out;
  q.ForEach([&](const Event& e) { out.push_back(e.Data1); });
  return out;
}

TEST(EventType, Names) {
  EXPECT_EQ(String(EventType::NoteOff), "NoteOff");
  EXPECT_EQ(String(EventType::PitchBend), "PitchBend");
  EXPECT_EQ(String(EventType::ActiveSensing), "ActiveSensing");
  // Values without a name, whether just past the named ones or at the top of the byte, print their
  // number instead of failing.
  EXPECT_EQ(String(static_cast<EventType>(14)), "EventType(14)");
  EXPECT_EQ(String(static_cast<EventType>(20)), "EventType(20)");
  EXPECT_EQ(String(static_cast<EventType>(255)), "EventType(255)");
}

TEST(Event, Text) {
  struct Case {
    Event e;
    const char* want;
  };
  // Fields not set here keep their defaults, which is why poly is expected to print channel 0 and
  // offset 0.
  Event pc;
  pc.Type = EventType::ProgramChange;
  pc.Channel = 2;
  pc.Data1 = 7;
  Event bend;
  bend.Type = EventType::PitchBend;
  bend.Channel = 1;
  bend.Bend = -8192;
  bend.Offset = 3;
  Event sysex;
  sysex.Type = EventType::SysEx;
  sysex.SysEx = {0xF0, 1, 2, 0xF7};
  Event cc;
  cc.Type = EventType::ControlChange;
  cc.Channel = 15;
  cc.Data1 = 7;
  cc.Data2 = 127;
  Event poly;
  poly.Type = EventType::PolyPressure;
  poly.Data1 = 60;
  poly.Data2 = 9;
  Event chp;
  chp.Type = EventType::ChannelPressure;
  chp.Channel = 4;
  chp.Data1 = 33;
  Event clock;
  clock.Type = EventType::Clock;
  clock.Offset = -1;
  Event odd;
  // With an unknown type the text cannot tell what the data bytes mean, so it gives the offset
  // alone.
  odd.Type = static_cast<EventType>(20);
  Event on = NewNoteOn(0, 60, 127);
  on.Offset = 10;
  const Case cases[] = {
      {pc, "ProgramChange{ch:2, prog:7, offset:0}"},
      {on, "NoteOn{ch:0, note:60, vel:127, offset:10}"},
      {NewNoteOff(3, 1, 0), "NoteOff{ch:3, note:1, vel:0, offset:0}"},
      {bend, "PitchBend{ch:1, val:-8192, offset:3}"},
      {sysex, "SysEx{bytes:4, offset:0}"},
      {cc, "ControlChange{ch:15, ctrl:7, val:127, offset:0}"},
      {poly, "PolyPressure{ch:0, note:60, pressure:9, offset:0}"},
      {chp, "ChannelPressure{ch:4, pressure:33, offset:0}"},
      {clock, "Clock{offset:-1}"},
      {odd, "EventType(20){offset:0}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.e.String(), c.want);
}

TEST(Event, NoteAndVelocityOnlyWhereTheTypeHasThem) {
  Event e;
  // Both data bytes stay set for every case, so a zero below comes from the type and not from
  // empty data. PolyPressure has a note, but its second byte is a pressure, hence velocity 0.
  e.Data1 = 61;
  e.Data2 = 99;
  struct Case {
    EventType t;
    uint8_t note, vel;
  };
  const Case cases[] = {
      {EventType::NoteOff, 61, 99},     {EventType::NoteOn, 61, 99},
      {EventType::PolyPressure, 61, 0}, {EventType::ControlChange, 0, 0},
      {EventType::ProgramChange, 0, 0}, {EventType::SysEx, 0, 0},
  };
  for (const auto& c : cases) {
    e.Type = c.t;
    EXPECT_EQ(e.Note(), c.note) << String(c.t);
    EXPECT_EQ(e.Velocity(), c.vel) << String(c.t);
  }
}

TEST(Event, ShiftAndBend) {
  Event e = at(150, 1);
  // ShiftOffset returns a shifted copy: 150 - 100 is 50, and the next call starts from 150 again
  // and gives 155.
  EXPECT_EQ(e.ShiftOffset(-100).Offset, 50);
  EXPECT_EQ(e.ShiftOffset(5).Offset, 155);
  EXPECT_EQ(e.Offset, 150) << "the original is unchanged";
  Event b;
  b.Type = EventType::PitchBend;
  // The bend range is lopsided, yet both ends must give exactly 1 in size. One divisor without
  // clamping could not do that: 8191 / 8192 falls short of 1, and -8192 / 8191 goes past -1.
  b.Bend = -8192;
  EXPECT_EQ(b.NormalizedBend(), -1.0);
  b.Bend = 8191;
  EXPECT_EQ(b.NormalizedBend(), 1.0);
  b.Bend = 0;
  EXPECT_EQ(b.NormalizedBend(), 0.0);
  // An out-of-range bend is clamped, not scaled on past 1.
  b.Bend = 30000;
  EXPECT_EQ(b.NormalizedBend(), 1.0);
  b.Type = EventType::NoteOn;
  // The bend value is ignored when the type is not PitchBend.
  b.Bend = 100;
  EXPECT_EQ(b.NormalizedBend(), 0.0);
}

TEST(Velocity, ToMIDI) {
  struct Case {
    double v;
    uint8_t want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Values are scaled by 127 and rounded, with halves going up: 0.5 gives 63.5 and so 64, and 2.5
  // / 127 gives 3, where rounding to even would give 2. So 0.003, about 0.38 once scaled, becomes
  // 0. Infinities clamp to the ends and NaN counts as 0.
  const Case cases[] = {
      {1.0, 127},     {0.5, 64},      {0.003, 0},     {0.0, 0},
      {-0.5, 0},      {2.0, 127},     {nan, 0},       {inf, 127},
      {-inf, 0},      {3.5 / 127, 4}, {2.5 / 127, 3}, {static_cast<double>(0.5f), 64},
      {1.0 / 127, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(velocityToMIDI(c.v), c.want) << c.v;
}

TEST(EventQueue, OrderedInsertKeepsAdditionOrderAmongEqualOffsets) {
  EventQueue q;
  q.Add(at(5, 1));
  q.Add(at(5, 2));
  q.Add(at(3, 3));
  q.Add(at(9, 4));
  q.Add(at(5, 5));
  q.Add(at(-1, 6));
  q.Add(at(3, 7));
  // By offset this is -1: 6, then 3: 3 and 7, then 5: 1, 2 and 5, then 9: 4. Within one offset the
  // notes stand in the order they were added.
  EXPECT_EQ(notes(q), (std::vector<uint8_t>{6, 3, 7, 1, 2, 5, 4}));
  std::vector<Event> out{at(100, 99)};
  q.AppendAllEvents(out);
  ASSERT_EQ(out.size(), 8u);
  EXPECT_EQ(out[0].Data1, 99) << "appends, does not replace";
  EXPECT_EQ(out[1].Data1, 6);
  EXPECT_EQ(out[7].Data1, 4);
}

TEST(EventQueue, ClearKeepsRoomAndReserveOnlyGrows) {
  EventQueue q;
  EXPECT_EQ(q.Room(), EventQueue::kDefaultRoom);
  EXPECT_TRUE(q.IsEmpty());
  for (int i = 0; i < 200; ++i) q.Add(at(i, 1));
  EXPECT_EQ(q.Size(), 200u) << "grows past its first room";
  // Taken after the growth, so the checks below show that Clear and a smaller Reserve keep the
  // larger room.
  const size_t room = q.Room();
  q.Clear();
  EXPECT_TRUE(q.IsEmpty());
  EXPECT_EQ(q.Room(), room);
  q.Reserve(10);
  EXPECT_EQ(q.Room(), room);
  q.Add(at(1, 1));
  q.Reserve(4096);
  EXPECT_GE(q.Room(), 4096u);
  EXPECT_EQ(q.Size(), 1u) << "reserving keeps the queued events";
}

TEST(EventQueue, OffsetAndRemoveProcessed) {
  EventQueue q;
  for (int32_t off : {0, 10, 10, 20, 35}) q.Add(at(off, static_cast<uint8_t>(off)));
  // Drops what lies before offset 10 and moves the rest back by 10, so 10, 10, 20, 35 become 0, 0,
  // 10, 25. An event exactly at 10 is kept, as it belongs to the start of the next block.
  q.RemoveProcessedEvents(10);
  std::vector<Event> out;
  q.AppendAllEvents(out);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].Offset, 0);
  // The label still holds the old offset, which proves that the event at 10 survived and not the
  // one at 0.
  EXPECT_EQ(out[0].Data1, 10);
  EXPECT_EQ(out[3].Offset, 25);
  q.OffsetEvents(100);
  out.clear();
  q.AppendAllEvents(out);
  EXPECT_EQ(out[0].Offset, 100);
  EXPECT_EQ(out[3].Offset, 125);
}

TEST(EventBuffer, QueuesAreSeparate) {
  EventBuffer b;
  b.AddInputEvent(at(1, 1));
  b.outputQueue.Add(at(2, 2));
  b.ClearInput();
  EXPECT_TRUE(b.inputQueue.IsEmpty());
  std::vector<Event> out;
  b.AppendOutputEvents(out);
  ASSERT_EQ(out.size(), 1u);
  b.ReserveOutputEvents(1000);
  EXPECT_GE(b.outputQueue.Room(), 1000u);
  EXPECT_EQ(b.inputQueue.Room(), EventQueue::kDefaultRoom);
  b.AddInputEvent(at(1, 1));
  b.ClearAll();
  EXPECT_TRUE(b.inputQueue.IsEmpty());
  EXPECT_TRUE(b.outputQueue.IsEmpty());
}

// One thread fills and drains while another clears, as setActive(false) does.
TEST(EventQueue, ClearFromAnotherThread) {
  EventQueue q;
  std::thread clearer([&] {
    for (int i = 0; i < 2000; ++i) q.Clear();
  });
  for (int i = 0; i < 2000; ++i) {
    q.Add(at(i % 50, 1));
    std::vector<Event> out;
    // More than the queue can hold here, so appending does not have to reallocate.
    out.reserve(256);
    q.AppendAllEvents(out);
    // The bound holds however the threads interleave: this thread clears at every hundredth pass,
    // so at most 100 events, those of passes 1 to 100 for example, can gather. The check must not
    // be an ASSERT, since returning before the join would destroy a joinable thread and end the
    // program.
    EXPECT_LE(out.size(), 128u);
    if (i % 100 == 0) q.Clear();
  }
  clearer.join();
}

}  // namespace
}  // namespace arvexo::midi
