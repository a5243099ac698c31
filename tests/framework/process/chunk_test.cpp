/*
 * Checks how a block of samples is cut at its parameter changes and how a context is narrowed to
 * one piece at a time. ForEachChunk fixes the order of chunks and change groups, and SliceChannels
 * cuts the channel views. ChunkScope and ChunkedBlock put the cut views, the length and the
 * transport into the context and bring back the block's own when they are destroyed. The cut views
 * live in a ChunkViews that needs its room beforehand, because slicing does not grow a list. Views
 * are checked by address and length, not by sample values.
 */
#include "arvexo/framework/process/chunk.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace arvexo::process {
namespace {

// The walk of one block as text: "[0,100) {1@100 2@100} [100,256)".
std::string walk(std::vector<ParameterChange> changes, int64_t n) {
  // Both callbacks append to one string, so the result shows their order relative to each other as
  // well as their arguments.
  std::string out;
  ForEachChunk(
      std::span<const ParameterChange>(changes), n,
      [&](int64_t s, int64_t e) {
        out += "[" + std::to_string(s) + "," + std::to_string(e) + ") ";
      },
      [&](std::span<const ParameterChange> g) {
        out += "{";
        for (const auto& c : g) {
          out += std::to_string(c.ParamID) + "@" + std::to_string(c.SampleOffset) + " ";
        }
        // The blank after the last change becomes the closing brace. A group without changes would
        // come out as a lone } and fail the comparison.
        out.back() = '}';
        out += " ";
      });
  if (!out.empty()) out.pop_back();
  return out;
}

TEST(ForEachChunk, SplitsAtOffsets) {
  struct Case {
    const char* name;
    std::vector<ParameterChange> changes;
    int64_t n;
    const char* want;
  };
  // A group comes before the chunk that starts at its offset. Changes below 0 go before the first
  // chunk and changes at or beyond n after the last one, so none is lost: with n = 256, offsets -5
  // and 300 give {1@-5} [0,256) {2@300}. An empty block gives groups but no chunk.
  const Case cases[] = {
      {"no changes", {}, 256, "[0,256)"},
      {"at 0", {{1, 0.5, 0}}, 256, "{1@0} [0,256)"},
      {"inside", {{1, 0.5, 100}}, 256, "[0,100) {1@100} [100,256)"},
      {"two parameters at one offset",
       {{1, 0, 100}, {2, 0, 100}},
       256,
       "[0,100) {1@100 2@100} [100,256)"},
      {"below 0 and beyond n", {{1, 0, -5}, {2, 0, 300}}, 256, "{1@-5} [0,256) {2@300}"},
      {"at n", {{1, 0, 256}}, 256, "[0,256) {1@256}"},
      {"last sample", {{1, 0, 255}}, 256, "[0,255) {1@255} [255,256)"},
      {"beyond n, separate groups", {{1, 0, 300}, {2, 0, 400}}, 256, "[0,256) {1@300} {2@400}"},
      {"empty block", {{1, 0, 0}, {2, 0, 7}}, 0, "{1@0} {2@7}"},
      {"one-sample chunks",
       {{1, 0, 1}, {1, 0, 2}, {1, 0, 3}},
       4,
       "[0,1) {1@1} [1,2) {1@2} [2,3) {1@3} [3,4)"},
      {"negative, zero, inside",
       {{1, 0, -1}, {2, 0, 0}, {3, 0, 10}},
       20,
       "{1@-1} {2@0} [0,10) {3@10} [10,20)"},
  };
  for (const auto& c : cases) EXPECT_EQ(walk(c.changes, c.n), c.want) << c.name;
}

// Cutting [4,8) from views of 10, 4 and 6 samples leaves 4 of a, none of b and 2 of c. The result
// has two entries, as b is skipped and not kept as an empty view.
TEST(SliceChannels, CutsToTheChunkAndLeavesShortViewsOut) {
  float a[10], b[4], c[6];
  const Channel views[] = {Channel(a, 10), Channel(b, 4), Channel(c, 6)};
  ChannelList out;
  out.reserve(3);
  SliceChannels(views, 4, 8, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].data(), a + 4);
  EXPECT_EQ(out[0].size(), 4u);
  EXPECT_EQ(out[1].data(), c + 4);
  EXPECT_EQ(out[1].size(), 2u) << "cut at the view's own end";
  out.clear();
  ChannelList small;
  small.reserve(1);
  SliceChannels(views, 0, 2, small);
  EXPECT_EQ(small.size(), 1u) << "never grows past its room";
}

