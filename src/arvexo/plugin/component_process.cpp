// Processing set-up, the processing switch and the process call: mapping the host's
// buffers, transport, input events and parameter changes into the process context,
// splitting the block at change offsets, and sending the processor's output notes.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <span>

#include "arvexo/core/error.h"
#include "arvexo/framework/param/registry.h"
#include "arvexo/framework/process/setup.h"
#include "arvexo/plugin/component.h"
#include "arvexo/plugin/programs.h"
#include "arvexo/vst3/errors.h"
#include "arvexo/vst3/abi/audio.h"
#include "arvexo/vst3/abi/constants.h"

namespace arvexo::plugin {

namespace {

const Error errNilProcessData = NewError("process: nil process data");
const Error errNoProcessConfig = NewError("process: processing not set up");
const Error errSampleSize = NewError("process: host requested an unsupported sample size");

constexpr int32_t kMaxBlockAtCreation = 8192;
constexpr size_t kOutputEventRoom = 128;

using process::Context;
using process::ParameterChange;

// ---- host accessors: each tolerates a null interface, table or method ----

int32_t getParameterChangeCount(vst3::IParameterChanges* changes) {
  if (!changes || !changes->lpVtbl || !changes->lpVtbl->getParameterCount) return 0;
  return changes->lpVtbl->getParameterCount(changes);
}

vst3::IParamValueQueue* getParameterData(vst3::IParameterChanges* changes, int32_t index) {
  if (!changes || !changes->lpVtbl || !changes->lpVtbl->getParameterData) return nullptr;
  return changes->lpVtbl->getParameterData(changes, index);
}

uint32_t getParameterId(vst3::IParamValueQueue* queue) {
  if (!queue || !queue->lpVtbl || !queue->lpVtbl->getParameterId) return 0;
  return queue->lpVtbl->getParameterId(queue);
}

int32_t getPointCount(vst3::IParamValueQueue* queue) {
  if (!queue || !queue->lpVtbl || !queue->lpVtbl->getPointCount) return 0;
  return queue->lpVtbl->getPointCount(queue);
}

// The value cell is written only when the host answers kResultOk; the offset cell is the
// host's to write.
vst3::tresult getPoint(vst3::IParamValueQueue* queue, int32_t index, int32_t* offset, double* value) {
  if (!queue || !queue->lpVtbl || !queue->lpVtbl->getPoint || !offset || !value) {
    return vst3::kResultFalse;
  }
  double v = 0;
  const vst3::tresult r = queue->lpVtbl->getPoint(queue, index, offset, &v);
  if (r == vst3::kResultOk) *value = v;
  return r;
}

int32_t getEventCount(vst3::IEventList* list) {
  if (!list || !list->lpVtbl || !list->lpVtbl->getEventCount) return 0;
  return list->lpVtbl->getEventCount(list);
}

vst3::tresult getEvent(vst3::IEventList* list, int32_t index, vst3::Event* record) {
  if (!list || !list->lpVtbl || !list->lpVtbl->getEvent || !record) return vst3::kResultFalse;
  return list->lpVtbl->getEvent(list, index, record);
}

uint16_t getEventType(const vst3::Event& record) { return record.type; }
const vst3::NoteOnEvent& getNoteOnEvent(const vst3::Event& record) { return record.noteOn; }
const vst3::NoteOffEvent& getNoteOffEvent(const vst3::Event& record) { return record.noteOff; }

vst3::Sample32** getChannelBuffers32(const vst3::AudioBusBuffers& bus) { return bus.channelBuffers32; }

// One note to the host's output list, on event bus 0. The host's answer is not used.
void addOutputNote(vst3::IEventList* list, int32_t sampleOffset, uint8_t channel, uint8_t pitch,
                   uint8_t velocity, bool noteOn) {
  if (!list || !list->lpVtbl || !list->lpVtbl->addEvent) return;
  vst3::Event e;
  std::memset(&e, 0, sizeof e);
  e.busIndex = 0;
  e.sampleOffset = sampleOffset;
  const float v = static_cast<float>(velocity / 127.0);
  if (noteOn) {
    e.type = vst3::kNoteOnEvent;
    e.noteOn.channel = channel;
    e.noteOn.pitch = pitch;
    e.noteOn.velocity = v;
    e.noteOn.noteId = -1;
  } else {
    e.type = vst3::kNoteOffEvent;
    e.noteOff.channel = channel;
    e.noteOff.pitch = pitch;
    e.noteOff.velocity = v;
    e.noteOff.noteId = -1;
  }
  list->lpVtbl->addEvent(list, &e);
}

// ---- one block ----

void updateTransport(process::TransportInfo& t, const vst3::ProcessContext* pc) {
  t = process::TransportInfo{};
  if (!pc) return;
  const uint32_t s = pc->state;
  t.IsPlaying = (s & vst3::kPlaying) != 0;
  t.IsRecording = (s & vst3::kRecording) != 0;
  t.IsCycling = (s & vst3::kCycleActive) != 0;
  t.HasTempo = (s & vst3::kTempoValid) != 0;
  t.HasTimeSignature = (s & vst3::kTimeSigValid) != 0;
  t.HasMusicalTime = (s & vst3::kProjectTimeMusicValid) != 0;
  t.HasBarPosition = (s & vst3::kBarPositionValid) != 0;
  t.HasCycle = (s & vst3::kCycleValid) != 0;
  t.HasContinuousTime = (s & vst3::kContTimeValid) != 0;
  t.ProjectTimeSamples = pc->projectTimeSamples;
  if (t.HasTempo) t.Tempo = pc->tempo;
  if (t.HasTimeSignature) {
    t.TimeSigNumerator = pc->timeSigNumerator;
    t.TimeSigDenominator = pc->timeSigDenominator;
  }
  if (t.HasMusicalTime) t.ProjectTimeMusic = pc->projectTimeMusic;
  if (t.HasBarPosition) t.BarPositionMusic = pc->barPositionMusic;
  if (t.HasCycle) {
    t.CycleStartMusic = pc->cycleStartMusic;
    t.CycleEndMusic = pc->cycleEndMusic;
  }
  if (t.HasContinuousTime) t.ContinuousTimeSamples = pc->continousTimeSamples;
  if (s & vst3::kClockValid) t.SamplesToNextClock = pc->samplesToNextClock;
}

// Host buses beyond the configured ones are ignored; configured buses the host does not
// pass keep empty views.
void appendAudioBuffers(process::ChannelList& list, std::span<process::BusBuffers> views,
                        const vst3::AudioBusBuffers* host, int32_t numHost, int64_t n) {
  const size_t count = std::min(static_cast<size_t>(numHost), views.size());
  for (size_t i = 0; i < count; ++i) {
    process::AppendBusChannels(list, views[i], host[i].numChannels, getChannelBuffers32(host[i]), n);
  }
}

void mapAudioBuffers(Context& ctx, const vst3::ProcessData& data) {
  if (!ctx.Buses) return;  // no bus set: Input and Output stay empty
  const int64_t n = ctx.NumSamples();
  if (data.numInputs > 0 && data.inputs) {
    appendAudioBuffers(ctx.inputList(), ctx.Buses->inputViews, data.inputs, data.numInputs, n);
  }
  if (data.numOutputs > 0 && data.outputs) {
    appendAudioBuffers(ctx.outputList(), ctx.Buses->outputViews, data.outputs, data.numOutputs, n);
  }
  ctx.publishChannels();
}

// Note-on and note-off become NoteOn/NoteOff events; every other type is skipped.
bool convertEvent(const vst3::Event& host, midi::Event& out) {
  switch (getEventType(host)) {
    case vst3::kNoteOnEvent: {
      const auto& n = getNoteOnEvent(host);
      out = midi::NewNoteOn(static_cast<uint8_t>(n.channel), static_cast<uint8_t>(n.pitch),
                            midi::velocityToMIDI(n.velocity));
      break;
    }
    case vst3::kNoteOffEvent: {
      const auto& n = getNoteOffEvent(host);
      out = midi::NewNoteOff(static_cast<uint8_t>(n.channel), static_cast<uint8_t>(n.pitch),
                             midi::velocityToMIDI(n.velocity));
      break;
    }
    default:
      return false;
  }
  out.Offset = host.sampleOffset;
  return true;
}

// Events of every event input bus are taken together; busIndex is not looked at.
void collectInputEvents(processState& ps, processFrame& f, vst3::IEventList* list) {
  f.blockEvents.clear();
  const int32_t count = getEventCount(list);
  for (int32_t i = 0; i < count; ++i) {
    if (getEvent(list, i, &ps.cEvent) != vst3::kResultOk) continue;
    midi::Event e;
    if (convertEvent(ps.cEvent, e)) f.blockEvents.push_back(e);
  }
}

// The block's events with offsets in [start, end), moved so that start becomes 0. Events
// outside the block are never seen; one at a chunk boundary belongs to the later chunk.
void publishInputEvents(processFrame& f, int64_t start, int64_t end) {
  Context& ctx = *f.ctx;
  ctx.ClearInputEvents();
  for (const midi::Event& e : f.blockEvents) {
    if (e.Offset < start || e.Offset >= end) continue;
    ctx.AddInputEvent(e.ShiftOffset(static_cast<int32_t>(-start)));
  }
}

bool sendable(const midi::Event& e, int64_t numSamples) {
  return e.Offset >= 0 && e.Offset < numSamples && e.Note() < 128 && e.Velocity() < 128 &&
         e.Channel <= 15 && (e.Type == midi::EventType::NoteOn || e.Type == midi::EventType::NoteOff);
}

// After each ProcessAudio: the valid notes of the output queue go to the host, placed
// relative to the block. Without a list or an active note bus the queue is left as it is
// (the next block empties it).
void sendOutputNotes(processFrame& f, vst3::IEventList* list, int64_t start) {
  if (!list || !f.noteOutputBus || !f.noteOutputBus->Active()) return;
  Context& ctx = *f.ctx;
  f.outputEvents.clear();
  ctx.AppendOutputEvents(f.outputEvents);
  const int64_t n = ctx.NumSamples();
  for (const midi::Event& e : f.outputEvents) {
    if (!sendable(e, n)) continue;  // dropped silently, never carried into the next chunk
    addOutputNote(list, static_cast<int32_t>(start + e.Offset), e.Channel, e.Note(), e.Velocity(),
                  e.Type == midi::EventType::NoteOn);
  }
  f.outputEvents.clear();
  ctx.ClearOutputEvents();
}

void collectParameterChanges(processState& ps, Context& ctx, vst3::IParameterChanges* changes) {
  if (!changes) return;
  const int32_t queues = getParameterChangeCount(changes);
  for (int32_t q = 0; q < queues; ++q) {
    vst3::IParamValueQueue* queue = getParameterData(changes, q);
    if (!queue) continue;
    const uint32_t id = getParameterId(queue);
    const int32_t points = getPointCount(queue);
    for (int32_t p = 0; p < points; ++p) {
      if (getPoint(queue, p, &ps.cSampleOffset, &ps.cValue) != vst3::kResultOk) continue;
      ctx.AddParameterChange(ParameterChange{id, ps.cValue, ps.cSampleOffset});
    }
  }
}

// One group of changes sharing an offset: program changes first, then the ordinary
// parameters in order, each reported to an AutomationParameterProcessor.
void applyParameterChanges(componentImpl& c, Context& ctx, std::span<const ParameterChange> group) {
  factoryPrograms* programs = c.programs();
  if (programs) {
    for (const ParameterChange& ch : group) {
      if (programs->isProgramParameter(ch.ParamID)) programs->applyProgramChange(ch.Value);
    }
  }
  framework::AutomationParameterProcessor* automation = c.process().automation;
  param::Registry* registry = automation ? automation->GetParameters() : nullptr;
  for (const ParameterChange& ch : group) {
    if (programs && programs->isProgramParameter(ch.ParamID)) continue;
    const bool known = ctx.ApplyParameterChange(ch);
    if (!automation || !std::isfinite(ch.Value) || !registry) continue;
    // The context holds the processor's registry, unless the processor changed it since
    // set-up: then ask the one it has now.
    const bool inRegistry = registry == ctx.Parameters() ? known : registry->GetOK(ch.ParamID).second;
    if (!inRegistry) continue;
    automation->AutomationParameterChanged(ch.ParamID, std::clamp(ch.Value, 0.0, 1.0));
  }
}

void processChunk(componentImpl& c, processFrame& f, int64_t start, int64_t end,
                  vst3::IEventList* outputEvents) {
  // The scope puts the block's views, length and transport back on every way out,
  // also when the processor faults.
  process::ChunkScope scope(*f.ctx, f.chunk, start, end);
  publishInputEvents(f, start, end);
  c.processor()->ProcessAudio(*f.ctx);
  sendOutputNotes(f, outputEvents, start);
}

void processSampleAccurate(componentImpl& c, processFrame& f, vst3::IEventList* outputEvents) {
  Context& ctx = *f.ctx;
  ForEachChunk(
      ctx.GetParameterChanges(), ctx.NumSamples(),
      [&](int64_t start, int64_t end) { processChunk(c, f, start, end, outputEvents); },
      [&](std::span<const ParameterChange> group) {
        for (const ParameterChange& ch : group) {
          c.trace("IAudioProcessor.process.parameter", ch.ParamID, ch.SampleOffset, 0, ch.Value);
        }
        applyParameterChanges(c, ctx, group);
      });
}

std::unique_ptr<processFrame> newFrame(int32_t maxBlockSize, param::Registry* registry) {
  auto f = std::make_unique<processFrame>();
  f->ctx = process::NewContext(maxBlockSize, registry);
  f->blockEvents.reserve(midi::EventQueue::kDefaultRoom);
  return f;
}

}  // namespace

void componentImpl::initProcessState() {
  processState& ps = process_;
  ps.automation = dynamic_cast<framework::AutomationParameterProcessor*>(processor_.get());
  ps.owned = newFrame(kMaxBlockAtCreation, processor_ ? processor_->GetParameters() : nullptr);
  ps.current.store(ps.owned.get());
}

void componentImpl::resetProcessState() {
  processFrame* f = process_.current.load();
  if (!f) return;
  f->ctx->ResetParameterChanges();
  f->ctx->ClearAllEvents();
}

Error componentImpl::SetupProcessing(const process::ProcessSetup& setup) {
  std::lock_guard lock(mu_);
  trace("IAudioProcessor.setupProcessing", setup.MaxSamplesPerBlock, setup.ProcessMode,
        setup.SymbolicSampleSize, setup.SampleRate);
  // Every buffer of the context is as long as the block, so a host's absurd maximum would
  // allocate gigabytes and take the host down: it is refused before anything changes.
  if (setup.MaxSamplesPerBlock > kMaxSamplesPerBlock) {
    return Errorf("setup processing: %w: max samples per block %d exceeds %d", vst3::ErrInvalidArgument,
                  setup.MaxSamplesPerBlock, kMaxSamplesPerBlock);
  }
  processState& ps = process_;
  ps.sampleRateBits.store(std::bit_cast<uint64_t>(setup.SampleRate));
  if (setup.MaxSamplesPerBlock > 0) maxBlockSize_ = setup.MaxSamplesPerBlock;

  if (auto err = processor_->Initialize(setup.SampleRate, maxBlockSize_); err) {
    return Errorf("setup processing: initialize processor: %w", err);
  }
  if (!busConfig_) busConfig_ = processor_->GetBuses();

  auto f = newFrame(maxBlockSize_, processor_->GetParameters());
  if (busConfig_) {
    f->ctx->attachBuses(*busConfig_);
    f->chunk.sizeFor(*f->ctx);
    f->noteOutputBus = busConfig_->GetBusInfo(bus::Event, bus::Output, 0);
    if (f->noteOutputBus) {
      size_t capacity = kOutputEventRoom;
      if (auto* p = dynamic_cast<framework::OutputEventCapacityProvider*>(processor_.get())) {
        const int asked = p->OutputEventCapacity(maxBlockSize_);
        if (asked > 0) capacity = std::max(capacity, static_cast<size_t>(asked));
        f->ctx->ReserveOutputEvents(capacity);
      }
      f->outputEvents.reserve(capacity);
    }
  }

  // The frame before the current one is no longer reachable by any process call.
  ps.previous = std::move(ps.owned);
  ps.owned = std::move(f);
  ps.current.store(ps.owned.get());
  return Error();
}

Error componentImpl::SetProcessing(bool state) {
  trace("IAudioProcessor.setProcessing", state ? 1 : 0);
  if (auto* p = dynamic_cast<framework::ProcessingStateProcessor*>(processor_.get())) {
    if (auto err = p->SetProcessing(state); err) return err;
  }
  if (state && programs_) programs_->setProcessingState(true);
  process_.processing.store(state);
  if (!state && programs_) programs_->setProcessingState(false);
  return Error();
}

Error componentImpl::Process(vst3::ProcessData* data) {
  if (!data) return errNilProcessData;
  processState& ps = process_;
  // Not processing: nothing is read or written, the host's buffers keep what they hold.
  if (!ps.processing.load()) return Error();
  processFrame* f = ps.current.load();
  if (!f) return errNoProcessConfig;
  trace("IAudioProcessor.process", data->numSamples, data->numInputs, data->numOutputs);
  if (data->symbolicSampleSize != vst3::kSample32) return errSampleSize;

  Context& ctx = *f->ctx;
  ctx.prepareBlock(std::bit_cast<double>(ps.sampleRateBits.load()));
  ctx.SetNumSamples(data->numSamples);
  updateTransport(ctx.Transport, data->processContext);
  mapAudioBuffers(ctx, *data);
  collectInputEvents(ps, *f, data->inputEvents);
  collectParameterChanges(ps, ctx, data->inputParameterChanges);
  if (programs_) programs_->applyPendingProgram(ctx.GetParameterChanges());

  if (ctx.HasParameterChanges()) {
    ctx.SortParameterChanges();
    processSampleAccurate(*this, *f, data->outputEvents);
  } else {
    publishInputEvents(*f, 0, ctx.NumSamples());
    processor_->ProcessAudio(ctx);
    sendOutputNotes(*f, data->outputEvents, 0);
  }
  return Error();
}

}  // namespace arvexo::plugin
