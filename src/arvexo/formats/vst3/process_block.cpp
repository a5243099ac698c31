/*
 * Translates between the host's VST 3 process records and the engine's block interface. Process
 * wraps the ProcessData in a ProcessBlock, and the engine then calls back into that block to fetch
 * buses, transport, events and parameter changes, and to send notes or silence the outputs. The
 * block copies no audio: buses are passed on as the host's own channel pointers. Nothing is cached
 * either, so the host's record must stay valid for the whole call.
 */
#include "arvexo/formats/vst3/process_block.h"

#include <cstring>

#include "arvexo/engine/instance_process.h"
#include "arvexo/formats/vst3/abi/constants.h"

namespace arvexo::vst3 {

namespace {

const Error& errNilProcessData = FixedError("process: nil process data");

// ---- host accessors: each tolerates a null interface, table or method ----

int32_t GetParameterChangeCount(IParameterChanges* changes) {
  if (!changes || !changes->lpVtbl || !changes->lpVtbl->getParameterCount) return 0;
  return changes->lpVtbl->getParameterCount(changes);
}

IParamValueQueue* GetParameterData(IParameterChanges* changes, int32_t index) {
  if (!changes || !changes->lpVtbl || !changes->lpVtbl->getParameterData) return nullptr;
  return changes->lpVtbl->getParameterData(changes, index);
}

uint32_t GetParameterId(IParamValueQueue* queue) {
  if (!queue || !queue->lpVtbl || !queue->lpVtbl->getParameterId) return 0;
  return queue->lpVtbl->getParameterId(queue);
}

int32_t GetPointCount(IParamValueQueue* queue) {
  if (!queue || !queue->lpVtbl || !queue->lpVtbl->getPointCount) return 0;
  return queue->lpVtbl->getPointCount(queue);
}

int32_t GetEventCount(IEventList* list) {
  if (!list || !list->lpVtbl || !list->lpVtbl->getEventCount) return 0;
  return list->lpVtbl->getEventCount(list);
}

// Note-on and note-off become NoteOn/NoteOff events; every other type is skipped.
bool ConvertEvent(const Event& host, midi::Event& out) {
  // The channel and pitch casts keep the low 8 bits, and velocityToMIDI turns the host's
  // floating-point velocity into the MIDI value.
  switch (host.type) {
    case kNoteOnEvent: {
      const auto& n = host.noteOn;
      out = midi::NewNoteOn(static_cast<uint8_t>(n.channel), static_cast<uint8_t>(n.pitch),
                            midi::velocityToMIDI(n.velocity));
      break;
    }
    case kNoteOffEvent: {
      const auto& n = host.noteOff;
      out = midi::NewNoteOff(static_cast<uint8_t>(n.channel), static_cast<uint8_t>(n.pitch),
                             midi::velocityToMIDI(n.velocity));
      break;
    }
    default:
      // Here out has not been filled in, so the caller must drop it; ReadEventList adds an event
      // only on true.
      return false;
  }
  // Set after the switch because each case assigns a whole new event to out, which would overwrite
  // an earlier offset.
  out.Offset = host.sampleOffset;
  return true;
}

engine::HostBus BusAt(const AudioBusBuffers* buses, int32_t count, int32_t index) {
  // A missing array or an index outside 0 to count - 1 yields an empty bus, so the host's array is
  // not read out of bounds.
  if (!buses || index < 0 || index >= count) return {};
  return {buses[index].numChannels, buses[index].channelBuffers32};
}

}  // namespace

engine::HostBus ProcessBlock::InputBus(int32_t index) const noexcept {
  return BusAt(data_.inputs, data_.numInputs, index);
}

engine::HostBus ProcessBlock::OutputBus(int32_t index) const noexcept {
  return BusAt(data_.outputs, data_.numOutputs, index);
}

// Every field is written once, the host's value or zero, instead of clearing the whole
// record first and writing it again.
void ProcessBlock::ReadTransport(process::TransportInfo& t) const noexcept {
  const ProcessContext* pc = data_.processContext;
  // Without a context the state is 0, which makes every flag below false. The flag-guarded reads
  // of pc are then skipped and need no null test of their own; projectTimeSamples has no flag here
  // and tests pc directly.
  const uint32_t s = pc ? pc->state : 0;
  t.IsPlaying = (s & kPlaying) != 0;
  t.IsRecording = (s & kRecording) != 0;
  t.IsCycling = (s & kCycleActive) != 0;
  t.HasTempo = (s & kTempoValid) != 0;
  t.HasTimeSignature = (s & kTimeSigValid) != 0;
  t.HasMusicalTime = (s & kProjectTimeMusicValid) != 0;
  t.HasBarPosition = (s & kBarPositionValid) != 0;
  t.HasCycle = (s & kCycleValid) != 0;
  t.HasContinuousTime = (s & kContTimeValid) != 0;
  t.ProjectTimeSamples = pc ? pc->projectTimeSamples : 0;
  t.Tempo = t.HasTempo ? pc->tempo : 0;
  t.TimeSigNumerator = t.HasTimeSignature ? pc->timeSigNumerator : 0;
  t.TimeSigDenominator = t.HasTimeSignature ? pc->timeSigDenominator : 0;
  t.ProjectTimeMusic = t.HasMusicalTime ? pc->projectTimeMusic : 0;
  t.BarPositionMusic = t.HasBarPosition ? pc->barPositionMusic : 0;
  t.CycleStartMusic = t.HasCycle ? pc->cycleStartMusic : 0;
  t.CycleEndMusic = t.HasCycle ? pc->cycleEndMusic : 0;
  t.ContinuousTimeSamples = t.HasContinuousTime ? pc->continousTimeSamples : 0;
  // TransportInfo gets no matching flag for the clock here, so 0 is stored when the host gives no
  // valid value.
  t.SamplesToNextClock = (s & kClockValid) != 0 ? pc->samplesToNextClock : 0;
}

void ProcessBlock::ReadChanges(engine::ChangeSink& sink) noexcept {
  if (const int32_t queues = GetParameterChangeCount(data_.inputParameterChanges); queues > 0)
    ReadQueues(queues, sink);
}

void ProcessBlock::ReadEvents(engine::EventSink& sink) {
  if (const int32_t count = GetEventCount(data_.inputEvents); count > 0) ReadEventList(count, sink);
}

// Most blocks bring neither: the two counts decide that, and the reads are calls of their own.
void ProcessBlock::ReadInput(engine::EventSink& events, engine::ChangeSink& changes) {
  // Events go to their sink before the parameter changes go to theirs. A count of 0, which a
  // missing list also gives, skips the read.
  if (const int32_t count = GetEventCount(data_.inputEvents); count > 0)
    ReadEventList(count, events);
  if (const int32_t queues = GetParameterChangeCount(data_.inputParameterChanges); queues > 0)
    ReadQueues(queues, changes);
}

void ProcessBlock::ReadQueues(int32_t queues, engine::ChangeSink& sink) noexcept {
  IParameterChanges* changes = data_.inputParameterChanges;
  // Points reach the sink queue by queue, not in time order across parameters: offsets 0 and 64 of
  // the first queue come before offset 0 of the second.
  for (int32_t q = 0; q < queues; ++q) {
    IParamValueQueue* queue = GetParameterData(changes, q);
    if (!queue) continue;
    const uint32_t id = GetParameterId(queue);
    const int32_t points = GetPointCount(queue);
    // The accessors above accept a queue without a table, but the loop calls getPoint directly, so
    // it is checked once per queue here.
    if (!queue->lpVtbl || !queue->lpVtbl->getPoint) continue;
    for (int32_t p = 0; p < points; ++p) {
      // The offset is the host's to write; the value counts only when it answers kResultOk.
      int32_t offset = 0;
      double value = 0;
      if (queue->lpVtbl->getPoint(queue, p, &offset, &value) != kResultOk) continue;
      sink.Add(id, value, offset);
    }
  }
}

void ProcessBlock::ReadEventList(int32_t count, engine::EventSink& sink) {
  IEventList* list = data_.inputEvents;
  // A count above 0 already proves that the list and its table exist, since GetEventCount returns
  // 0 otherwise; only this method still needs a check.
  if (!list->lpVtbl->getEvent) return;
  // Events of every event input bus are taken together; busIndex is not looked at.
  Event record{};
  for (int32_t i = 0; i < count; ++i) {
    // An event the host fails to deliver is skipped, which also keeps the previous contents of the
    // reused record from being converted again.
    if (list->lpVtbl->getEvent(list, i, &record) != kResultOk) continue;
    midi::Event e;
    if (ConvertEvent(record, e)) sink.Add(e);
  }
}

void ProcessBlock::SendNote(int32_t sampleOffset, uint8_t channel, uint8_t pitch, uint8_t velocity,
                            bool noteOn) noexcept {
  IEventList* list = data_.outputEvents;
  // Without a usable output list the note is dropped silently; the caller gets no result to test.
  if (!list || !list->lpVtbl || !list->lpVtbl->addEvent) return;
  Event e;
  // Clears the entire record, so that fields not assigned below reach the host as zero instead of
  // stack contents.
  std::memset(&e, 0, sizeof e);
  e.busIndex = 0;
  e.sampleOffset = sampleOffset;
  // Maps 0..127 to 0.0..1.0: 127 gives 1.0 and 64 gives about 0.504.
  const float v = static_cast<float>(velocity / 127.0);
  if (noteOn) {
    e.type = kNoteOnEvent;
    e.noteOn.channel = channel;
    e.noteOn.pitch = pitch;
    e.noteOn.velocity = v;
    // In VST 3 a noteId of -1 means that no note identifier is available.
    e.noteOn.noteId = -1;
  } else {
    e.type = kNoteOffEvent;
    e.noteOff.channel = channel;
    e.noteOff.pitch = pitch;
    e.noteOff.velocity = v;
    e.noteOff.noteId = -1;
  }
  // The host's answer is not used.
  list->lpVtbl->addEvent(list, &e);
}

void ProcessBlock::SilenceOutputs() noexcept {
  // The sample count must be positive before the cast to size_t below, where a negative one would
  // become a huge length.
  if (!data_.outputs || data_.numOutputs <= 0 || data_.numSamples <= 0) return;
  const bool wide = data_.symbolicSampleSize == kSample64;
  // With any other sample size the width of the buffers is unknown, so nothing is written.
  if (!wide && data_.symbolicSampleSize != kSample32) return;
  // For 512 samples this is 2048 bytes per channel in 32-bit and 4096 in 64-bit.
  const size_t bytes =
      static_cast<size_t>(data_.numSamples) * (wide ? sizeof(double) : sizeof(float));
  for (int32_t b = 0; b < data_.numOutputs; ++b) {
    const AudioBusBuffers& bus = data_.outputs[b];
    // Both pointer tables can be handled as void* because all-zero bytes mean 0.0 in float and in
    // double.
    void* const* table = wide ? reinterpret_cast<void* const*>(bus.channelBuffers64)
                              : reinterpret_cast<void* const*>(bus.channelBuffers32);
    if (!table) continue;
    for (int32_t c = 0; c < bus.numChannels; ++c) {
      // A host may leave single channel pointers null; the remaining channels are still cleared.
      if (table[c]) std::memset(table[c], 0, bytes);
    }
  }
}

// The block lives on the stack and refers to *data, so neither may be kept by the engine after
// this call returns.
Error Process(engine::Instance& instance, ProcessData* data) {
  if (!data) return errNilProcessData;
  ProcessBlock block(*data);
  // On the block's own type, so the engine reads the host's records without indirect calls.
  return instance.ProcessWith(block);
}

}  // namespace arvexo::vst3