// A context with a stereo input, a one-channel aux input and a stereo output. Buffers 0 and 1
// belong to the first input, 2 to the aux input, 3 and 4 to the output, and the flat Input and
// Output lists follow that order.
class Chunks : public ::testing::Test {
 protected:
  void SetUp() override {
    bus::Configuration cfg;
    cfg.AddAudioBus(bus::Input, 2, "in").AddAudioBus(bus::Input, 1, "side", bus::Aux);
    cfg.AddAudioBus(bus::Output, 2, "out");
    ctx = NewContext(64, nullptr);
    ctx->attachBuses(cfg);
    ctx->prepareBlock(48000);
    // The buffers get their size before their addresses are taken; a later resize could move them
    // and leave the views dangling.
    for (auto& s : samples) s.assign(256, 0.0f);
    float* in[] = {samples[0].data(), samples[1].data()};
    float* side[] = {samples[2].data()};
    float* out[] = {samples[3].data(), samples[4].data()};
    ASSERT_TRUE(AppendBusChannels(ctx->inputList(), ctx->Buses->inputViews[0], 2, in, 256));
    ASSERT_TRUE(AppendBusChannels(ctx->inputList(), ctx->Buses->inputViews[1], 1, side, 256));
    ASSERT_TRUE(AppendBusChannels(ctx->outputList(), ctx->Buses->outputViews[0], 2, out, 256));
    ctx->publishChannels();
    ctx->SetNumSamples(256);
    // Makes room for this context's channels; without it the sliced lists would come out too
    // short.
    views.sizeFor(*ctx);
  }
  std::vector<float> samples[5];
  std::unique_ptr<Context> ctx;
  ChunkViews views;
};

// The chunk [100,256) leaves 156 samples. The aux channel is the third entry of the flat list and
// the first of its bus, and both have to point to sample 100 of buffer 2. The inner braces end the
// scope before the restored state is checked.
TEST_F(Chunks, ScopeNarrowsEverythingAndRestores) {
  {
    ChunkScope scope(*ctx, views, 100, 256);
    EXPECT_EQ(ctx->NumSamples(), 156);
    ASSERT_EQ(ctx->Input.size(), 3u);
    ASSERT_EQ(ctx->Output.size(), 2u);
    EXPECT_EQ(ctx->Input[2].data(), samples[2].data() + 100);
    EXPECT_EQ(ctx->Output[1].data(), samples[4].data() + 100);
    EXPECT_EQ(ctx->Output[1].size(), 156u);
    ASSERT_EQ(ctx->Buses->InputBuses.size(), 2u);
    EXPECT_EQ(ctx->Buses->InputBuses[1].Channels.size(), 1u);
    EXPECT_EQ(ctx->Buses->InputBuses[1].Channels[0].data(), samples[2].data() + 100);
    EXPECT_EQ(ctx->Buses->InputBuses[1].BusInfo.Name, "side");
    EXPECT_EQ(ctx->Buses->OutputBuses[0].Channels[0].data(), samples[3].data() + 100);
  }
  EXPECT_EQ(ctx->NumSamples(), 256);
  ASSERT_EQ(ctx->Input.size(), 3u);
  EXPECT_EQ(ctx->Input[0].data(), samples[0].data());
  EXPECT_EQ(ctx->Input[0].size(), 256u);
  // The bus list itself is back on the block's own views, not on a copy with equal content.
  EXPECT_EQ(ctx->Buses->InputBuses.data(), ctx->Buses->inputViews.data());
  EXPECT_EQ(ctx->Buses->OutputBuses[0].Channels[1].data(), samples[4].data());
  EXPECT_EQ(ctx->Buses->OutputBuses[0].Channels[1].size(), 256u);
}

TEST_F(Chunks, UnmappedBusStaysEmptyInEveryChunk) {
  // Starts the block afresh, which drops the mapping made by SetUp. Only the output is mapped
  // again, so both input buses are without channels.
  ctx->prepareBlock(48000);
  float* out[] = {samples[3].data(), samples[4].data()};
  ASSERT_TRUE(AppendBusChannels(ctx->outputList(), ctx->Buses->outputViews[0], 2, out, 256));
  ctx->publishChannels();
  ctx->SetNumSamples(256);
  ChunkScope scope(*ctx, views, 10, 20);
  EXPECT_TRUE(ctx->Input.empty());
  EXPECT_TRUE(ctx->Buses->InputBuses[0].Channels.empty());
  EXPECT_EQ(ctx->Output.size(), 2u);
  EXPECT_EQ(ctx->Output[0].size(), 10u);
}

