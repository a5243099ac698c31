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

// The block's transport t advanced by start samples: project time, continuous time, and
// musical time at the current tempo.
void advanceTransport(TransportInfo& t, int64_t start, double sampleRate) noexcept {
  t.ProjectTimeSamples += start;
  if (t.HasContinuousTime) t.ContinuousTimeSamples += start;
  const double spb = t.GetSamplesPerBeat(sampleRate);
  if (t.HasMusicalTime && spb > 0) t.ProjectTimeMusic += static_cast<double>(start) / spb;
}

bool coversBlock(std::span<const Channel> views, size_t n) noexcept {
  for (const Channel& ch : views) {
    if (ch.size() < n) return false;
  }
  return true;
}

// Points the context's views (and bus views) at the slices [start, end) of the block's
// views, built in views.
void narrowViews(Context& ctx, ChunkViews& views, int64_t start, int64_t end,
                 const detail::BlockViews& block) noexcept {
  const std::span<const Channel> blockInput = block.input, blockOutput = block.output;
  const std::span<BusBuffers> blockInputBuses = block.inputBuses,
                              blockOutputBuses = block.outputBuses;
  // The common case slices all channels of each direction at once; the bus views then
  // take their ranges of those lists. Anything else is sliced channel by channel.
  const bool ordered = start >= 0 && end >= start;
  const auto s = static_cast<size_t>(ordered ? start : 0);
  const auto e = static_cast<size_t>(ordered ? end : 0);
  bool whole = ordered && SliceWhole(blockInput, s, e, views.input) &&
               SliceWhole(blockOutput, s, e, views.output);
  if (ctx.Buses) {
    MultiBusContext& b = *ctx.Buses;
    whole = whole && views.inputBuses.size() >= blockInputBuses.size() &&
            views.outputBuses.size() >= blockOutputBuses.size() &&
            BusesTileList(blockInputBuses, blockInput) &&
            BusesTileList(blockOutputBuses, blockOutput);
    if (whole) {
      PointBusesInto(views.inputBuses, blockInputBuses, blockInput, views.input);
      PointBusesInto(views.outputBuses, blockOutputBuses, blockOutput, views.output);
    } else {
      views.input.clear();
      views.output.clear();
      SliceBusBuffers(views.inputBuses, blockInputBuses, views.input, start, end);
      SliceBusBuffers(views.outputBuses, blockOutputBuses, views.output, start, end);
    }
    b.InputBuses = std::span<BusBuffers>(views.inputBuses.data(),
                                         std::min(views.inputBuses.size(), blockInputBuses.size()));
    b.OutputBuses = std::span<BusBuffers>(
        views.outputBuses.data(), std::min(views.outputBuses.size(), blockOutputBuses.size()));
  } else if (!whole) {
    views.input.clear();
    views.output.clear();
    SliceChannels(blockInput, start, end, views.input);
    SliceChannels(blockOutput, start, end, views.output);
  }
  ctx.Input = views.input;
  ctx.Output = views.output;
}

}  // namespace

detail::BlockViews detail::BlockViews::Of(const Context& ctx) noexcept {
  BlockViews v{ctx.NumSamples(), ctx.Input, ctx.Output, {}, {}};
  if (ctx.Buses) {
    v.inputBuses = ctx.Buses->InputBuses;
    v.outputBuses = ctx.Buses->OutputBuses;
  }
  return v;
}

void detail::BlockViews::RestoreTo(Context& ctx) const noexcept {
  if (ctx.Buses) {
    ctx.Buses->InputBuses = inputBuses;
    ctx.Buses->OutputBuses = outputBuses;
  }
  ctx.Input = input;
  ctx.Output = output;
  ctx.SetNumSamples(length);
}

ChunkScope::ChunkScope(Context& ctx, ChunkViews& views, int64_t start, int64_t end) noexcept
    : ctx_(ctx), block_(detail::BlockViews::Of(ctx)) {
  ctx.SetNumSamples(end - start);
  narrowViews(ctx, views, start, end, block_);

  // Each chunk's transport is the block's advanced by the chunk's start.
  TransportInfo& t = ctx.Transport;
  if (start > 0 && t.IsPlaying) {
    blockTransport_ = t;
    advanced_ = true;
    advanceTransport(t, start, ctx.SampleRate);
  }
}

