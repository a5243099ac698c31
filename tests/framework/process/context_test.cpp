/*
 * Checks the context that a block is processed with: buffer sizes, the parameter change list, the
 * mapping of host buffers to buses, channel operations and transport helpers. The change list has
 * a fixed capacity and merges or drops points once it is full; it runs beside ReferenceList, a
 * plain scan with the same rule, over scripts of adds, sorts and resets. For the mapping,
 * attachBuses sizes the lists, prepareBlock empties them for a block, AppendBusChannels fills them
 * bus by bus, and publishChannels shows them as Input and Output.
 */
#include "arvexo/framework/process/context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "arvexo/framework/param/builder.h"
#include "arvexo/framework/param/registry.h"

namespace arvexo::process {
namespace {

// The work buffers follow the block size, with a negative size taken as 0, while the change
// capacity is kept within 128 to 16384: 64 gives 128, 129 gives 129 and 65536 gives 16384.
TEST(NewContext, Sizes) {
  struct Case {
    int32_t maxBlock;
    size_t work, changes;
  };
  const Case cases[] = {
      {-5, 0, 128},    {0, 0, 128},        {64, 64, 128},         {128, 128, 128},
      {129, 129, 129}, {8192, 8192, 8192}, {16384, 16384, 16384}, {65536, 65536, 16384},
  };
  for (const auto& c : cases) {
    auto ctx = NewContext(c.maxBlock, nullptr);
    EXPECT_EQ(ctx->WorkBuffer().size(), c.work) << c.maxBlock;
    EXPECT_EQ(ctx->TempBuffer().size(), c.work) << c.maxBlock;
    EXPECT_EQ(ctx->ParameterChangeCapacity(), c.changes) << c.maxBlock;
    EXPECT_EQ(ParameterChangeCapacityFor(c.maxBlock), c.changes) << c.maxBlock;
  }
  auto ctx = NewContext(256, nullptr);
  for (float s : ctx->WorkBuffer()) ASSERT_EQ(s, 0.0f);
  EXPECT_TRUE(ctx->SampleIn().empty());
  EXPECT_GE(ctx->SampleIn().capacity(), 32u);
  EXPECT_GE(ctx->SampleOut().capacity(), 32u);
  EXPECT_GE(ctx->EventScratch().capacity(), 64u);
  EXPECT_GE(ctx->DispatchScratch().capacity(), 64u);
  EXPECT_EQ(ctx->Events().inputQueue.Room(), 128u);
  EXPECT_EQ(ctx->Events().outputQueue.Room(), 128u);
  EXPECT_TRUE(ctx->Input.empty());
  EXPECT_TRUE(ctx->Output.empty());
  // There is no bus data until attachBuses is called, so code that uses Buses has to allow for
  // null.
  EXPECT_FALSE(ctx->Buses);
  EXPECT_EQ(ctx->SampleRate, 0.0);
  EXPECT_FALSE(ctx->Transport.IsPlaying);
  EXPECT_EQ(ctx->Transport.ProjectTimeSamples, 0);
}

// A length that was set wins. Otherwise the first input channel decides if it is not empty, and
// after it the first output channel.
TEST(Context, NumSamplesFallsBackToTheChannels) {
  auto ctx = NewContext(64, nullptr);
  float a[10], b[7];
  const Channel emptyIn[] = {Channel()};
  const Channel in[] = {Channel(a, 10)};
  const Channel out[] = {Channel(b, 7)};
  EXPECT_EQ(ctx->NumSamples(), 0);
  ctx->Output = out;
  EXPECT_EQ(ctx->NumSamples(), 7);
  ctx->Input = emptyIn;
  EXPECT_EQ(ctx->NumSamples(), 7) << "an empty first input channel does not count";
  ctx->Input = in;
  EXPECT_EQ(ctx->NumSamples(), 10);
  ctx->SetNumSamples(3);
  EXPECT_EQ(ctx->NumSamples(), 3);
  ctx->SetNumSamples(-3);
  EXPECT_EQ(ctx->NumSamples(), 0) << "a negative length counts as 0, and is still set";
}

std::shared_ptr<param::Parameter> makeParam(uint32_t id, double min = 0, double max = 1) {
  return param::New(id, "p").Range(min, max).Build();
}

class Changes : public ::testing::Test {
 protected:
  // 128 entries: parameters 1..4 in turn at offsets 0..127.
  void fill(Context& ctx) {
    // A context made for 64 samples holds 128 changes, so the list is exactly full afterwards.
    // Values in 128ths are exact in a double, which allows comparison with == and tells the
    // entries apart.
    for (int i = 0; i < 128; ++i) {
      ctx.AddParameterChange({static_cast<uint32_t>(1 + i % 4), i / 128.0, i});
    }
  }
};

// Two points for one parameter at the same offset are both kept, and a negative offset is stored
// as given. Merging starts only when the list is full.
TEST_F(Changes, BelowCapacityEveryPointIsKept) {
  auto ctx = NewContext(64, nullptr);
  ctx->AddParameterChange({7, 0.1, 5});
  ctx->AddParameterChange({7, 0.2, 5});
  ctx->AddParameterChange({7, 0.3, -2});
  ASSERT_EQ(ctx->GetParameterChanges().size(), 3u);
  EXPECT_TRUE(ctx->HasParameterChanges());
  EXPECT_EQ(ctx->GetParameterChanges()[1].Value, 0.2);
  EXPECT_EQ(ctx->CoalescedParameterChanges(), 0);
  EXPECT_EQ(ctx->DroppedParameterChanges(), 0);
}

TEST_F(Changes, AtCapacityCoalesceIntoTheLatestEntryOrDrop) {
  auto ctx = NewContext(64, nullptr);
  fill(*ctx);
  ASSERT_EQ(ctx->GetParameterChanges().size(), 128u);
  // Parameter 2's entries are at 1, 5, ..., 125: the latest one (index 125) takes the point.
  ctx->AddParameterChange({2, 0.75, 3});
  EXPECT_EQ(ctx->CoalescedParameterChanges(), 1);
  EXPECT_EQ(ctx->DroppedParameterChanges(), 0);
  auto list = ctx->GetParameterChanges();
  ASSERT_EQ(list.size(), 128u);
  EXPECT_EQ(list[125].ParamID, 2u);
  EXPECT_EQ(list[125].Value, 0.75);
  EXPECT_EQ(list[125].SampleOffset, 3) << "the merged entry takes the new offset";
  EXPECT_EQ(list[121].Value, 121 / 128.0) << "earlier entries are untouched";
  // Neither 9 nor 10 has an entry to merge into, so both points are counted as dropped and the
  // list stays as it is.
  ctx->AddParameterChange({9, 0.5, 0});
  ctx->AddParameterChange({10, 0.5, 0});
  EXPECT_EQ(ctx->DroppedParameterChanges(), 2);
  EXPECT_EQ(ctx->CoalescedParameterChanges(), 1);
  EXPECT_EQ(ctx->GetParameterChanges().size(), 128u);

  // The sort puts the merged entry in place, behind the earlier entries at offset 3.
  ctx->SortParameterChanges();
  list = ctx->GetParameterChanges();
  // Index 3 is parameter 4 from the fill. The merged entry comes from index 125, so a stable sort
  // puts it right behind the entry that already had offset 3.
  EXPECT_EQ(list[3].SampleOffset, 3);
  EXPECT_EQ(list[3].ParamID, 4u);
  EXPECT_EQ(list[4].SampleOffset, 3);
  EXPECT_EQ(list[4].ParamID, 2u);
  EXPECT_EQ(list[4].Value, 0.75);

  ctx->ResetParameterChanges();
  EXPECT_FALSE(ctx->HasParameterChanges());
  EXPECT_EQ(ctx->CoalescedParameterChanges(), 0);
  EXPECT_EQ(ctx->DroppedParameterChanges(), 0);
}

// The three points at offset 100 stay in the order added, 0.1, 0.2, 0.4, between those at 0 and
// 300.
TEST_F(Changes, SortIsStableAmongEqualOffsets) {
  auto ctx = NewContext(64, nullptr);
  ctx->AddParameterChange({1, 0.1, 100});
  ctx->AddParameterChange({2, 0.2, 100});
  ctx->AddParameterChange({1, 0.3, -5});
  ctx->AddParameterChange({3, 0.4, 100});
  ctx->AddParameterChange({1, 0.5, 300});
  ctx->AddParameterChange({2, 0.6, 0});
  ctx->SortParameterChanges();
  std::vector<double> values;
  for (const auto& c : ctx->GetParameterChanges()) values.push_back(c.Value);
  EXPECT_EQ(values, (std::vector<double>{0.3, 0.6, 0.1, 0.2, 0.4, 0.5}));
}

// The change list's rule as a plain scan: below capacity every change is appended; at
// capacity a change replaces value and offset of the latest entry (searched backwards from
// the end) of its parameter, or is dropped when the list holds none.
struct ReferenceList {
  size_t capacity;
  std::vector<ParameterChange> entries;
  int64_t coalesced = 0, dropped = 0;

