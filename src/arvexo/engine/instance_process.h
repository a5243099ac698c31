// The process call of an instance, for any BlockIO. A front-end that includes this and
// calls Instance::ProcessWith on its own final BlockIO type has every read of the host's
// records bound and inlined at compile time instead of called through the table;
// Instance::Process is the same code for a BlockIO known only by its interface.
// [audio thread] everything here: no allocation, no lock in the common case.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>

#include "arvexo/core/error.h"
#include "arvexo/engine/block_io.h"
#include "arvexo/engine/instance.h"
#include "arvexo/engine/process_state.h"
#include "arvexo/engine/programs.h"
#include "arvexo/framework/process/chunk.h"
#include "arvexo/framework/process/context.h"

namespace arvexo::engine {

namespace detail {

extern const Error& errNoProcessConfig;
extern const Error& errSampleSize;

// The block's events with offsets in [start, end), moved so that start becomes 0. Events
// outside the block are never seen; one at a chunk boundary belongs to the later chunk.
void PublishInputEvents(ProcessFrame& f, int64_t start, int64_t end);

// Who hears of a block's parameter changes, looked up once per block.
struct ChangeTargets {
  FactoryPrograms* programs = nullptr;
  framework::AutomationParameterProcessor* automation = nullptr;
  // The processor's registry: the context's, unless the processor changed it since set-up.
  param::Registry* registry = nullptr;
};

ChangeTargets TargetsFor(Instance& c);

// One group of changes sharing an offset: program changes first, then the ordinary
// parameters in order, each reported to an AutomationParameterProcessor.
void ApplyParameterChanges(const ChangeTargets& t, process::Context& ctx,
                           std::span<const process::ParameterChange> group);

// The layout record's word for one host bus: the channel count the host passes, whether the
// bus is active, and whether the host passes a channel table. A bus is mapped when it is
// active, has a table and passes the bus set's channel count; its word then carries
// kMappedBus, and its channel pointers follow it in the record.
constexpr uintptr_t kMappedBus = uintptr_t{1} << 34;
constexpr uintptr_t BusWord(int32_t numChannels, bool active, bool table) noexcept {
  return static_cast<uint32_t>(numChannels) | (uintptr_t{active} << 32) | (uintptr_t{table} << 33);
}

// Whether the host passes the buffer layout the record holds: the length, the bus counts,
// then per bus its word and, for a mapped bus, the pointers it was mapped to. Reads the
// record only, and stops at the first bus that differs. The record has room for the
// longest layout of the bus set, so reading a longer layout than the one recorded stays
// within it (and ends unequal).
template <typename IO>
bool SameLayout(const ProcessFrame& f, const IO& io, int64_t n, size_t numInputs,
                size_t numOutputs) noexcept {
  const uintptr_t* r = f.layout.data();
  if (f.layoutUsed < 3 || r[0] != static_cast<uintptr_t>(n) || r[1] != numInputs ||
      r[2] != numOutputs) {
    return false;
  }
  r += 3;
  // The mapped bit follows from the other bits and the bus set, so an equal rest of the
  // word means the same mapping, and a mapped bus's table may be read.
  auto sameBus = [&r](const BusShape& shape, HostBus b) noexcept {
    const uintptr_t word = *r++;
    if ((word & ~kMappedBus) != BusWord(b.numChannels, shape.Active(), b.channels != nullptr))
      return false;
    if (!(word & kMappedBus)) return true;
    for (int32_t c = 0; c < b.numChannels; ++c) {
      if (r[c] != reinterpret_cast<uintptr_t>(b.channels[c])) return false;
    }
    r += b.numChannels;
    return true;
  };
  const BusShape* inputs = f.shapes.data();
  const BusShape* outputs = inputs + f.numInputShapes;
  for (size_t i = 0; i < numInputs; ++i) {
    if (!sameBus(inputs[i], io.InputBus(static_cast<int32_t>(i)))) return false;
  }
  for (size_t i = 0; i < numOutputs; ++i) {
    if (!sameBus(outputs[i], io.OutputBus(static_cast<int32_t>(i)))) return false;
  }
  return r == f.layout.data() + f.layoutUsed;
}

// Maps the host's buses anew (host buses beyond the configured ones are ignored;
// configured buses the host does not pass keep empty views) and writes their layout into
// the record, word for word as SameLayout reads it. A layout that does not fit leaves the
// record empty, so it counts as changed every time.
void RemapAudioBuffers(ProcessFrame& f, process::Context& ctx, const BlockIO& io) noexcept;

// A block of n samples with the last mapped block's layout gets the views mapped then back;
// any other is mapped anew.
template <typename IO>
void MapAudioBuffers(ProcessFrame& f, process::Context& ctx, const IO& io, int64_t n) {
  if (!ctx.Buses) {  // no bus set: Input and Output stay empty
    ctx.clearChannels();
    return;
  }
  if (f.mapped) {
    const size_t numInputs =
        std::min(static_cast<size_t>(std::max(io.NumInputBuses(), 0)), f.numInputShapes);
    const size_t numOutputs = std::min(static_cast<size_t>(std::max(io.NumOutputBuses(), 0)),
                                       f.shapes.size() - f.numInputShapes);
    if (SameLayout(f, io, n, numInputs, numOutputs)) {
      ctx.Input = f.mappedInput;
      ctx.Output = f.mappedOutput;
      ctx.Buses->InputBuses = f.mappedInputBuses;
      ctx.Buses->OutputBuses = f.mappedOutputBuses;
      return;
    }
  }
  RemapAudioBuffers(f, ctx, io);
}

// After each ProcessAudio: the valid notes of the output queue go to the host, placed
// relative to the block. Without a list or an active note bus the queue is left as it is
// (the next block empties it).
void SendOutputNotes(ProcessFrame& f, BlockIO& io, int64_t start);

template <typename IO>
void ProcessSampleAccurate(Instance& c, ProcessFrame& f, IO& io) {
  process::Context& ctx = *f.ctx;
  Processor* const processor = c.GetProcessor();
  const ChangeTargets targets = TargetsFor(c);
  // Puts the block's views, length and transport back on every way out, also when the
  // processor faults.
  process::ChunkedBlock block(ctx, f.chunk, f.chunkTransport);
  process::ForEachChunk(
      ctx.GetParameterChanges(), ctx.NumSamples(),
      [&](int64_t start, int64_t end) {
        block.Enter(start, end);
        // Without block events there is nothing to fill, only a queue to empty.
        if (!f.blockEvents.empty() || ctx.HasInputEvents()) PublishInputEvents(f, start, end);
        processor->ProcessAudio(ctx);
        if (f.noteOutputBus) SendOutputNotes(f, io, start);
      },
      [&](std::span<const process::ParameterChange> group) {
        if (c.GetHostCallObserver()) {
          for (const process::ParameterChange& ch : group) {
            c.Trace("IAudioProcessor.process.parameter", ch.ParamID, ch.SampleOffset, 0, ch.Value);
          }
        }
        ApplyParameterChanges(targets, ctx, group);
      });
}

}  // namespace detail

template <typename IO>
Error Instance::ProcessWith(IO& io) {
  ProcessState& ps = process_;
  // Not processing: the processor does not run, and the host hears silence rather than
  // whatever its output buffers held.
  if (!ps.processing.load()) {
    io.SilenceOutputs();
    return Error();
  }
  ProcessFrame* f = ps.current.load();
  if (!f) return detail::errNoProcessConfig;
  if (hostCallObserver_)
    Trace("IAudioProcessor.process", io.NumSamples(), io.NumInputBuses(), io.NumOutputBuses());
  if (!io.Is32Bit()) return detail::errSampleSize;

  process::Context& ctx = *f->ctx;
  ctx.beginBlock(std::bit_cast<double>(ps.sampleRateBits.load()));
  ctx.SetNumSamples(io.NumSamples());
  if (f->transport) io.ReadTransport(ctx.Transport);
  detail::MapAudioBuffers(*f, ctx, io, ctx.NumSamples());
  f->blockEvents.clear();
  EventSink events(f->blockEvents);
  ChangeSink changes(ctx);
  io.ReadInput(events, changes);
  if (programs_) programs_->ApplyPendingProgram(ctx.GetParameterChanges());

  if (ctx.HasParameterChanges()) {
    ctx.SortParameterChanges();
    detail::ProcessSampleAccurate(*this, *f, io);
  } else {
    // The input queue was emptied when the block began; it only needs filling.
    if (!f->blockEvents.empty()) detail::PublishInputEvents(*f, 0, ctx.NumSamples());
    processor_->ProcessAudio(ctx);
    if (f->noteOutputBus) detail::SendOutputNotes(*f, io, 0);
  }
  return Error();
}

}  // namespace arvexo::engine
