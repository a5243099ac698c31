/*
 * Checks StableSort against std::stable_sort and checks that sorting, including a context's
 * parameter changes, makes no allocation. Each item carries its starting position, so a swapped
 * pair of equal keys shows up as a mismatch. The allocation tests build their data first, then
 * read the global allocation count just before and just after the work.
 */
#include "arvexo/framework/process/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "arvexo/framework/process/context.h"
#include "support/alloc_counter.h"

namespace arvexo::process {
namespace {

struct Item {
  int key;
  int seq;
};
bool byKey(const Item& a, const Item& b) { return a.key < b.key; }

// Sets seq to the starting index, so equal keys stay distinguishable. In "interleaved queues" i=0,
// 7, 14 give 0, 1, 2, and i=21 gives 3, the same key as i=1, so ties also occur between queues.
std::vector<Item> pattern(const char* kind, int n, std::mt19937& rng) {
  std::vector<Item> v(n);
  for (int i = 0; i < n; ++i) {
    int key = 0;
    if (std::string(kind) == "random") key = static_cast<int>(rng() % 1000);
    if (std::string(kind) == "few keys") key = static_cast<int>(rng() % 3);
    if (std::string(kind) == "descending") key = n - i;
    if (std::string(kind) == "sorted") key = i;
    if (std::string(kind) == "equal") key = 5;
    // Several queues, each ascending: how hosts deliver their points.
    if (std::string(kind) == "interleaved queues") key = (i % 7) * 3 + i / 7;
    v[i] = {key, i};
  }
  return v;
}

TEST(StableSort, MatchesTheLibraryStableSort) {
  std::mt19937 rng(42);
  for (const char* kind :
       {"random", "few keys", "descending", "sorted", "equal", "interleaved queues"}) {
    for (int n : {0, 1, 2, 3, 15, 16, 17, 31, 33, 100, 257, 1000, 4099, 16384}) {
      auto v = pattern(kind, n, rng);
      auto want = v;
      std::stable_sort(want.begin(), want.end(), byKey);
      StableSort(std::span<Item>(v), byKey);
      ASSERT_EQ(v.size(), want.size());
      for (size_t i = 0; i < v.size(); ++i) {
        ASSERT_EQ(v[i].key, want[i].key) << kind << " n=" << n << " i=" << i;
        // A stable order is unique, so seq must match exactly. For "equal" keys this is the only
        // check that can fail.
        ASSERT_EQ(v[i].seq, want[i].seq) << kind << " n=" << n << " i=" << i;
      }
    }
  }
}

TEST(StableSort, AllocatesNothing) {
  std::mt19937 rng(7);
  auto v = pattern("random", 16384, rng);
  const int64_t before = testsupport::TotalAllocations();
  StableSort(std::span<Item>(v), byKey);
  EXPECT_EQ(testsupport::TotalAllocations(), before);
  EXPECT_TRUE(std::is_sorted(v.begin(), v.end(), byKey));
}

TEST(StableSort, ContextSortAllocatesNothingAtFullCapacity) {
  auto ctx = NewContext(16384, nullptr);
  std::mt19937 rng(3);
  // Stops exactly at the capacity, so the sort gets a full list.
  for (size_t i = 0; i < ctx->ParameterChangeCapacity(); ++i) {
    ctx->AddParameterChange(
        {static_cast<uint32_t>(i % 64), 0.5, static_cast<int32_t>(rng() % 16384)});
  }
  const int64_t before = testsupport::TotalAllocations();
  ctx->SortParameterChanges();
  EXPECT_EQ(testsupport::TotalAllocations(), before);
  auto list = ctx->GetParameterChanges();
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end(),
                             [](auto& a, auto& b) { return a.SampleOffset < b.SampleOffset; }));
}

TEST(StableSort, ChangesPastCapacityAllocateNothing) {
  // The largest list, overflowing in every block over many parameters, then sorted and
  // reset: the overflow path's index is made with the list.
  auto ctx = NewContext(16384, nullptr);
  std::vector<ParameterChange> changes;
  for (int i = 0; i < 40000; ++i) {
    // 7919 and 20000 share no factor, so 40000 steps visit each of the 20000 IDs twice, more IDs
    // than the list has room for.
    changes.push_back({static_cast<uint32_t>((i * 7919) % 20000), i / 40000.0, i % 16384});
  }
  const int64_t before = testsupport::TotalAllocations();
  for (int block = 0; block < 3; ++block) {
    for (const auto& c : changes) ctx->AddParameterChange(c);
    ctx->SortParameterChanges();
    ctx->ResetParameterChanges();
  }
  EXPECT_EQ(testsupport::TotalAllocations(), before);
  for (const auto& c : changes) ctx->AddParameterChange(c);
  // After three earlier blocks the sum is still that of one pass, 23616, so the reset must also
  // restart both counters.
  EXPECT_EQ(ctx->CoalescedParameterChanges() + ctx->DroppedParameterChanges(), 40000 - 16384)
      << "the overflow path ran";
}

}  // namespace
}  // namespace arvexo::process