  void Add(const ParameterChange& c) {
    if (entries.size() < capacity) {
      entries.push_back(c);
      return;
    }
    // Right after a sort, the last entry of a parameter is the one with the highest offset, not
    // the one added last, and it is this entry that takes the next point.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      if (it->ParamID == c.ParamID) {
        // The entry keeps its place in the list although its offset changes, so the list can be
        // out of order until the next sort.
        it->Value = c.Value;
        it->SampleOffset = c.SampleOffset;
        ++coalesced;
        return;
      }
    }
    ++dropped;
  }
  void Sort() {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ParameterChange& a, const ParameterChange& b) {
                       return a.SampleOffset < b.SampleOffset;
                     });
  }
  void Reset() {
    entries.clear();
    coalesced = dropped = 0;
  }
};

// What a script does to both lists: add changes, or sort or reset the list in between.
struct ChangeOp {
  enum Kind { Add, Sort, Reset } kind = Add;
  ParameterChange change;
};

void expectSameList(const Context& ctx, const ReferenceList& ref, const std::string& where) {
  auto got = ctx.GetParameterChanges();
  // A different size ends the comparison here, before an index could run past the shorter list.
  ASSERT_EQ(got.size(), ref.entries.size()) << where;
  for (size_t i = 0; i < got.size(); ++i) {
    const auto& a = got[i];
    const auto& b = ref.entries[i];
    // Comparing the bits of the values also tells 0 from -0 and accepts a NaN that has the same
    // bits on both sides.
    ASSERT_TRUE(a.ParamID == b.ParamID &&
                std::bit_cast<uint64_t>(a.Value) == std::bit_cast<uint64_t>(b.Value) &&
                a.SampleOffset == b.SampleOffset)
        << where << ": entry " << i << " is (" << a.ParamID << ", " << a.Value << ", "
        << a.SampleOffset << "), want (" << b.ParamID << ", " << b.Value << ", " << b.SampleOffset
        << ")";
  }
  EXPECT_EQ(ctx.CoalescedParameterChanges(), ref.coalesced) << where;
  EXPECT_EQ(ctx.DroppedParameterChanges(), ref.dropped) << where;
}

