// Processing set-up, the processing switch and the process call: mapping the host's
// buffers, transport, input events and parameter changes (read through the front-end's
// BlockIO) into the process context, splitting the block at change offsets, and handing the
// processor's output notes back.
#include "arvexo/engine/instance_process.h"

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

constexpr int32_t kMaxBlockAtCreation = 8192;
constexpr size_t kOutputEventRoom = 128;

using process::Context;
using process::ParameterChange;

// The record's room for a bus set: length, two bus counts, and a word and the channel
// pointers per bus.
size_t LayoutRoom(const process::MultiBusContext& buses) {
  size_t room = 3;
  for (const auto* views : {&buses.inputViews, &buses.outputViews}) {
    for (const process::BusBuffers& b : *views)
      room += 1 + static_cast<size_t>(std::max(b.BusInfo.ChannelCount, 0));
  }
  return room;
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
  f->transport = room.Transport;
  f->chunkTransport = room.Transport && room.ChunkTransport;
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
    const process::MultiBusContext& buses = *f->ctx->Buses;
    for (const auto* views : {&buses.inputViews, &buses.outputViews}) {
      for (const process::BusBuffers& b : *views) {
        f->shapes.push_back({b.BusInfo.active.get(), b.BusInfo.IsActive, b.BusInfo.ChannelCount});
      }
    }
    f->numInputShapes = buses.inputViews.size();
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

Error Instance::Process(BlockIO& io) { return ProcessWith(io); }

namespace detail {

const Error& errNoProcessConfig = FixedError("process: processing not set up");
const Error& errSampleSize = FixedError("process: host requested an unsupported sample size");

void RemapAudioBuffers(ProcessFrame& f, Context& ctx, const BlockIO& io) noexcept {
  process::MultiBusContext& buses = *ctx.Buses;
  const int64_t n = ctx.NumSamples();
  const size_t numInputs =
      std::min(static_cast<size_t>(std::max(io.NumInputBuses(), 0)), buses.inputViews.size());
  const size_t numOutputs =
      std::min(static_cast<size_t>(std::max(io.NumOutputBuses(), 0)), buses.outputViews.size());
  uintptr_t* record = f.layout.data();
  uintptr_t* const recordEnd = record + f.layout.size();
  bool fits = true;
  auto put = [&](uintptr_t word) {
    if (record == recordEnd) {
      fits = false;
      return;
    }
    *record++ = word;
  };
  auto putBus = [&](const process::BusBuffers& view, HostBus b) {
    const bool active = view.BusInfo.Active();
    const bool mapped = active && b.channels && b.numChannels == view.BusInfo.ChannelCount;
    put(BusWord(b.numChannels, active, b.channels != nullptr) | (mapped ? kMappedBus : 0));
    if (!mapped) return;
    for (int32_t c = 0; c < b.numChannels; ++c) put(reinterpret_cast<uintptr_t>(b.channels[c]));
  };
  put(static_cast<uintptr_t>(n));
  put(numInputs);
  put(numOutputs);
  for (size_t i = 0; i < numInputs; ++i)
    putBus(buses.inputViews[i], io.InputBus(static_cast<int32_t>(i)));
  for (size_t i = 0; i < numOutputs; ++i)
    putBus(buses.outputViews[i], io.OutputBus(static_cast<int32_t>(i)));
  f.layoutUsed = fits ? static_cast<size_t>(record - f.layout.data()) : 0;

  ctx.clearChannels();
  for (size_t i = 0; i < numInputs; ++i) {
    const HostBus b = io.InputBus(static_cast<int32_t>(i));
    process::AppendBusChannels(ctx.inputList(), buses.inputViews[i], b.numChannels, b.channels, n);
  }
  for (size_t i = 0; i < numOutputs; ++i) {
    const HostBus b = io.OutputBus(static_cast<int32_t>(i));
    process::AppendBusChannels(ctx.outputList(), buses.outputViews[i], b.numChannels, b.channels,
                               n);
  }
  ctx.publishChannels();
  f.mappedInput = ctx.Input;
  f.mappedOutput = ctx.Output;
  f.mappedInputBuses = buses.InputBuses;
  f.mappedOutputBuses = buses.OutputBuses;
  f.mapped = true;
}

void PublishInputEvents(ProcessFrame& f, int64_t start, int64_t end) {
  Context& ctx = *f.ctx;
  ctx.ClearInputEvents();
  if (f.blockEvents.empty()) return;
  for (const midi::Event& e : f.blockEvents) {
    if (e.Offset < start || e.Offset >= end) continue;
    ctx.AddInputEvent(e.ShiftOffset(static_cast<int32_t>(-start)));
  }
}

namespace {

bool Sendable(const midi::Event& e, int64_t numSamples) {
  return e.Offset >= 0 && e.Offset < numSamples && e.Note() < 128 && e.Velocity() < 128 &&
         e.Channel <= 15 &&
         (e.Type == midi::EventType::NoteOn || e.Type == midi::EventType::NoteOff);
}

}  // namespace

void SendOutputNotes(ProcessFrame& f, BlockIO& io, int64_t start) {
  if (!f.noteOutputBus || !io.CanSendNotes() || !f.noteOutputBus->Active()) return;
  Context& ctx = *f.ctx;
  if (!ctx.HasOutputEvents()) return;  // nothing to send, nothing to empty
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

ChangeTargets TargetsFor(Instance& c) {
  ChangeTargets t;
  t.programs = c.Programs();
  t.automation = c.Processing().automation;
  t.registry = t.automation ? t.automation->GetParameters() : nullptr;
  return t;
}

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

}  // namespace detail

}  // namespace arvexo::engine