TEST_F(Chunks, TransportAdvancesByTheChunkStart) {
  ctx->SampleRate = 48000;
  // A reference to the live transport: what is set through it between two scopes is the host's
  // state for the next one.
  TransportInfo& t = ctx->Transport;
  t.IsPlaying = true;
  t.HasTempo = true;
  t.Tempo = 120;
  t.HasMusicalTime = true;
  t.ProjectTimeMusic = 8.0;
  t.ProjectTimeSamples = 1000;
  t.HasContinuousTime = true;
  t.ContinuousTimeSamples = 5000;
  t.BarPositionMusic = 8.0;
  t.HasCycle = true;
  t.CycleStartMusic = 4;
  const TransportInfo host = t;
  {
    ChunkScope first(*ctx, views, 0, 100);
    EXPECT_EQ(ctx->Transport.ProjectTimeSamples, 1000) << "a chunk at 0 sees the host's values";
    EXPECT_EQ(ctx->Transport.ProjectTimeMusic, 8.0);
  }
  {
    // At 48000 Hz and tempo 120 a beat has 24000 samples, so a start at 12000 moves the musical
    // time by half a beat, from 8.0 to 8.5, and both sample counters by 12000.
    ChunkScope second(*ctx, views, 12000, 16384);
    EXPECT_EQ(ctx->Transport.ProjectTimeSamples, 13000);
    EXPECT_EQ(ctx->Transport.ContinuousTimeSamples, 17000);
    EXPECT_EQ(ctx->Transport.ProjectTimeMusic, 8.5);
    EXPECT_EQ(ctx->Transport.BarPositionMusic, 8.0) << "bar position stays";
    EXPECT_EQ(ctx->Transport.CycleStartMusic, 4.0);
  }
  EXPECT_EQ(ctx->Transport.ProjectTimeSamples, host.ProjectTimeSamples);
  EXPECT_EQ(ctx->Transport.ProjectTimeMusic, host.ProjectTimeMusic);

  t.HasContinuousTime = false;
  t.HasTempo = false;
  {
    ChunkScope s(*ctx, views, 50, 60);
    EXPECT_EQ(ctx->Transport.ProjectTimeSamples, 1050);
    EXPECT_EQ(ctx->Transport.ContinuousTimeSamples, 5000) << "without its flag";
    EXPECT_EQ(ctx->Transport.ProjectTimeMusic, 8.0) << "no tempo: no musical advance";
  }
  t.IsPlaying = false;
  // With the tempo back, the stopped transport is the one reason left for the musical time not to
  // move.
  t.HasTempo = true;
  {
    ChunkScope s(*ctx, views, 50, 60);
    EXPECT_EQ(ctx->Transport.ProjectTimeSamples, 1000) << "stopped transport is left alone";
    EXPECT_EQ(ctx->Transport.ProjectTimeMusic, 8.0);
  }
}