// n changes, change i for parameter id(i), with a value and an offset of its own.
template <typename ID>
std::vector<ChangeOp> changes(int n, ID id) {
  std::vector<ChangeOp> ops;
  for (int i = 0; i < n; ++i) {
    // Offsets run from -20 to 1079 and are not in rising order throughout: change 0 is at -20,
    // change 1 at 17, change 30 at -10. They repeat after 1100 changes, so the longer scripts also
    // hold equal offsets, whose order the sort has to keep.
    ops.push_back(
        {ChangeOp::Add, {static_cast<uint32_t>(id(i)), i / 1000.0, (i * 37) % 1100 - 20}});
  }
  return ops;
}

std::vector<ChangeOp> operator+(std::vector<ChangeOp> a, const std::vector<ChangeOp>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<ChangeOp> kSort = {{ChangeOp::Sort, {}}};
const std::vector<ChangeOp> kReset = {{ChangeOp::Reset, {}}};

// Runs each script on the context and on ReferenceList. Entries and both counters are compared
// after each sort inside a script, at its end, and once more after a final sort.
TEST(ChangeList, PastCapacityKeepsWhatThePlainRuleKeeps) {
  std::mt19937 rng(7);
  // random(n) makes a source of IDs from 0 to n - 1. The inner lambda copies the bound, which is
  // gone once the outer call returns, but refers to rng, so the cases that use it draw from one
  // sequence.
  auto random = [&rng](uint32_t below) { return [&rng, below](int) { return rng() % below; }; };
  auto anyID = [&rng](int) { return static_cast<uint32_t>(rng()); };
  struct Case {
    const char* name;
    int32_t maxBlock;  // capacity: at least 128
    std::vector<ChangeOp> ops;
  };
  // After 128 changes over IDs 0 to 4 the list is full: one more for ID 3 merges, one for ID 5 is
  // dropped. With 200 IDs in turn, 0 to 127 take all the entries, so 128 to 199 are dropped in
  // each round. Shifting by 16 bits makes IDs whose low halves are all equal.
  const Case cases[] = {
      {"below capacity", 64, changes(100, [](int i) { return i % 3; })},
      {"exactly at capacity", 64, changes(128, [](int i) { return i % 5; })},
      {"one past capacity, known parameter", 64,
       changes(128, [](int i) { return i % 5; }) + changes(1, [](int) { return 3; })},
      {"one past capacity, unknown parameter", 64,
       changes(128, [](int i) { return i % 5; }) + changes(1, [](int) { return 5; })},
      {"one parameter far past capacity", 64, changes(5000, [](int) { return 7; })},
      {"every change a new parameter", 64, changes(5000, [](int i) { return i; })},
      {"round robin over more parameters than entries", 64,
       changes(3000, [](int i) { return i % 200; })},
      {"repeated IDs in the full list", 64,
       changes(128, [](int i) { return i % 4; }) + changes(500, random(8))},
      {"capacity not a power of two", 129, changes(2000, random(300))},
      {"IDs apart by powers of two", 64, changes(4000, [](int i) { return (i % 300) << 16; })},
      {"extreme IDs", 64, changes(300, [](int i) { return i % 2 ? 0xFFFFFFFFu : 0u; })},
      {"random 32-bit IDs, some repeated", 256, changes(256, anyID) + changes(3000, random(512))},
      {"many parameters in a 1024 block", 1024, changes(16384, random(3000))},
      {"sorted between overflows", 64,
       changes(128, [](int i) { return i % 6; }) + changes(50, random(10)) + kSort +
           changes(300, random(10))},
      {"reset, then other parameters", 64,
       changes(400, random(50)) + kReset + changes(128, [](int i) { return 1000 + i % 9; }) +
           changes(400, random(1010))},
      {"sorted and reset between blocks", 128,
       changes(1000, random(40)) + kSort + kReset + changes(1000, random(40)) + kSort +
           changes(200, random(40))},
  };
  for (const auto& c : cases) {
    auto ctx = NewContext(c.maxBlock, nullptr);
    // The capacity comes from the context itself, so both lists are full at the same step.
    ReferenceList ref{ctx->ParameterChangeCapacity(), {}};
    ref.entries.reserve(ref.capacity);
    int step = 0;
    for (const auto& op : c.ops) {
      switch (op.kind) {
        case ChangeOp::Add:
          ctx->AddParameterChange(op.change);
          ref.Add(op.change);
          break;
        case ChangeOp::Sort:
          ctx->SortParameterChanges();
          ref.Sort();
          expectSameList(*ctx, ref,
                         std::string(c.name) + ", after the sort at step " + std::to_string(step));
          break;
        case ChangeOp::Reset:
          ctx->ResetParameterChanges();
          ref.Reset();
          break;
      }
      ++step;
    }
    // The unsorted lists are compared first, because they show which entry took each point; the
    // sort after it tests the order at equal offsets.
    expectSameList(*ctx, ref, c.name);
    ctx->SortParameterChanges();
    ref.Sort();
    expectSameList(*ctx, ref, std::string(c.name) + ", sorted");
  }
}

TEST(ChangeList, CountsOfAFullList) {
  // 128 entries for parameters 0..7; then 1000 points for parameter 3 and 500 for 9.
  auto ctx = NewContext(64, nullptr);
  for (const auto& op : changes(128, [](int i) { return i % 8; }) + changes(1000, [](int) {
                          return 3;
                        }) + changes(500, [](int) { return 9; })) {
    ctx->AddParameterChange(op.change);
  }
  EXPECT_EQ(ctx->GetParameterChanges().size(), 128u);
  EXPECT_EQ(ctx->CoalescedParameterChanges(), 1000);
  EXPECT_EQ(ctx->DroppedParameterChanges(), 500);
  // Parameter 3's latest entry (index 123) took the last of its points.
  EXPECT_EQ(ctx->GetParameterChanges()[123].Value, 999 / 1000.0);
  // Index 115 is parameter 3's entry before that one, 8 places earlier, and keeps the value it was
  // added with.
  EXPECT_EQ(ctx->GetParameterChanges()[115].Value, 115 / 1000.0);
}

// Changes carry normalized values: 0.25 of the range 0 to 360 reads back as 90 in plain units. A
// value beyond 1 is clamped, while NaN, an unknown ID or a context without a registry changes
// nothing. Reading an unknown ID gives 0.
TEST(Context, ApplyParameterChangeGoesThroughTheRegistry) {
  param::Registry reg;
  ASSERT_FALSE(reg.Add(makeParam(1, 0, 360), makeParam(2)));
  auto ctx = NewContext(64, &reg);
  ctx->ApplyParameterChange({1, 0.25, 0});
  EXPECT_EQ(ctx->Param(1), 0.25);
  EXPECT_EQ(ctx->ParamPlain(1), 90.0);
  ctx->ApplyParameterChange({1, 1.7, 0});
  EXPECT_EQ(ctx->Param(1), 1.0) << "clamped";
  ctx->ApplyParameterChange({1, std::numeric_limits<double>::quiet_NaN(), 0});
  EXPECT_EQ(ctx->Param(1), 1.0) << "NaN ignored";
  ctx->ApplyParameterChange({99, 0.5, 0});  // unknown: ignored
  EXPECT_EQ(ctx->Param(99), 0.0);
  EXPECT_EQ(ctx->ParamPlain(99), 0.0);
  EXPECT_EQ(ctx->Param(2), 0.0);

  auto bare = NewContext(64, nullptr);
  bare->ApplyParameterChange({1, 0.5, 0});
  EXPECT_EQ(bare->Param(1), 0.0);
}

// One host bus as the process call sees it.
struct HostBus {
  std::vector<std::vector<float>> samples;
  // Pointers into samples, one per channel. Resizing a sample vector or copying the struct could
  // leave them on the old storage.
  std::vector<float*> table;
  explicit HostBus(int channels, size_t n = 8) : samples(channels, std::vector<float>(n)) {
    for (auto& s : samples) table.push_back(s.data());
  }
};

// Inputs of 2 and 1 channels, outputs of 2 and 0 channels. The context is attached to the local
// configuration, and cfg_ keeps a copy so that a test can change a bus afterwards.
class Mapping : public ::testing::Test {
 protected:
  void SetUp() override {
    bus::Configuration cfg;
    cfg.AddAudioBus(bus::Input, 2, "main in").AddAudioBus(bus::Input, 1, "side", bus::Aux);
    cfg.AddAudioBus(bus::Output, 2, "main out").AddAudioBus(bus::Output, 0, "nothing");
    cfg_ = cfg;
    ctx = NewContext(64, nullptr);
    ctx->attachBuses(cfg);
  }
  bus::Configuration cfg_;
  std::unique_ptr<Context> ctx;
};

// The lists get room for the channels of all buses, 2 + 1 in and 2 + 0 out, and each bus already
// has a view, though nothing is mapped yet.
TEST_F(Mapping, AttachSizesListsAndViews) {
  ASSERT_TRUE(ctx->Buses);
  EXPECT_EQ(ctx->Buses->Context, ctx.get());
  EXPECT_EQ(ctx->Buses->NumInputBuses(), 2);
  EXPECT_EQ(ctx->Buses->NumOutputBuses(), 2);
  EXPECT_EQ(ctx->inputList().capacity(), 3u);
  EXPECT_EQ(ctx->outputList().capacity(), 2u);
  EXPECT_EQ(ctx->Buses->InputBuses[1].BusInfo.Name, "side");
  EXPECT_TRUE(ctx->Buses->InputBuses[1].Channels.empty());
}

// A bus is mapped completely or not at all. A wrong channel count, a missing table, a null channel
// pointer or an inactive bus makes AppendBusChannels return false, with the list back at its old
// length and the bus view empty.
TEST_F(Mapping, CommitAndRollBack) {
  struct Case {
    const char* name;
    int bus;
    int numChannels;
    bool nullTable;
    int nullChannel;  // -1: none
    bool deactivate;
    bool committed;
    size_t channels;
  };
  const Case cases[] = {
      {"ok", 0, 2, false, -1, false, true, 2},
      {"fewer channels than the bus", 0, 1, false, -1, false, false, 0},
      {"more channels than the bus", 1, 2, false, -1, false, false, 0},
      {"negative channel count", 1, -1, false, -1, false, false, 0},
      {"no pointer table", 0, 2, true, -1, false, false, 0},
      {"one null channel pointer", 0, 2, false, 1, false, false, 0},
      {"first channel null", 0, 2, false, 0, false, false, 0},
      {"inactive", 0, 2, false, -1, true, false, 0},
  };
  for (const auto& c : cases) {
    // Builds a new configuration and context for each case, so that neither an inactive bus nor a
    // mapping carries over.
    SetUp();
    // One channel more than asked for, so the table has an entry even when the count is -1.
    HostBus hb(std::max(c.numChannels, 0) + 1);
    if (c.nullChannel >= 0) hb.table[c.nullChannel] = nullptr;
    if (c.deactivate) {
      // The change is made on cfg_ after the context was attached to another copy, so this case
      // relies on copies of a configuration sharing the state of their buses.
      ASSERT_FALSE(cfg_.SetBusActive(bus::Audio, bus::Input, c.bus, false));
    }
    ctx->prepareBlock(48000);
    auto& list = ctx->inputList();
    // Something already mapped stays where it is in every case.
    HostBus other(1);
    // Bus 1 is mapped first, so undoing bus 0 has to stop at that entry. With a null at channel 1,
    // for example, the list holds one entry before the call and one after it.
    if (c.bus == 0) {
      ASSERT_TRUE(AppendBusChannels(list, ctx->Buses->inputViews[1], 1, other.table.data(), 8));
    }
    const size_t before = list.size();
    const bool ok = AppendBusChannels(list, ctx->Buses->inputViews[c.bus], c.numChannels,
                                      c.nullTable ? nullptr : hb.table.data(), 8);
    EXPECT_EQ(ok, c.committed) << c.name;
    EXPECT_EQ(ctx->Buses->inputViews[c.bus].Channels.size(), c.channels) << c.name;
    EXPECT_EQ(list.size(), before + c.channels) << c.name;
    if (c.bus == 0) {
      ASSERT_EQ(ctx->Buses->inputViews[1].Channels.size(), 1u);
      EXPECT_EQ(ctx->Buses->inputViews[1].Channels[0].data(), other.table[0]) << c.name;
    }
    if (ok) {
      EXPECT_EQ(ctx->Buses->inputViews[c.bus].Channels[0].data(), hb.table[0]);
      EXPECT_EQ(ctx->Buses->inputViews[c.bus].Channels[1].data(), hb.table[1]);
      EXPECT_EQ(ctx->Buses->inputViews[c.bus].Channels[1].size(), 8u);
    }
  }
}

TEST_F(Mapping, ZeroChannelBusIsCommittedEmptyAndPublishShowsTheLists) {
  HostBus out(2, 16);
  ctx->prepareBlock(44100);
  EXPECT_EQ(ctx->SampleRate, 44100.0);
  ASSERT_TRUE(
      AppendBusChannels(ctx->outputList(), ctx->Buses->outputViews[0], 2, out.table.data(), 16));
  // With no channels there is no pointer to read, so a null table is accepted and the bus counts
  // as mapped.
  EXPECT_TRUE(AppendBusChannels(ctx->outputList(), ctx->Buses->outputViews[1], 0, nullptr, 16));
  ctx->publishChannels();
  EXPECT_TRUE(ctx->Input.empty());
  ASSERT_EQ(ctx->Output.size(), 2u);
  EXPECT_EQ(ctx->Output[1].data(), out.table[1]);
  // No length was set, so it comes from the first output channel, as there is no input.
  EXPECT_EQ(ctx->NumSamples(), 16);

  // The next block starts from nothing again.
  ctx->AddParameterChange({1, 0, 0});
  ctx->AddInputEvent(midi::NewNoteOn(0, 1, 1));
  ctx->AddOutputEvent(midi::NewNoteOn(0, 1, 1));
  // Empties the lists, bus views, changes and events of the last block but keeps the reserved
  // room, so the next block can be mapped without the lists growing.
  ctx->prepareBlock(44100);
  EXPECT_TRUE(ctx->Output.empty());
  EXPECT_TRUE(ctx->outputList().empty());
  EXPECT_EQ(ctx->outputList().capacity(), 2u);
  EXPECT_TRUE(ctx->Buses->outputViews[0].Channels.empty());
  EXPECT_FALSE(ctx->HasParameterChanges());
  EXPECT_FALSE(ctx->HasInputEvents());
  std::vector<midi::Event> outEvents;
  ctx->AppendOutputEvents(outEvents);
  EXPECT_TRUE(outEvents.empty());
}

TEST(Context, ChannelOperations) {
  auto ctx = NewContext(64, nullptr);
  float in0[4] = {1, 2, 3, 4}, in1[2] = {5, 6};
  float out0[4], out1[4], out2[4];
  // The value 9 marks samples that an operation did not write.
  auto reset = [&] {
    for (float* o : {out0, out1, out2}) std::fill(o, o + 4, 9.0f);
  };
  // The second input is shorter than the outputs, and there is one output more than there are
  // inputs. CopyInputToOutput leaves both remainders at 9, while PassThrough sets them to 0. The
  // smaller side has two channels, which make one stereo pair.
  const Channel in[] = {Channel(in0, 4), Channel(in1, 2)};
  const Channel out[] = {Channel(out0, 4), Channel(out1, 4), Channel(out2, 4)};
  ctx->Input = in;
  ctx->Output = out;
  EXPECT_EQ(ctx->GetNumChannels(), 2);
  EXPECT_EQ(ctx->GetNumStereoChannels(), 1);
  EXPECT_EQ(ctx->NumInputChannels(), 2);
  EXPECT_EQ(ctx->NumOutputChannels(), 3);

  reset();
  ctx->CopyInputToOutput();
  EXPECT_EQ(std::vector<float>(out0, out0 + 4), (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(std::vector<float>(out1, out1 + 4), (std::vector<float>{5, 6, 9, 9}));
  EXPECT_EQ(std::vector<float>(out2, out2 + 4), (std::vector<float>{9, 9, 9, 9}));

  reset();
  ctx->PassThrough();
  EXPECT_EQ(std::vector<float>(out1, out1 + 4), (std::vector<float>{5, 6, 0, 0}));
  EXPECT_EQ(std::vector<float>(out2, out2 + 4), (std::vector<float>{0, 0, 0, 0}));

  reset();
  ctx->Clear();
  for (float* o : {out0, out1, out2})
    EXPECT_EQ(std::vector<float>(o, o + 4), std::vector<float>(4, 0.0f));

  // In place: the same buffer on both sides is left alone.
  const Channel same[] = {Channel(in0, 4)};
  ctx->Input = same;
  ctx->Output = same;
  ctx->PassThrough();
  EXPECT_EQ(std::vector<float>(in0, in0 + 4), (std::vector<float>{1, 2, 3, 4}));
}

// Buses and channels are matched by index, and an output without a matching input is set to 0, not
// left as it was. These calls work on the bus views, so publishChannels is not needed first.
TEST(MultiBus, ClearAndPassThroughAll) {
  bus::Configuration cfg;
  cfg.AddAudioBus(bus::Input, 1, "in")
      .AddAudioBus(bus::Output, 2, "out")
      .AddAudioBus(bus::Output, 1, "aux");
  auto ctx = NewContext(64, nullptr);
  ctx->attachBuses(cfg);
  HostBus in(1, 4), out(2, 4), aux(1, 4);
  in.samples[0] = {1, 2, 3, 4};
  for (auto* b : {&out, &aux}) {
    for (auto& s : b->samples) std::fill(s.begin(), s.end(), 9.0f);
  }
  auto& m = *ctx->Buses;
  ASSERT_TRUE(AppendBusChannels(ctx->inputList(), m.inputViews[0], 1, in.table.data(), 4));
  ASSERT_TRUE(AppendBusChannels(ctx->outputList(), m.outputViews[0], 2, out.table.data(), 4));
  ASSERT_TRUE(AppendBusChannels(ctx->outputList(), m.outputViews[1], 1, aux.table.data(), 4));
  m.PassThroughAll();
  EXPECT_EQ(out.samples[0], (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(out.samples[1], std::vector<float>(4, 0.0f)) << "no input channel 1";
  EXPECT_EQ(aux.samples[0], std::vector<float>(4, 0.0f)) << "no input bus 1";
  out.samples[0] = {9, 9, 9, 9};
  m.ClearAllOutputs();
  EXPECT_EQ(out.samples[0], std::vector<float>(4, 0.0f));
  EXPECT_EQ(in.samples[0], (std::vector<float>{1, 2, 3, 4})) << "inputs are not cleared";
}

// Tempo 120 at 48000 Hz gives 48000 * 60 / 120 = 24000 samples per beat. Without the flag, or with
// a tempo that is 0, negative or NaN, the result is 0, so a caller has to check it before dividing
// by it.
TEST(Transport, Helpers) {
  TransportInfo t;
  EXPECT_EQ(t.GetSamplesPerBeat(48000), 0.0);
  t.Tempo = 120;
  EXPECT_EQ(t.GetSamplesPerBeat(48000), 0.0) << "tempo without its flag";
  t.HasTempo = true;
  EXPECT_EQ(t.GetSamplesPerBeat(48000), 24000.0);
  t.Tempo = 0;
  EXPECT_EQ(t.GetSamplesPerBeat(48000), 0.0);
  t.Tempo = -10;
  EXPECT_EQ(t.GetSamplesPerBeat(48000), 0.0);
  t.Tempo = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(t.GetSamplesPerBeat(48000), 0.0);

  t.ProjectTimeMusic = 3.98;
  EXPECT_EQ(t.GetBeatPosition(), 0.0);
  EXPECT_FALSE(t.IsOnBeat(0.1));
  t.HasMusicalTime = true;
  EXPECT_EQ(t.GetBeatPosition(), 3.98);
  // The distance to the nearest beat counts, also when that beat is still ahead: 3.98 is 0.02
  // before beat 4, which is within 0.05 but not within 0.01. At 4.5 the distance is 0.5, the
  // largest possible.
  EXPECT_TRUE(t.IsOnBeat(0.05));
  EXPECT_FALSE(t.IsOnBeat(0.01));
  t.ProjectTimeMusic = 4.5;
  EXPECT_FALSE(t.IsOnBeat(0.25));
}

}  // namespace
}  // namespace arvexo::process
