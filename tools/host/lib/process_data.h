// The host side of a process call: audio buses with their channel tables, a transport
// context, parameter changes with value queues, and input and output event lists. Each
// object carries its own copy of its interface table, so a test can take methods away
// (set them to null), take the whole table away, or make single calls fail, the way a
// careless host might.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

#include "arvexo/formats/vst3/abi.h"

namespace arvexo::host {

// An interface record as the plug-in sees it: the table pointer first, then our owner.
template <typename Vtbl, typename Owner>
struct Face {
  const Vtbl* lpVtbl;
  Owner* owner;
};

class ParamValueQueue {
 public:
  explicit ParamValueQueue(uint32_t id);
  ParamValueQueue(const ParamValueQueue&) = delete;
  ParamValueQueue& operator=(const ParamValueQueue&) = delete;

  vst3::IParamValueQueue* get() { return reinterpret_cast<vst3::IParamValueQueue*>(&face_); }
  ParamValueQueue& AddPoint(int32_t offset, double value);

  struct Point {
    int32_t offset;
    double value;
  };
  uint32_t id;
  std::vector<Point> points;
  // Misbehaviour.
  vst3::IParamValueQueueVtbl table;  // null a method to take it away
  bool noTable = false;              // lpVtbl itself is null
  int32_t failPoint = -1;            // getPoint answers kResultFalse for this index
  int32_t pointCountOverride = -1;   // getPointCount answers this instead, when >= 0
  int32_t getPointCalls = 0;         // how often getPoint was called

 private:
  Face<vst3::IParamValueQueueVtbl, ParamValueQueue> face_;
};

class ParameterChanges {
 public:
  ParameterChanges();
  ParameterChanges(const ParameterChanges&) = delete;
  ParameterChanges& operator=(const ParameterChanges&) = delete;

  vst3::IParameterChanges* get() { return reinterpret_cast<vst3::IParameterChanges*>(&face_); }
  // A new queue at the end of the list.
  ParamValueQueue& AddQueue(uint32_t id);
  // A point on the last queue of that parameter (a new queue when there is none).
  ParamValueQueue& AddPoint(uint32_t id, int32_t offset, double value);
  // A list position whose getParameterData answers null.
  void AddNullQueue();
  void Clear();
  size_t Size() const { return slots_.size(); }

  vst3::IParameterChangesVtbl table;
  bool noTable = false;

 private:
  static int32_t getParameterCount(vst3::IParameterChanges* self) noexcept;
  static vst3::IParamValueQueue* getParameterData(vst3::IParameterChanges* self,
                                                  int32_t index) noexcept;
  static vst3::IParamValueQueue* addParameterData(vst3::IParameterChanges* self,
                                                  const vst3::ParamID* id, int32_t* index) noexcept;
  Face<vst3::IParameterChangesVtbl, ParameterChanges> face_;
  std::deque<ParamValueQueue> queues_;   // stable addresses
  std::vector<ParamValueQueue*> slots_;  // null for AddNullQueue
};

class EventList {
 public:
  EventList();
  EventList(const EventList&) = delete;
  EventList& operator=(const EventList&) = delete;

  vst3::IEventList* get() { return reinterpret_cast<vst3::IEventList*>(&face_); }
  EventList& AddNoteOn(int32_t offset, int16_t channel, int16_t pitch, float velocity,
                       int32_t busIndex = 0);
  EventList& AddNoteOff(int32_t offset, int16_t channel, int16_t pitch, float velocity,
                        int32_t busIndex = 0);
  EventList& Add(const vst3::Event& e);
  void Clear() { events.clear(); }

  std::vector<vst3::Event> events;  // what getEvent hands out, and what addEvent received
  vst3::IEventListVtbl table;
  bool noTable = false;
  int32_t failEvent = -1;  // getEvent answers kResultFalse for this index
  // addEvent answers kResultFalse and keeps nothing once this many events are held.
  size_t capacity = std::numeric_limits<size_t>::max();
  int32_t addEventCalls = 0;

 private:
  Face<vst3::IEventListVtbl, EventList> face_;
};

// The audio buffers of one direction: for each bus, sample storage, the channel pointer
// table and the AudioBusBuffers record.
struct AudioBuses {
  // channelsPerBus[i] channels for bus i, each numSamples long (filled with 0).
  void Resize(const std::vector<int32_t>& channelsPerBus, int32_t numSamples);
  void Fill(float value);
  float* Channel(size_t bus, size_t ch) { return samples[bus][ch].data(); }
  std::vector<float>& Samples(size_t bus, size_t ch) { return samples[bus][ch]; }

  std::vector<std::vector<std::vector<float>>> samples;
  std::vector<std::vector<float*>> tables;
  std::vector<vst3::AudioBusBuffers> buses;
};

// Everything one process call carries. Data() points the ProcessData record at the
// members and the `with...` switches; a test may change the record after that to pass
// what a careless host passes (negative sizes, null buses, other sample sizes).
class ProcessBlock {
 public:
  ProcessBlock(int32_t numSamples, const std::vector<int32_t>& inputChannels,
               const std::vector<int32_t>& outputChannels);

  vst3::ProcessData* Data();
  // [audio thread of the test] process() on this block.
  vst3::tresult Process(vst3::IAudioProcessor* p);
  // Clears what a host renews for each block: changes, both event lists.
  void NextBlock();

  int32_t numSamples;
  AudioBuses in, out;
  vst3::ProcessContext context{};
  ParameterChanges changes;
  EventList inputEvents, outputEvents;
  bool withContext = true, withChanges = true, withInputEvents = true, withOutputEvents = true;
  vst3::ProcessData data{};
};

// Transport state bits, for building ProcessContext::state.
uint32_t TransportState(bool playing, bool tempo, bool musicalTime);

}  // namespace arvexo::host
