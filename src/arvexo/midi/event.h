// Note events in the framework's compact MIDI-like form, the ordered event queue and the
// pair of queues every process context owns.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <vector>

namespace arvexo::midi {

enum class EventType : uint8_t {
  NoteOff = 0,
  NoteOn = 1,
  PolyPressure = 2,
  ControlChange = 3,
  ProgramChange = 4,
  ChannelPressure = 5,
  PitchBend = 6,
  SysEx = 7,
  Clock = 8,
  Start = 9,
  Stop = 10,
  Continue = 11,
  Reset = 12,
  ActiveSensing = 13,
};

// The type's name ("NoteOn"), or "EventType(%d)" for a value without one.
std::string String(EventType t);

struct Event {
  std::vector<uint8_t> SysEx;  // payload of a SysEx event; empty for every other type
  int32_t Offset = 0;          // samples from the start of the block or chunk
  int16_t Bend = 0;            // PitchBend value
  EventType Type = EventType::NoteOff;
  uint8_t Channel = 0;  // 0 to 15 for valid events
  uint8_t Data1 = 0;    // note, controller, program or channel pressure
  uint8_t Data2 = 0;    // velocity, poly pressure or controller value

  // Data1 for NoteOff, NoteOn and PolyPressure; 0 otherwise.
  uint8_t Note() const noexcept;
  // Data2 for NoteOff and NoteOn; 0 otherwise.
  uint8_t Velocity() const noexcept;
  // Bend of a PitchBend event scaled to -1 .. 1 (-8192 gives -1, 8191 gives 1); 0 otherwise.
  double NormalizedBend() const noexcept;
  // A copy whose Offset is moved by delta samples (negative moves it earlier).
  Event ShiftOffset(int32_t delta) const;
  // "NoteOn{ch:0, note:60, vel:127, offset:10}" and the like.
  std::string String() const;
};

// A NoteOn with channel, note and velocity, at offset 0.
Event NewNoteOn(uint8_t channel, uint8_t note, uint8_t velocity);
// A NoteOff with channel, note and velocity, at offset 0.
Event NewNoteOff(uint8_t channel, uint8_t note, uint8_t velocity);

// A host velocity (0 to 1) as a MIDI velocity: v * 127 rounded half away from zero,
// then limited to 0 .. 127; NaN gives 0.
uint8_t velocityToMIDI(double v) noexcept;

// Events kept in Offset order; events with equal offsets stay in the order they were
// added. The events are guarded by the queue's reader-writer lock: the audio thread fills
// and drains the queues while the set-up thread may clear them (switching off). An atomic
// count, written under the lock, lets clearing and reading skip the lock when the queue
// is empty, which is most blocks of most processors; operations on a queue that holds
// events always take it.
class EventQueue {
 public:
  static constexpr size_t kDefaultRoom = 128;

  EventQueue();
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  // [audio thread] no allocation while the room lasts. Inserts after the last event
  // whose Offset is at most the new one's.
  void Add(const Event& e);
  // [any thread] appends every queued event, in queue order, to list.
  void AppendAllEvents(std::vector<Event>& list) const;
  // [any thread] empties the queue, keeping its room.
  void Clear();
  // [set-up thread] makes room for at least n events, keeping the queued ones.
  void Reserve(size_t n);

  bool IsEmpty() const;
  size_t Size() const;
  size_t Room() const;
  // Adds delta to the Offset of every queued event (order is unchanged).
  void OffsetEvents(int32_t delta);
  // Removes the events with Offset below n (those of the first n samples) and moves the
  // rest n samples earlier, as when the first n samples of a block have been processed.
  void RemoveProcessedEvents(int32_t n);

  // Calls f(const Event&) for each queued event in order, under the read lock; f must not
  // call back into this queue.
  template <typename F>
  void ForEach(F&& f) const {
    if (size_.load(std::memory_order_acquire) == 0) return;
    std::shared_lock lock(mu_);
    for (const Event& e : events_) f(e);
  }

 private:
  void insert(const Event& e);

  std::vector<Event> events_;
  mutable std::shared_mutex mu_;
  std::atomic<size_t> size_{0};  // events_.size(), stored under mu_
};

// The input and output queues of one process context.
class EventBuffer {
 public:
  EventQueue inputQueue;
  EventQueue outputQueue;

  void ClearAll() {
    inputQueue.Clear();
    outputQueue.Clear();
  }
  void ClearInput() { inputQueue.Clear(); }
  void ClearOutput() { outputQueue.Clear(); }
  void AddInputEvent(const Event& e) { inputQueue.Add(e); }
  void AppendOutputEvents(std::vector<Event>& list) const { outputQueue.AppendAllEvents(list); }
  // Gives the output queue room for at least n events.
  void ReserveOutputEvents(size_t n) { outputQueue.Reserve(n); }
};

}  // namespace arvexo::midi
