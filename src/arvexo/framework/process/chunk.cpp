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
    for (const BusBuffers& b : ctx.Buses->inputViews)
      inputBuses.push_back(BusBuffers{{}, b.BusInfo});
    for (const BusBuffers& b : ctx.Buses->outputViews)
      outputBuses.push_back(BusBuffers{{}, b.BusInfo});
  }
}

namespace {

// True when the bus views cover list exactly, bus after bus in order: the layout the
// engine maps. Then slicing the list once gives every bus's slice as a range of it.
bool BusesTileList(std::span<const BusBuffers> buses, std::span<const Channel> list) noexcept {
  const Channel* next = list.data();
  for (const BusBuffers& b : buses) {
    if (!b.Channels.empty() && b.Channels.data() != next) return false;
    next += b.Channels.size();
  }
  return next == list.data() + list.size();
}

// Points each target bus at the range of sliced that source bus i covers in block.
void PointBusesInto(std::span<BusBuffers> target, std::span<const BusBuffers> source,
                    std::span<const Channel> block, const ChannelList& sliced) noexcept {
  const size_t n = std::min(target.size(), source.size());
  for (size_t i = 0; i < n; ++i) {
    const std::span<const Channel> c = source[i].Channels;
    const size_t first = c.empty() ? 0 : static_cast<size_t>(c.data() - block.data());
    target[i].Channels = std::span<const Channel>(sliced.data() + first, c.size());
  }
}

// The common case of SliceChannels in one step: when out has room for every view and each
// view is longer than start (as the block's own views are), out becomes their slices,
// overwritten in place. Otherwise out is left alone and false returned.
bool SliceWhole(std::span<const Channel> views, size_t start, size_t end,
                ChannelList& out) noexcept {
  if (views.size() > out.capacity()) return false;
  for (const Channel& ch : views) {
    if (ch.size() <= start) return false;
  }
  out.resize(views.size());  // within the room; a no-op after the first chunk of a block
  for (size_t i = 0; i < views.size(); ++i) {
    out[i] = Channel(views[i].data() + start, std::min(views[i].size(), end) - start);
  }
  return true;
}

}  // namespace

ChunkScope::ChunkScope(Context& ctx, ChunkViews& views, int64_t start, int64_t end) noexcept
    : ctx_(ctx), full_(ctx.NumSamples()), blockInput_(ctx.Input), blockOutput_(ctx.Output) {
  ctx.SetNumSamples(end - start);

  // The common case slices all channels of each direction at once; the bus views then
  // take their ranges of those lists. Anything else is sliced channel by channel.
  const bool ordered = start >= 0 && end >= start;
  const auto s = static_cast<size_t>(ordered ? start : 0);
  const auto e = static_cast<size_t>(ordered ? end : 0);
  bool whole = ordered && SliceWhole(blockInput_, s, e, views.input) &&
               SliceWhole(blockOutput_, s, e, views.output);
  if (ctx.Buses) {
    MultiBusContext& b = *ctx.Buses;
    blockInputBuses_ = b.InputBuses;
    blockOutputBuses_ = b.OutputBuses;
    whole = whole && views.inputBuses.size() >= blockInputBuses_.size() &&
            views.outputBuses.size() >= blockOutputBuses_.size() &&
            BusesTileList(blockInputBuses_, blockInput_) &&
            BusesTileList(blockOutputBuses_, blockOutput_);
    if (whole) {
      PointBusesInto(views.inputBuses, blockInputBuses_, blockInput_, views.input);
      PointBusesInto(views.outputBuses, blockOutputBuses_, blockOutput_, views.output);
    } else {
      views.input.clear();
      views.output.clear();
      SliceBusBuffers(views.inputBuses, blockInputBuses_, views.input, start, end);
      SliceBusBuffers(views.outputBuses, blockOutputBuses_, views.output, start, end);
    }
    b.InputBuses = std::span<BusBuffers>(
        views.inputBuses.data(), std::min(views.inputBuses.size(), blockInputBuses_.size()));
    b.OutputBuses = std::span<BusBuffers>(
        views.outputBuses.data(), std::min(views.outputBuses.size(), blockOutputBuses_.size()));
  } else if (!whole) {
    views.input.clear();
    views.output.clear();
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
