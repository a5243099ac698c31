#include "arvexo/framework/process/chunk.h"

namespace arvexo::process {

void SliceChannels(std::span<const Channel> views, int64_t start, int64_t end,
                   ChannelList& out) noexcept {
  if (start < 0 || end < start) return;
  const auto s = static_cast<size_t>(start);
  const auto e = static_cast<size_t>(end);
  for (Channel ch : views) {
    if (ch.size() <= s) continue;
    if (out.size() == out.capacity()) return;
    out.push_back(ch.subspan(s, std::min(ch.size(), e) - s));
  }
}

void SliceBusBuffers(std::span<BusBuffers> target, std::span<const BusBuffers> source,
                     ChannelList& list, int64_t start, int64_t end) noexcept {
  const size_t n = std::min(target.size(), source.size());
  for (size_t i = 0; i < n; ++i) {
    const size_t before = list.size();
    SliceChannels(source[i].Channels, start, end, list);
    target[i].Channels = std::span<const Channel>(list.data() + before, list.size() - before);
  }
}

void ChunkViews::sizeFor(const Context& ctx) {
  input.clear();
  output.clear();
  input.reserve(ctx.inputList().capacity());
  output.reserve(ctx.outputList().capacity());
  inputBuses.clear();
  outputBuses.clear();
  if (ctx.Buses) {
    for (const BusBuffers& b : ctx.Buses->inputViews) inputBuses.push_back(BusBuffers{{}, b.BusInfo});
    for (const BusBuffers& b : ctx.Buses->outputViews) outputBuses.push_back(BusBuffers{{}, b.BusInfo});
  }
}

ChunkScope::ChunkScope(Context& ctx, ChunkViews& views, int64_t start, int64_t end) noexcept
    : ctx_(ctx),
      full_(ctx.NumSamples()),
      blockInput_(ctx.Input),
      blockOutput_(ctx.Output) {
  ctx.SetNumSamples(end - start);

  views.input.clear();
  views.output.clear();
  if (ctx.Buses) {
    MultiBusContext& b = *ctx.Buses;
    blockInputBuses_ = b.InputBuses;
    blockOutputBuses_ = b.OutputBuses;
    SliceBusBuffers(views.inputBuses, blockInputBuses_, views.input, start, end);
    SliceBusBuffers(views.outputBuses, blockOutputBuses_, views.output, start, end);
    b.InputBuses = std::span<BusBuffers>(views.inputBuses.data(),
                                         std::min(views.inputBuses.size(), blockInputBuses_.size()));
    b.OutputBuses = std::span<BusBuffers>(views.outputBuses.data(),
                                          std::min(views.outputBuses.size(), blockOutputBuses_.size()));
  } else {
    SliceChannels(blockInput_, start, end, views.input);
    SliceChannels(blockOutput_, start, end, views.output);
  }
  ctx.Input = views.input;
  ctx.Output = views.output;

  // Each chunk's transport is the block's advanced by the chunk's start.
  TransportInfo& t = ctx.Transport;
  if (start > 0 && t.IsPlaying) {
    blockTransport_ = t;
    advanced_ = true;
    t.ProjectTimeSamples += start;
    if (t.HasContinuousTime) t.ContinuousTimeSamples += start;
    const double spb = t.GetSamplesPerBeat(ctx.SampleRate);
    if (t.HasMusicalTime && spb > 0) t.ProjectTimeMusic += static_cast<double>(start) / spb;
  }
}

ChunkScope::~ChunkScope() {
  if (advanced_) ctx_.Transport = blockTransport_;
  if (ctx_.Buses) {
    ctx_.Buses->InputBuses = blockInputBuses_;
    ctx_.Buses->OutputBuses = blockOutputBuses_;
  }
  ctx_.Input = blockInput_;
  ctx_.Output = blockOutput_;
  ctx_.SetNumSamples(full_);
}

}  // namespace arvexo::process
