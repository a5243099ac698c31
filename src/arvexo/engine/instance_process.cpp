// Processing set-up, the processing switch and the process call: mapping the host's
// buffers, transport, input events and parameter changes (read through the front-end's
// BlockIO) into the process context, splitting the block at change offsets, and handing the
// processor's output notes back.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <span>

#include "arvexo/core/codes.h"
#include "arvexo/core/error.h"
#include "arvexo/engine/instance.h"
#include "arvexo/engine/programs.h"
#include "arvexo/framework/param/registry.h"
#include "arvexo/framework/process/setup.h"

namespace arvexo::engine {

namespace {

const Error& errNoProcessConfig = FixedError("process: processing not set up");
const Error& errSampleSize = FixedError("process: host requested an unsupported sample size");

constexpr int32_t kMaxBlockAtCreation = 8192;
constexpr size_t kOutputEventRoom = 128;

using process::Context;
using process::ParameterChange;

// ---- one block ----

// The record's room for a bus set: length, two bus counts, and two words and the channel
// pointers per bus.
size_t LayoutRoom(const process::MultiBusContext& buses) {
  size_t room = 3;
  for (const auto* views : {&buses.inputViews, &buses.outputViews}) {
    for (const process::BusBuffers& b : *views)
      room += 2 + static_cast<size_t>(std::max(b.BusInfo.ChannelCount, 0));
  }
  return room;
}

// Host buses beyond the configured ones are ignored; configured buses the host does not
// pass keep empty views. A block with the last mapped block's layout keeps its views, as
// long as they are still the ones published then.
void MapAudioBuffers(ProcessFrame& f, Context& ctx, const BlockIO& io) {
  if (!ctx.Buses) {  // no bus set: Input and Output stay empty
    ctx.clearChannels();
    return;
  }
  process::MultiBusContext& buses = *ctx.Buses;
  const int64_t n = ctx.NumSamples();
  auto& inputs = buses.inputViews;
  auto& outputs = buses.outputViews;
  const size_t numInputs =
      std::min(static_cast<size_t>(std::max(io.NumInputBuses(), 0)), inputs.size());
  const size_t numOutputs =
      std::min(static_cast<size_t>(std::max(io.NumOutputBuses(), 0)), outputs.size());

  // The layout is compared with the record and written over it in one pass, word by
  // word: the length, the bus counts, then per bus everything AppendBusChannels looks at
  // (channel count, activation, whether there is a table, and the pointers it would map).
  uintptr_t* record = f.layout.data();
  uintptr_t* const recordEnd = record + f.layout.size();
  bool same = true;
  bool fits = true;
  auto put = [&](uintptr_t word) {
    if (record == recordEnd) {
      fits = false;
      return;
    }
    same &= *record == word;
    *record++ = word;
  };
  auto putBus = [&](const process::BusBuffers& view, HostBus b) {
    put(static_cast<uint32_t>(b.numChannels));
    const bool active = view.BusInfo.Active();
    put((active ? 1u : 0u) | (b.channels ? 2u : 0u));
    if (!active || !b.channels || b.numChannels != view.BusInfo.ChannelCount) return;
    for (int32_t c = 0; c < b.numChannels; ++c) put(reinterpret_cast<uintptr_t>(b.channels[c]));
  };
  put(static_cast<uintptr_t>(n));
  put(numInputs);
  put(numOutputs);
  for (size_t i = 0; i < numInputs; ++i) putBus(inputs[i], io.InputBus(static_cast<int32_t>(i)));
  for (size_t i = 0; i < numOutputs; ++i) putBus(outputs[i], io.OutputBus(static_cast<int32_t>(i)));
  // A layout that does not fit the record counts as changed every time.
  const auto used = static_cast<size_t>(record - f.layout.data());
  same = same && fits && used == f.layoutUsed;
  f.layoutUsed = fits ? used : 0;
  same = same && f.mapped && ctx.Input.data() == f.mappedInput.data() &&
         ctx.Input.size() == f.mappedInput.size() && ctx.Output.data() == f.mappedOutput.data() &&
         ctx.Output.size() == f.mappedOutput.size() && buses.InputBuses.data() == inputs.data() &&
         buses.InputBuses.size() == inputs.size() && buses.OutputBuses.data() == outputs.data() &&
         buses.OutputBuses.size() == outputs.size();
  if (same) return;

  ctx.clearChannels();
  for (size_t i = 0; i < numInputs; ++i) {
    const HostBus b = io.InputBus(static_cast<int32_t>(i));
    process::AppendBusChannels(ctx.inputList(), inputs[i], b.numChannels, b.channels, n);
  }
  for (size_t i = 0; i < numOutputs; ++i) {
    const HostBus b = io.OutputBus(static_cast<int32_t>(i));
    process::AppendBusChannels(ctx.outputList(), outputs[i], b.numChannels, b.channels, n);
  }
  ctx.publishChannels();
  f.mappedInput = ctx.Input;
  f.mappedOutput = ctx.Output;
  f.mapped = true;
}

// The block's events with offsets in [start, end), moved so that start becomes 0. Events
// outside the block are never seen; one at a chunk boundary belongs to the later chunk.
void PublishInputEvents(ProcessFrame& f, int64_t start, int64_t end) {
  Context& ctx = *f.ctx;
  ctx.ClearInputEvents();
  if (f.blockEvents.empty()) return;
  for (const midi::Event& e : f.blockEvents) {
    if (e.Offset < start || e.Offset >= end) continue;
    ctx.AddInputEvent(e.ShiftOffset(static_cast<int32_t>(-start)));
  }
}

bool Sendable(const midi::Event& e, int64_t numSamples) {
  return e.Offset >= 0 && e.Offset < numSamples && e.Note() < 128 && e.Velocity() < 128 &&
         e.Channel <= 15 &&
         (e.Type == midi::EventType::NoteOn || e.Type == midi::EventType::NoteOff);
}

// After each ProcessAudio: the valid notes of the output queue go to the host, placed
// relative to the block. Without a list or an active note bus the queue is left as it is
// (the next block empties it).
void SendOutputNotes(ProcessFrame& f, BlockIO& io, int64_t start) {
  if (!f.noteOutputBus || !io.CanSendNotes() || !f.noteOutputBus->Active()) return;
  Context& ctx = *f.ctx;
  f.outputEvents.clear();
  ctx.AppendOutputEvents(f.outputEvents);
  const int64_t n = ctx.NumSamples();
  for (const midi::Event& e : f.outputEvents) {
    if (!Sendable(e, n)) continue;  // dropped silently, never carried into the next chunk
    io.SendNote(static_cast<int32_t>(start + e.Offset), e.Channel, e.Note(), e.Velocity(),
                e.Type == midi::EventType::NoteOn);
  }
  f.outputEvents.clear();
  ctx.ClearOutputEvents();
}

// Who hears of a block's parameter changes, looked up once per block.
struct ChangeTargets {
  FactoryPrograms* programs = nullptr;
  framework::AutomationParameterProcessor* automation = nullptr;
  // The processor's registry: the context's, unless the processor changed it since set-up.
  param::Registry* registry = nullptr;
};

ChangeTargets TargetsFor(Instance& c) {
  ChangeTargets t;
  t.programs = c.Programs();
  t.automation = c.Processing().automation;
  t.registry = t.automation ? t.automation->GetParameters() : nullptr;
  return t;
}

// One group of changes sharing an offset: program changes first, then the ordinary
// parameters in order, each reported to an AutomationParameterProcessor.
void ApplyParameterChanges(const ChangeTargets& t, Context& ctx,
                           std::span<const ParameterChange> group) {
  if (t.programs) {
    for (const ParameterChange& ch : group) {
      if (t.programs->isProgramParameter(ch.ParamID)) t.programs->ApplyProgramChange(ch.Value);
    }
  }
  for (const ParameterChange& ch : group) {
    if (t.programs && t.programs->isProgramParameter(ch.ParamID)) continue;
    const bool known = ctx.ApplyParameterChange(ch);
    if (!t.automation || !std::isfinite(ch.Value) || !t.registry) continue;
    const bool inRegistry =
        t.registry == ctx.Parameters() ? known : t.registry->GetOK(ch.ParamID).second;
    if (!inRegistry) continue;
    t.automation->AutomationParameterChanged(ch.ParamID, std::clamp(ch.Value, 0.0, 1.0));
  }
}

void ProcessSampleAccurate(Instance& c, ProcessFrame& f, BlockIO& io) {
  Context& ctx = *f.ctx;
  Processor* const processor = c.GetProcessor();
  const ChangeTargets targets = TargetsFor(c);
  // Puts the block's views, length and transport back on every way out, also when the
  // processor faults.
  process::ChunkedBlock block(ctx, f.chunk, f.chunkTransport);
  ForEachChunk(
      ctx.GetParameterChanges(), ctx.NumSamples(),
      [&](int64_t start, int64_t end) {
        block.Enter(start, end);
        PublishInputEvents(f, start, end);
        processor->ProcessAudio(ctx);
        SendOutputNotes(f, io, start);
      },
      [&](std::span<const ParameterChange> group) {
        if (c.GetHostCallObserver()) {
          for (const ParameterChange& ch : group) {
            c.Trace("IAudioProcessor.process.parameter", ch.ParamID, ch.SampleOffset, 0, ch.Value);
          }
        }
        ApplyParameterChanges(targets, ctx, group);
      });
}

// The scratch space the processor says it uses; all of it when it says nothing.
process::ScratchRoom ScratchFor(Processor* p) {
  auto* user = dynamic_cast<framework::ScratchSpaceUser*>(p);
  return user ? user->ScratchSpace() : process::ScratchRoom{};
}

std::unique_ptr<ProcessFrame> NewFrame(int32_t maxBlockSize, Processor* processor) {
  auto f = std::make_unique<ProcessFrame>();
  const process::ScratchRoom room = ScratchFor(processor);
  f->ctx =
      process::NewContext(maxBlockSize, processor ? processor->GetParameters() : nullptr, room);
  f->chunkTransport = room.ChunkTransport;
  f->blockEvents.reserve(midi::EventQueue::kDefaultRoom);
  return f;
}

}  // namespace

void Instance::InitProcessState() {
  ProcessState& ps = process_;
  ps.automation = dynamic_cast<framework::AutomationParameterProcessor*>(processor_.get());
  ps.owned = NewFrame(kMaxBlockAtCreation, processor_.get());
  ps.current.store(ps.owned.get());
}

void Instance::ResetProcessState() {
  ProcessFrame* f = process_.current.load();
  if (!f) return;
  f->ctx->ResetParameterChanges();
  f->ctx->ClearAllEvents();
}

Error Instance::SetupProcessing(const process::ProcessSetup& setup) {
  std::lock_guard lock(mu_);
  Trace("IAudioProcessor.setupProcessing", setup.MaxSamplesPerBlock, setup.ProcessMode,
        setup.SymbolicSampleSize, setup.SampleRate);
  // Every buffer of the context is as long as the block, so a host's absurd maximum would
  // allocate gigabytes and take the host down: it is refused before anything changes.
  if (setup.MaxSamplesPerBlock > kMaxSamplesPerBlock) {
    return Errorf("setup processing: %w: max samples per block %d exceeds %d",
                  arvexo::ErrInvalidArgument, setup.MaxSamplesPerBlock, kMaxSamplesPerBlock);
  }
  ProcessState& ps = process_;
  ps.sampleRateBits.store(std::bit_cast<uint64_t>(setup.SampleRate));
  if (setup.MaxSamplesPerBlock > 0) maxBlockSize_ = setup.MaxSamplesPerBlock;

  if (auto err = processor_->Initialize(setup.SampleRate, maxBlockSize_); err) {
    return Errorf("setup processing: initialize processor: %w", err);
  }
  if (!busConfig_) busConfig_ = processor_->GetBuses();

  auto f = NewFrame(maxBlockSize_, processor_.get());
  if (busConfig_) {
    f->ctx->attachBuses(*busConfig_);
    f->chunk.sizeFor(*f->ctx);
    f->layout.assign(LayoutRoom(*f->ctx->Buses), 0);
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

void Instance::ReleasePreviousFrame() {
  ProcessState& ps = process_;
  // Activation comes after set-up, and a host does not activate while a process call
  // runs; with processing off no later call loads a frame either. So the frame before
  // the current one is unreachable and its memory goes back. With processing on (a host
  // out of order) it is kept until the next set-up, as always.
  if (ps.processing.load() || !ps.previous) return;
  ps.previous.reset();
}

Error Instance::SetProcessing(bool state) {
  Trace("IAudioProcessor.setProcessing", state ? 1 : 0);
  if (auto* p = dynamic_cast<framework::ProcessingStateProcessor*>(processor_.get())) {
    if (auto err = p->SetProcessing(state); err) return err;
  }
  if (state && programs_) programs_->SetProcessingState(true);
  process_.processing.store(state);
  if (!state && programs_) programs_->SetProcessingState(false);
  return Error();
}

Error Instance::Reset() {
  Trace("IAudioProcessor.reset");
  ResetProcessState();
  if (!process_.processing.load()) return Error();
  if (auto* p = dynamic_cast<framework::ProcessingStateProcessor*>(processor_.get())) {
    if (auto err = p->SetProcessing(false); err) return err;
    return p->SetProcessing(true);
  }
  return Error();
}

Error Instance::Process(BlockIO& io) {
  ProcessState& ps = process_;
  // Not processing: the processor does not run, and the host hears silence rather than
  // whatever its output buffers Held.
  if (!ps.processing.load()) {
    io.SilenceOutputs();
    return Error();
  }
  ProcessFrame* f = ps.current.load();
  if (!f) return errNoProcessConfig;
  if (hostCallObserver_)
    Trace("IAudioProcessor.process", io.NumSamples(), io.NumInputBuses(), io.NumOutputBuses());
  if (!io.Is32Bit()) return errSampleSize;

  Context& ctx = *f->ctx;
  ctx.beginBlock(std::bit_cast<double>(ps.sampleRateBits.load()));
  ctx.SetNumSamples(io.NumSamples());
  io.ReadTransport(ctx.Transport);
  MapAudioBuffers(*f, ctx, io);
  f->blockEvents.clear();
  EventSink events(f->blockEvents);
  io.ReadEvents(events);
  ChangeSink changes(ctx);
  io.ReadChanges(changes);
  if (programs_) programs_->ApplyPendingProgram(ctx.GetParameterChanges());

  if (ctx.HasParameterChanges()) {
    ctx.SortParameterChanges();
    ProcessSampleAccurate(*this, *f, io);
  } else {
    PublishInputEvents(*f, 0, ctx.NumSamples());
    processor_->ProcessAudio(ctx);
    SendOutputNotes(*f, io, 0);
  }
  return Error();
}

}  // namespace arvexo::engine