ChunkScope::~ChunkScope() {
  if (advanced_) ctx_.Transport = blockTransport_;
  block_.RestoreTo(ctx_);
}

// ---- ChunkedBlock ----

ChunkedBlock::ChunkedBlock(Context& ctx, ChunkViews& views, bool advanceTransport) noexcept
    : ctx_(ctx), views_(views), block_(detail::BlockViews::Of(ctx)) {
  if (advanceTransport && ctx.Transport.IsPlaying) {
    blockTransport_ = ctx.Transport;
    advance_ = true;
  }
  const auto n = static_cast<size_t>(block_.length);
  direct_ = block_.input.size() <= views.input.capacity() &&
            block_.output.size() <= views.output.capacity() && coversBlock(block_.input, n) &&
            coversBlock(block_.output, n);
  if (direct_ && ctx.Buses) {
    direct_ = views.inputBuses.size() >= block_.inputBuses.size() &&
              views.outputBuses.size() >= block_.outputBuses.size() &&
              BusesTileList(block_.inputBuses, block_.input) &&
              BusesTileList(block_.outputBuses, block_.output);
  }
  if (direct_) {
    // Within the room: no allocation. The entries are written by every Enter.
    views.input.resize(block_.input.size());
    views.output.resize(block_.output.size());
  }
}

ChunkedBlock::~ChunkedBlock() {
  if (advance_) ctx_.Transport = blockTransport_;
  block_.RestoreTo(ctx_);
}

void ChunkedBlock::Enter(int64_t start, int64_t end) noexcept {
  if (advance_) {
    ctx_.Transport = blockTransport_;
    if (start > 0) advanceTransport(ctx_.Transport, start, ctx_.SampleRate);
  }
  if (!direct_ || start < 0 || end < start || end > block_.length) {
    // Anything unusual is sliced as ChunkScope does, from the block's views; the chunk
    // lists are then no longer laid out for the direct path.
    direct_ = false;
    ctx_.SetNumSamples(end - start);
    narrowViews(ctx_, views_, start, end, block_);
    return;
  }
  ctx_.SetNumSamples(end - start);
  // Everything read into locals first: the stores below could alias any of it.
  const auto s = static_cast<size_t>(start);
  const auto len = static_cast<size_t>(end - start);
  const std::span<const Channel> blockIn = block_.input, blockOut = block_.output;
  Channel* const in = views_.input.data();
  Channel* const out = views_.output.data();
  for (size_t i = 0; i < blockIn.size(); ++i) in[i] = Channel(blockIn[i].data() + s, len);
  for (size_t i = 0; i < blockOut.size(); ++i) out[i] = Channel(blockOut[i].data() + s, len);
  ctx_.Input = std::span<const Channel>(in, blockIn.size());
  ctx_.Output = std::span<const Channel>(out, blockOut.size());
  if (MultiBusContext* buses = ctx_.Buses.get()) {
    // The bus views tile the lists, so each bus takes the next range of the chunk's list.
    auto point = [](std::span<BusBuffers> block, BusBuffers* chunk, const Channel* list) {
      for (size_t i = 0; i < block.size(); ++i) {
        const size_t count = block[i].Channels.size();
        chunk[i].Channels = std::span<const Channel>(list, count);
        list += count;
      }
    };
    const std::span<BusBuffers> inBuses = block_.inputBuses, outBuses = block_.outputBuses;
    BusBuffers* const chunkIn = views_.inputBuses.data();
    BusBuffers* const chunkOut = views_.outputBuses.data();
    point(inBuses, chunkIn, in);
    point(outBuses, chunkOut, out);
    buses->InputBuses = std::span<BusBuffers>(chunkIn, inBuses.size());
    buses->OutputBuses = std::span<BusBuffers>(chunkOut, outBuses.size());
  }
}

}  // namespace arvexo::process
