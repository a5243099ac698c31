// Splitting a block at its parameter-change offsets, and the per-chunk views a processor
// sees while one chunk is processed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "arvexo/framework/process/context.h"

namespace arvexo::process {

// Walks a block of n samples with its changes sorted by offset. For each group of
// changes sharing one SampleOffset, in order: chunk(last, off) for the samples before
// the group (off = the offset, at most n; only when the chunk is not empty), then
// group(changes of the group). Finally chunk(last, n) when samples are left. Changes at
// offset 0 or below come before any audio, those at n or beyond after all of it; with
// n = 0 only the groups are visited.
template <typename OnChunk, typename OnGroup>
void ForEachChunk(std::span<const ParameterChange> changes, int64_t n, OnChunk&& chunk,
                  OnGroup&& group) {
  int64_t last = 0;
  size_t i = 0;
  while (i < changes.size()) {
    const int64_t off = std::min<int64_t>(changes[i].SampleOffset, n);
    if (last < off) {
      chunk(last, off);
      last = off;
    }
    size_t j = i + 1;
    while (j < changes.size() && changes[j].SampleOffset == changes[i].SampleOffset) ++j;
    group(changes.subspan(i, j - i));
    i = j;
  }
  if (last < n) chunk(last, n);
}

// Appends to out, for each view longer than start, its samples from start up to the
// smaller of its length and end. Views not longer than start are left out; so is
// anything past out's room.
void SliceChannels(std::span<const Channel> views, int64_t start, int64_t end,
                   ChannelList& out) noexcept;

// For each bus i of source: appends SliceChannels of its channels to list; target[i] gets
// the range just appended as its Channels (empty when nothing was). target must have an
// entry per source bus (its BusInfo is set when the views are sized).
void SliceBusBuffers(std::span<BusBuffers> target, std::span<const BusBuffers> source,
                     ChannelList& list, int64_t start, int64_t end) noexcept;

// The lists one chunk's views are built into: room for every channel of each direction
// and one bus view per bus, all sized at set-up.
struct ChunkViews {
  ChannelList input;
  ChannelList output;
  std::vector<BusBuffers> inputBuses;
  std::vector<BusBuffers> outputBuses;

  // [set-up thread] sizes the lists for a context's channel lists and bus views.
  void sizeFor(const Context& ctx);
};

namespace detail {
// A block's length and views (and bus views), as the context held them before any chunk
// narrowed it, and put back when the chunks are done.
struct BlockViews {
  int64_t length = 0;
  std::span<const Channel> input;
  std::span<const Channel> output;
  std::span<BusBuffers> inputBuses;
  std::span<BusBuffers> outputBuses;

  [[nodiscard]] static BlockViews Of(const Context& ctx) noexcept;
  void RestoreTo(Context& ctx) const noexcept;
};
}  // namespace detail

// Narrows a context to the chunk [start, end) of its block for as long as it lives:
// NumSamples() is the chunk length, Input/Output (and the bus views) start at the
// chunk's first sample, and a playing transport is advanced by start samples (project
// time, continuous time, and musical time at the current tempo). The destructor puts
// the block's views, length and transport back, on every way out of the chunk.
// [audio thread] no allocation
class ChunkScope {
 public:
  ChunkScope(Context& ctx, ChunkViews& views, int64_t start, int64_t end) noexcept;
  ~ChunkScope();
  ChunkScope(const ChunkScope&) = delete;
  ChunkScope& operator=(const ChunkScope&) = delete;

 private:
  Context& ctx_;
  detail::BlockViews block_;
  TransportInfo blockTransport_;  // kept only when the chunk's transport is advanced
  bool advanced_ = false;
};

// The chunks of one block, one after another, with the block's views, length and transport
// taken once: Enter narrows the context to a chunk as ChunkScope does, writing the chunk's
// views from the block's (which stay untouched during the block) instead of restoring and
// re-reading them around every chunk. The destructor puts the block back, on every way out.
// With advanceTransport false, every chunk sees the block's transport as the host gave it
// (for processors that do not read it). [audio thread] no allocation
class ChunkedBlock {
 public:
  ChunkedBlock(Context& ctx, ChunkViews& views, bool advanceTransport) noexcept;
  ~ChunkedBlock();
  ChunkedBlock(const ChunkedBlock&) = delete;
  ChunkedBlock& operator=(const ChunkedBlock&) = delete;

  // Narrows the context to [start, end) of the block; chunks come in ascending order.
  void Enter(int64_t start, int64_t end) noexcept;

 private:
  Context& ctx_;
  ChunkViews& views_;
  detail::BlockViews block_;
  TransportInfo blockTransport_;  // kept only when chunks advance a playing transport
  bool advance_ = false;
  // Every view at least as long as the block, the chunk lists with room for all of them,
  // and the bus views tiling the lists: each chunk's views are the block's, offset.
  bool direct_ = false;
};

}  // namespace arvexo::process