// Stack unwinding has to be enough to restore the context, so the restore cannot depend on code
// that follows the processor call.
TEST_F(Chunks, RestoresWhenTheProcessorThrows) {
  ctx->Transport.IsPlaying = true;
  ctx->Transport.ProjectTimeSamples = 7;
  try {
    ChunkScope s(*ctx, views, 30, 40);
    throw std::runtime_error("processor fault");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(ctx->NumSamples(), 256);
  EXPECT_EQ(ctx->Transport.ProjectTimeSamples, 7);
  EXPECT_EQ(ctx->Output[0].size(), 256u);
  EXPECT_EQ(ctx->Buses->OutputBuses.data(), ctx->Buses->outputViews.data());
}

// The views one chunk shows, as text: the length, then per channel of Input and Output and
// per bus channel the offset into its sample buffer and the length.
std::string chunkViews(const Context& ctx, const std::vector<float> (&samples)[5]) {
  // Names the buffer a view points into: 3+100:156 is buffer 3 from sample 100 on, 156 samples
  // long. A view into other memory, such as shortOut below, becomes a bare question mark.
  auto where = [&](const Channel& ch) {
    for (int b = 0; b < 5; ++b) {
      const float* base = samples[b].data();
      // The end address counts as inside, so an empty view at the very end of a buffer still gets
      // a position.
      if (ch.data() >= base && ch.data() <= base + samples[b].size()) {
        return std::to_string(b) + "+" + std::to_string(ch.data() - base) + ":" +
               std::to_string(ch.size());
      }
    }
    return std::string("?");
  };
  std::string out = std::to_string(ctx.NumSamples()) + " |";
  for (const Channel& ch : ctx.Input) out += " " + where(ch);
  out += " |";
  for (const Channel& ch : ctx.Output) out += " " + where(ch);
  for (const auto* buses : {&ctx.Buses->InputBuses, &ctx.Buses->OutputBuses}) {
    out += " |";
    for (const BusBuffers& b : *buses) {
      out += " [";
      for (const Channel& ch : b.Channels) out += " " + where(ch);
      out += " ]";
    }
  }
  return out;
}

TEST_F(Chunks, ChunkedBlockShowsWhatAScopePerChunkShows) {
  // The chunks join up to cover the block, with an empty one at 100 in between. ChunkScope runs
  // first and supplies the expected views and times; ProjectTimeSamples is 1000, 1001, 1100, 1100
  // and 1255.
  const int64_t bounds[][2] = {{0, 1}, {1, 100}, {100, 100}, {100, 255}, {255, 256}};
  ctx->Transport.IsPlaying = true;
  ctx->Transport.ProjectTimeSamples = 1000;
  std::vector<std::string> want;
  std::vector<int64_t> wantTime;
  for (const auto& b : bounds) {
    ChunkScope scope(*ctx, views, b[0], b[1]);
    want.push_back(chunkViews(*ctx, samples));
    wantTime.push_back(ctx->Transport.ProjectTimeSamples);
  }
  const std::string block = chunkViews(*ctx, samples);
  {
    // One object serves the whole block: Enter moves it from chunk to chunk, and its destructor
    // restores the context once.
    ChunkedBlock chunks(*ctx, views, true);
    for (size_t i = 0; i < std::size(bounds); ++i) {
      chunks.Enter(bounds[i][0], bounds[i][1]);
      EXPECT_EQ(chunkViews(*ctx, samples), want[i]) << "chunk " << i;
      EXPECT_EQ(ctx->Transport.ProjectTimeSamples, wantTime[i]) << "chunk " << i;
      // What a processor does to the views or the transport does not reach the next chunk.
      ctx->Output = {};
      ctx->Buses->InputBuses[0].Channels = {};
      ctx->Transport.ProjectTimeSamples = -1;
    }
  }
  EXPECT_EQ(chunkViews(*ctx, samples), block);
  EXPECT_EQ(ctx->Transport.ProjectTimeSamples, 1000);

  // Without the chunk transport every chunk sees the host's.
  {
    ChunkedBlock chunks(*ctx, views, false);
    chunks.Enter(100, 200);
    EXPECT_EQ(ctx->Transport.ProjectTimeSamples, 1000);
    EXPECT_EQ(ctx->Output[0].data(), samples[3].data() + 100);
  }

  // A view shorter than the block takes the general path, with ChunkScope's result.
  float shortOut[50];
  // Cutting [40,80) gives 40 samples of the first view but only 10 of the second, which ends at
  // 50. The array has to outlive the scopes below, since the context refers to it and is set back
  // to it.
  const Channel odd[] = {Channel(samples[3].data(), 256), Channel(shortOut, 50)};
  ctx->Output = odd;
  ctx->Buses->OutputBuses[0].Channels = odd;
  {
    ChunkScope scope(*ctx, views, 40, 80);
    want.assign(1, chunkViews(*ctx, samples));
  }
  try {
    ChunkedBlock chunks(*ctx, views, true);
    chunks.Enter(40, 80);
    EXPECT_EQ(chunkViews(*ctx, samples), want[0]);
    ASSERT_EQ(ctx->Output.size(), 2u);
    EXPECT_EQ(ctx->Output[1].data(), shortOut + 40);
    EXPECT_EQ(ctx->Output[1].size(), 10u);
    throw std::runtime_error("processor fault");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(ctx->Output.data(), odd);
  EXPECT_EQ(ctx->NumSamples(), 256);
}

// No buses are attached, so Buses is null and only the flat lists are cut. Room for the one output
// view is reserved by hand, and [8,32) leaves 24 samples.
TEST(ChunkScopeWithoutBuses, SlicesTheFlatLists) {
  auto ctx = NewContext(64, nullptr);
  float a[32];
  const Channel out[] = {Channel(a, 32)};
  ctx->Output = out;
  ctx->SetNumSamples(32);
  ChunkViews views;
  views.output.reserve(1);
  {
    ChunkScope s(*ctx, views, 8, 32);
    ASSERT_EQ(ctx->Output.size(), 1u);
    EXPECT_EQ(ctx->Output[0].data(), a + 8);
    EXPECT_EQ(ctx->NumSamples(), 24);
  }
  EXPECT_EQ(ctx->Output[0].data(), a);
}

}  // namespace
}  // namespace arvexo::process
