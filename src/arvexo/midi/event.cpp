/*
 * Provides the accessors, text form and constructors of MIDI events, and a queue that keeps them
 * ordered by offset. Adding places an event at its sorted position, and removing processed events
 * relies on that order for its binary search. A shared mutex guards the list, while an atomic copy
 * of its size answers emptiness and size queries without the lock. Methods that change the number
 * of entries update that copy before they release the lock.
 */
#include "arvexo/midi/event.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "arvexo/core/error.h"

namespace arvexo::midi {

namespace {

// Indexed by the numeric value of EventType, so the order here must match the enum.
constexpr const char* kTypeNames[] = {
    "NoteOff",       "NoteOn",          "PolyPressure", "ControlChange",
    "ProgramChange", "ChannelPressure", "PitchBend",    "SysEx",
    "Clock",         "Start",           "Stop",         "Continue",
    "Reset",         "ActiveSensing",
};

bool isNote(EventType t) { return t == EventType::NoteOff || t == EventType::NoteOn; }

}  // namespace

std::string String(EventType t) {
  const auto v = static_cast<uint8_t>(t);
  // Values beyond the table are printed as numbers: 14 gives "EventType(14)".
  if (v < std::size(kTypeNames)) return kTypeNames[v];
  return Sprintf("EventType(%d)", v);
}

// Other types give 0, which is also a valid note number, so a caller has to check Type to tell
// them apart.
uint8_t Event::Note() const noexcept {
  return isNote(Type) || Type == EventType::PolyPressure ? Data1 : 0;
}

// PolyPressure carries its pressure in Data2, so it reports no velocity.
uint8_t Event::Velocity() const noexcept { return isNote(Type) ? Data2 : 0; }

double Event::NormalizedBend() const noexcept {
  if (Type != EventType::PitchBend) return 0;
  // The bend range is lopsided, so each side has its own divisor: -8192 gives exactly -1, 8191
  // exactly 1, and 0 stays 0.
  const double v = Bend < 0 ? Bend / 8192.0 : Bend / 8191.0;
  return std::clamp(v, -1.0, 1.0);
}

Event Event::ShiftOffset(int32_t delta) const {
  Event e = *this;
  // Added in 64 bits because overflow of a signed 32-bit sum is undefined.
  e.Offset = static_cast<int32_t>(static_cast<int64_t>(Offset) + delta);
  return e;
}

std::string Event::String() const {
  // The qualifier is needed: inside this member, plain String would find the member itself.
  std::string s = midi::String(Type);
  s += '{';
  switch (Type) {
    case EventType::NoteOff:
    case EventType::NoteOn:
      s += Sprintf("ch:%d, note:%d, vel:%d, ", Channel, Data1, Data2);
      break;
    case EventType::PolyPressure:
      s += Sprintf("ch:%d, note:%d, pressure:%d, ", Channel, Data1, Data2);
      break;
    case EventType::ControlChange:
      s += Sprintf("ch:%d, ctrl:%d, val:%d, ", Channel, Data1, Data2);
      break;
    case EventType::ProgramChange:
      s += Sprintf("ch:%d, prog:%d, ", Channel, Data1);
      break;
    case EventType::ChannelPressure:
      s += Sprintf("ch:%d, pressure:%d, ", Channel, Data1);
      break;
    case EventType::PitchBend:
      s += Sprintf("ch:%d, val:%d, ", Channel, Bend);
      break;
    case EventType::SysEx:
      s += Sprintf("bytes:%d, ", SysEx.size());
      break;
    // The remaining types carry no data worth printing and show just the offset, as in
    // "Clock{offset:0}".
    default:
      break;
  }
  s += Sprintf("offset:%d}", Offset);
  return s;
}

Event NewNoteOn(uint8_t channel, uint8_t note, uint8_t velocity) {
  Event e;
  e.Type = EventType::NoteOn;
  e.Channel = channel;
  e.Data1 = note;
  e.Data2 = velocity;
  return e;
}

Event NewNoteOff(uint8_t channel, uint8_t note, uint8_t velocity) {
  Event e = NewNoteOn(channel, note, velocity);
  e.Type = EventType::NoteOff;
  return e;
}

uint8_t velocityToMIDI(double v) noexcept {
  const double x = std::round(v * 127.0);  // halves away from zero
  if (!(x > 0)) return 0;                  // also NaN
  // Both bounds are tested before the cast, since converting an out-of-range double to uint8_t is
  // undefined. In range, 0.5 gives 63.5 and rounds to 64.
  if (x > 127) return 127;
  return static_cast<uint8_t>(x);
}

EventQueue::EventQueue() { events_.reserve(kDefaultRoom); }

// The caller must hold mu_ exclusively and update size_ afterwards.
void EventQueue::insert(const Event& e) {
  // After the last event whose offset is <= e.Offset: equal offsets keep their order.
  auto pos = std::upper_bound(events_.begin(), events_.end(), e.Offset,
                              [](int32_t off, const Event& q) { return off < q.Offset; });
  // With offsets 0, 10, 10, 20 queued, a new 10 goes in just before the 20.
  events_.insert(pos, e);
}

void EventQueue::Add(const Event& e) {
  std::unique_lock lock(mu_);
  insert(e);
  size_.store(events_.size(), std::memory_order_release);
}

void EventQueue::AppendAllEvents(std::vector<Event>& list) const {
  // An empty queue costs one atomic load and no lock. An Add running at the same moment may be
  // missed and is then seen by a later call.
  if (size_.load(std::memory_order_acquire) == 0) return;
  std::shared_lock lock(mu_);
  list.insert(list.end(), events_.begin(), events_.end());
}

void EventQueue::Clear() {
  if (size_.load(std::memory_order_acquire) == 0) return;
  std::unique_lock lock(mu_);
  events_.clear();  // destroys the entries (and their payloads); the room stays
  // Stored while the lock is held, so it cannot overwrite the size set by a later Add.
  size_.store(0, std::memory_order_release);
}

void EventQueue::Reserve(size_t n) {
  std::unique_lock lock(mu_);
  if (events_.capacity() < n) events_.reserve(n);
}

bool EventQueue::IsEmpty() const { return size_.load(std::memory_order_acquire) == 0; }

size_t EventQueue::Size() const { return size_.load(std::memory_order_acquire); }

size_t EventQueue::Room() const {
  std::shared_lock lock(mu_);
  return events_.capacity();
}

void EventQueue::OffsetEvents(int32_t delta) {
  std::unique_lock lock(mu_);
  // Shifting every entry by the same delta keeps the list sorted as long as no offset leaves the
  // int32_t range.
  for (Event& e : events_) e.Offset = static_cast<int32_t>(static_cast<int64_t>(e.Offset) + delta);
}

void EventQueue::RemoveProcessedEvents(int32_t n) {
  std::unique_lock lock(mu_);
  // Finds the first entry at or after n. With n = 64, offsets 0, 63, 64, 100 lose the first two,
  // and the rest become 0 and 36, counted from the new start.
  auto firstKept = std::lower_bound(events_.begin(), events_.end(), n,
                                    [](const Event& q, int32_t off) { return q.Offset < off; });
  events_.erase(events_.begin(), firstKept);
  size_.store(events_.size(), std::memory_order_release);
  for (Event& e : events_) e.Offset = static_cast<int32_t>(static_cast<int64_t>(e.Offset) - n);
}

}  // namespace arvexo::midi
