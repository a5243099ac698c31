/*
 * Host objects here are plain C++ classes that a plug-in calls through function tables. An
 * interface pointer is the address of the object's Face, and the table functions go back through
 * its owner field to reach the queues, slots or events. A test fills a ProcessBlock with buffers,
 * points and notes, and Process() then has Data() rebuild the record from those members and hands
 * it to the plug-in. NextBlock() empties the lists before the next round. The records hold raw
 * pointers into the block, so it must outlive the call and must not be resized during it.
 */
#include "process_data.h"

#include <algorithm>
#include <cstring>

#include "call.h"

namespace arvexo::host {

namespace {

// The pointer that get() hands out is really the address of a Face, so casting back reaches the
// owner stored behind the table pointer. Nothing checks the cast: Owner must be the class whose
// get() produced the pointer. Const is stripped so that the Face type matches the one the member
// was declared with.
template <typename I, typename Owner>
Owner* owner(I* self) {
  using Vtbl = std::remove_pointer_t<decltype(I::lpVtbl)>;
  return reinterpret_cast<Face<std::remove_const_t<Vtbl>, Owner>*>(self)->owner;
}

// Host objects passed to process() are owned by the host; counting is not needed.
template <typename I>
uint32_t noRef(I*) noexcept {
  // Both addRef and release point here, so the plug-in sees a steady count of 1 and no release
  // destroys the object.
  return 1;
}

// Shared queryInterface: own is the one interface the object has besides FUnknown. The result is
// cleared before the id is looked at, so a refused query leaves null behind rather than an old
// pointer. No reference is added on success, as none are counted.
template <typename I>
vst3::tresult answer(I* self, const char* iid, void** obj, const vst3::Tuid& own) {
  if (!obj) return vst3::kInvalidArgument;
  *obj = nullptr;
  if (!iid) return vst3::kNoInterface;
  if (vst3::iidEquals(iid, own) || vst3::iidEquals(iid, vst3::IID_FUnknown)) {
    *obj = self;
    return vst3::kResultOk;
  }
  return vst3::kNoInterface;
}

}  // namespace

// ---- ParamValueQueue ----

ParamValueQueue::ParamValueQueue(uint32_t id_) : id(id_) {
  // These lambdas capture nothing, which is what lets them convert to plain function pointers; all
  // state has to come through self.
  table.queryInterface = [](vst3::IParamValueQueue* self, const char* iid, void** obj) noexcept {
    return answer(self, iid, obj, vst3::IID_IParamValueQueue);
  };
  table.addRef = noRef<vst3::IParamValueQueue>;
  table.release = noRef<vst3::IParamValueQueue>;
  table.getParameterId = [](vst3::IParamValueQueue* self) noexcept -> vst3::ParamID {
    return owner<vst3::IParamValueQueue, ParamValueQueue>(self)->id;
  };
  table.getPointCount = [](vst3::IParamValueQueue* self) noexcept -> int32_t {
    auto* q = owner<vst3::IParamValueQueue, ParamValueQueue>(self);
    // The override changes the reported count but not the points. With 2 points and an override of
    // 5, getPoint still answers kResultFalse for indexes 2 to 4.
    if (q->pointCountOverride >= 0) return q->pointCountOverride;
    return static_cast<int32_t>(q->points.size());
  };
  table.getPoint = [](vst3::IParamValueQueue* self, int32_t index, int32_t* offset,
                      vst3::ParamValue* value) noexcept -> vst3::tresult {
    auto* q = owner<vst3::IParamValueQueue, ParamValueQueue>(self);
    // Counted before the checks, so refused calls show up in the total too.
    ++q->getPointCalls;
    if (index < 0 || index >= static_cast<int32_t>(q->points.size()) || index == q->failPoint) {
      return vst3::kResultFalse;
    }
    if (!offset || !value) return vst3::kInvalidArgument;
    *offset = q->points[index].offset;
    *value = q->points[index].value;
    return vst3::kResultOk;
  };
  table.addPoint = [](vst3::IParamValueQueue* self, int32_t offset, vst3::ParamValue value,
                      int32_t* index) noexcept -> vst3::tresult {
    auto* q = owner<vst3::IParamValueQueue, ParamValueQueue>(self);
    // Points stay in the order they were added; nothing sorts them by offset, so the new index is
    // the last position.
    q->AddPoint(offset, value);
    if (index) *index = static_cast<int32_t>(q->points.size()) - 1;
    return vst3::kResultOk;
  };
  // The face points at this object's own table, so a method set to null later is gone from the
  // next call on. It also ties the face to this address: a copied object would still lead to the
  // first one.
  face_.lpVtbl = &table;
  face_.owner = this;
}

ParamValueQueue& ParamValueQueue::AddPoint(int32_t offset, double value) {
  points.push_back({offset, value});
  return *this;
}

// ---- ParameterChanges ----

ParameterChanges::ParameterChanges() {
  table.queryInterface = [](vst3::IParameterChanges* self, const char* iid, void** obj) noexcept {
    return answer(self, iid, obj, vst3::IID_IParameterChanges);
  };
  table.addRef = noRef<vst3::IParameterChanges>;
  table.release = noRef<vst3::IParameterChanges>;
  table.getParameterCount = &ParameterChanges::getParameterCount;
  table.getParameterData = &ParameterChanges::getParameterData;
  table.addParameterData = &ParameterChanges::addParameterData;
  face_.lpVtbl = &table;
  face_.owner = this;
}

int32_t ParameterChanges::getParameterCount(vst3::IParameterChanges* self) noexcept {
  return static_cast<int32_t>(
      owner<vst3::IParameterChanges, ParameterChanges>(self)->slots_.size());
}

// Null has two causes here: an index out of range, or a slot made by AddNullQueue, which
// getParameterCount still counts.
vst3::IParamValueQueue* ParameterChanges::getParameterData(vst3::IParameterChanges* self,
                                                           int32_t index) noexcept {
  auto* c = owner<vst3::IParameterChanges, ParameterChanges>(self);
  if (index < 0 || index >= static_cast<int32_t>(c->slots_.size()) || !c->slots_[index])
    return nullptr;
  ParamValueQueue* q = c->slots_[index];
  if (q->noTable) {
    // A record whose table pointer is null: the plug-in must not call through it.
    static thread_local struct { const void* lpVtbl; } bare{nullptr};
    // The record has static storage because the plug-in uses the pointer after this function
    // returns. Queues without a table share one address per thread.
    return reinterpret_cast<vst3::IParamValueQueue*>(&bare);
  }
  return q->get();
}

// Appends a new queue even when the parameter already has one, unlike AddPoint. The index is a
// slot position and so counts null slots: after one AddNullQueue, the first queue added here gets
// index 1.
vst3::IParamValueQueue* ParameterChanges::addParameterData(vst3::IParameterChanges* self,
                                                           const vst3::ParamID* id,
                                                           int32_t* index) noexcept {
  auto* c = owner<vst3::IParameterChanges, ParameterChanges>(self);
  if (!id) return nullptr;
  ParamValueQueue& q = c->AddQueue(*id);
  if (index) *index = static_cast<int32_t>(c->slots_.size()) - 1;
  return q.get();
}

ParamValueQueue& ParameterChanges::AddQueue(uint32_t id) {
  // A deque does not move its elements when it grows at the end, so the pointers in slots_ and the
  // owner inside each face stay valid.
  queues_.emplace_back(id);
  slots_.push_back(&queues_.back());
  return queues_.back();
}

ParamValueQueue& ParameterChanges::AddPoint(uint32_t id, int32_t offset, double value) {
  // Searching from the back finds the newest queue of the parameter. With two queues for id 7 the
  // point goes to the second; null slots are skipped.
  for (auto it = slots_.rbegin(); it != slots_.rend(); ++it) {
    if (*it && (*it)->id == id) return (*it)->AddPoint(offset, value);
  }
  return AddQueue(id).AddPoint(offset, value);
}

void ParameterChanges::AddNullQueue() { slots_.push_back(nullptr); }

// Destroys the queues, so references from AddQueue and pointers the plug-in got from
// getParameterData are dead afterwards.
void ParameterChanges::Clear() {
  slots_.clear();
  queues_.clear();
}

// ---- EventList ----

EventList::EventList() {
  table.queryInterface = [](vst3::IEventList* self, const char* iid, void** obj) noexcept {
    return answer(self, iid, obj, vst3::IID_IEventList);
  };
  table.addRef = noRef<vst3::IEventList>;
  table.release = noRef<vst3::IEventList>;
  table.getEventCount = [](vst3::IEventList* self) noexcept -> int32_t {
    return static_cast<int32_t>(owner<vst3::IEventList, EventList>(self)->events.size());
  };
  table.getEvent = [](vst3::IEventList* self, int32_t index,
                      vst3::Event* e) noexcept -> vst3::tresult {
    auto* l = owner<vst3::IEventList, EventList>(self);
    if (!e) return vst3::kInvalidArgument;
    // The null check comes first here, so a null event with a bad index answers kInvalidArgument;
    // getPoint checks in the other order.
    if (index < 0 || index >= static_cast<int32_t>(l->events.size()) || index == l->failEvent) {
      return vst3::kResultFalse;
    }
    *e = l->events[index];
    return vst3::kResultOk;
  };
  table.addEvent = [](vst3::IEventList* self, vst3::Event* e) noexcept -> vst3::tresult {
    auto* l = owner<vst3::IEventList, EventList>(self);
    // Refused events count as well. With a capacity of 2, a third call answers kResultFalse,
    // events stays at 2 and addEventCalls becomes 3.
    ++l->addEventCalls;
    if (!e) return vst3::kInvalidArgument;
    if (l->events.size() >= l->capacity) return vst3::kResultFalse;
    l->events.push_back(*e);
    return vst3::kResultOk;
  };
  face_.lpVtbl = &table;
  face_.owner = this;
}

// The host's own way in: neither capacity nor addEventCalls applies.
EventList& EventList::Add(const vst3::Event& e) {
  events.push_back(e);
  return *this;
}

namespace {
// A zeroed event of a kind, at an offset on a bus.
vst3::Event eventAt(uint16_t type, int32_t offset, int32_t busIndex) {
  vst3::Event e;
  // Clears the whole record, so fields that the callers leave alone read as 0.
  std::memset(&e, 0, sizeof e);
  e.busIndex = busIndex;
  e.sampleOffset = offset;
  e.type = type;
  return e;
}
}  // namespace

EventList& EventList::AddNoteOn(int32_t offset, int16_t channel, int16_t pitch, float velocity,
                                int32_t busIndex) {
  vst3::Event e = eventAt(vst3::kNoteOnEvent, offset, busIndex);
  e.noteOn.channel = channel;
  e.noteOn.pitch = pitch;
  e.noteOn.velocity = velocity;
  // In VST 3, -1 means the note has no id; the 0 left by the clearing would pass for a real one.
  e.noteOn.noteId = -1;
  return Add(e);
}

EventList& EventList::AddNoteOff(int32_t offset, int16_t channel, int16_t pitch, float velocity,
                                 int32_t busIndex) {
  vst3::Event e = eventAt(vst3::kNoteOffEvent, offset, busIndex);
  e.noteOff.channel = channel;
  e.noteOff.pitch = pitch;
  e.noteOff.velocity = velocity;
  e.noteOff.noteId = -1;
  return Add(e);
}

// ---- AudioBuses ----

void AudioBuses::Resize(const std::vector<int32_t>& channelsPerBus, int32_t numSamples) {
  // Negative sizes give no storage, but numChannels below keeps the number as asked. For channels
  // {2, -1}, bus 0 gets two buffers and bus 1 reports -1 with a null table.
  const size_t n = numSamples > 0 ? static_cast<size_t>(numSamples) : 0;
  samples.assign(channelsPerBus.size(), {});
  tables.assign(channelsPerBus.size(), {});
  buses.assign(channelsPerBus.size(), vst3::AudioBusBuffers{});
  for (size_t b = 0; b < channelsPerBus.size(); ++b) {
    const size_t channels = channelsPerBus[b] > 0 ? static_cast<size_t>(channelsPerBus[b]) : 0;
    samples[b].assign(channels, std::vector<float>(n, 0.0f));
    // The pointers are taken once all channels of the bus exist, and the table's own address after
    // its last push_back, since growth could move either. Resizing a channel later makes its entry
    // stale.
    for (auto& ch : samples[b]) tables[b].push_back(ch.data());
    buses[b].numChannels = channelsPerBus[b];
    buses[b].silenceFlags = 0;
    buses[b].channelBuffers32 = tables[b].empty() ? nullptr : tables[b].data();
  }
}

// Changes samples alone; silenceFlags keep their value.
void AudioBuses::Fill(float value) {
  for (auto& bus : samples) {
    for (auto& ch : bus) std::fill(ch.begin(), ch.end(), value);
  }
}

// ---- ProcessBlock ----

ProcessBlock::ProcessBlock(int32_t n, const std::vector<int32_t>& inputChannels,
                           const std::vector<int32_t>& outputChannels)
    : numSamples(n) {
  // Storage is sized once, here. Raising numSamples later changes what Data() reports but not the
  // buffers, so resize both directions as well.
  in.Resize(inputChannels, n);
  out.Resize(outputChannels, n);
}

vst3::ProcessData* ProcessBlock::Data() {
  // Starts from a fresh record, so changes a test made after an earlier Data() are lost.
  data = vst3::ProcessData{};
  data.processMode = vst3::kRealtime;
  data.symbolicSampleSize = vst3::kSample32;
  data.numSamples = numSamples;
  data.numInputs = static_cast<int32_t>(in.buses.size());
  data.numOutputs = static_cast<int32_t>(out.buses.size());
  data.inputs = in.buses.empty() ? nullptr : in.buses.data();
  data.outputs = out.buses.empty() ? nullptr : out.buses.data();
  data.inputParameterChanges = withChanges ? changes.get() : nullptr;
  data.outputParameterChanges = nullptr;
  data.inputEvents = withInputEvents ? inputEvents.get() : nullptr;
  data.outputEvents = withOutputEvents ? outputEvents.get() : nullptr;
  data.processContext = withContext ? &context : nullptr;
  // A record whose table pointer is null, for the lists that ask for it.
  static thread_local struct { const void* lpVtbl; } bare{nullptr};
  // A switch that is off wins over noTable: the plug-in then gets a null list, not a list with a
  // null table.
  if (withChanges && changes.noTable)
    data.inputParameterChanges = reinterpret_cast<vst3::IParameterChanges*>(&bare);
  if (withInputEvents && inputEvents.noTable)
    data.inputEvents = reinterpret_cast<vst3::IEventList*>(&bare);
  if (withOutputEvents && outputEvents.noTable)
    data.outputEvents = reinterpret_cast<vst3::IEventList*>(&bare);
  return &data;
}

// Calls Data() itself, so edits to the record do not survive into this call. To pass an edited
// record, call the plug-in's process directly with the pointer from Data().
vst3::tresult ProcessBlock::Process(vst3::IAudioProcessor* p) {
  return Call(p, &vst3::IAudioProcessorVtbl::process, Data());
}

// Audio samples, the context, the switches and the lists' own misbehaviour settings carry over;
// the settings of single queues go with the queues.
void ProcessBlock::NextBlock() {
  changes.Clear();
  inputEvents.Clear();
  outputEvents.Clear();
}

// The bits are independent, so tempo can be valid while the transport stands still; all false
// gives 0.
uint32_t TransportState(bool playing, bool tempo, bool musicalTime) {
  uint32_t s = 0;
  if (playing) s |= vst3::kPlaying;
  if (tempo) s |= vst3::kTempoValid;
  if (musicalTime) s |= vst3::kProjectTimeMusicValid;
  return s;
}

}  // namespace arvexo::host
