// A block with far more parameter changes than the change list holds: 4096 and 16384
// changes in a 1024-sample block (a list of 1024 entries). BM_CollectChanges times one
// block's changes added to the list (the goal: 16384 in under 100 µs); BM_CollectAndSort
// adds the sort that follows in the process call; BM_PlainScan is the backward scan of the
// full list per change that the list's index replaces, for scale; BM_KelvoProcess is the
// whole process() call of the product with such a block. Every run reports the mean time
// per block, the bound and whether the mean met it as counters ("us_per_block",
// "bound_us", "within_bound"), without failing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "arvexo/framework/process/context.h"

#ifdef ARVEXO_KELVO_BUNDLE_PATH
#include "instance.h"
#include "module.h"
#include "process_data.h"
#endif

namespace {

using arvexo::process::ParameterChange;

constexpr int32_t kBlock = 1024;
constexpr double kBoundMicroseconds = 100;

// How the block's changes spread over parameters.
enum class pattern {
  distinct,    // every change a parameter of its own: past capacity all are dropped
  manyParams,  // 3000 parameters in random order: some coalesced, most dropped
  hostQueues,  // 16 parameters, one queue each with its points in order, as hosts send them
};

std::vector<ParameterChange> blockChanges(int64_t count, pattern how) {
  std::mt19937 rng(11);
  std::vector<ParameterChange> v;
  v.reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    uint32_t id = 0;
    auto offset = static_cast<int32_t>(rng() % kBlock);
    switch (how) {
      case pattern::distinct:
        id = static_cast<uint32_t>(i);
        break;
      case pattern::manyParams:
        id = rng() % 3000;
        break;
      case pattern::hostQueues:
        id = static_cast<uint32_t>(i * 16 / count);
        offset = static_cast<int32_t>((i % (count / 16)) * kBlock / (count / 16));
        break;
    }
    v.push_back({id, static_cast<double>(rng() % 1000) / 1000.0, offset});
  }
  return v;
}

void reportBlock(benchmark::State& state, double seconds) {
  const double us = seconds * 1e6 / static_cast<double>(state.iterations());
  state.counters["us_per_block"] = us;
  state.counters["bound_us"] = kBoundMicroseconds;
  state.counters["within_bound"] = us < kBoundMicroseconds ? 1 : 0;
  state.counters["changes/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(state.range(0)),
      benchmark::Counter::kIsRate);
}

// The context's change list: one block's changes collected (and sorted), timed; the
// reset for the next block is not.
void runChangeList(benchmark::State& state, pattern how, bool sort) {
  auto ctx = arvexo::process::NewContext(kBlock, nullptr);
  const auto changes = blockChanges(state.range(0), how);
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (const auto& c : changes) ctx->AddParameterChange(c);
    if (sort) ctx->SortParameterChanges();
    benchmark::DoNotOptimize(ctx->GetParameterChanges().data());
    const auto t1 = std::chrono::steady_clock::now();
    seconds += std::chrono::duration<double>(t1 - t0).count();
    ctx->ResetParameterChanges();
  }
  reportBlock(state, seconds);
  for (const auto& c : changes) ctx->AddParameterChange(c);
  state.counters["coalesced"] = static_cast<double>(ctx->CoalescedParameterChanges());
  state.counters["dropped"] = static_cast<double>(ctx->DroppedParameterChanges());
}

void BM_CollectChanges(benchmark::State& state, pattern how) { runChangeList(state, how, false); }
void BM_CollectAndSort(benchmark::State& state, pattern how) { runChangeList(state, how, true); }

// For scale: the rule as a backward scan of the full list for every change past capacity.
void BM_PlainScan(benchmark::State& state, pattern how) {
  const auto changes = blockChanges(state.range(0), how);
  std::vector<ParameterChange> list(arvexo::process::ParameterChangeCapacityFor(kBlock));
  int64_t coalesced = 0, dropped = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    size_t count = 0;
    for (const auto& c : changes) {
      if (count < list.size()) {
        list[count++] = c;
        continue;
      }
      auto it = std::find_if(list.rbegin(), list.rend(),
                             [&c](const ParameterChange& e) { return e.ParamID == c.ParamID; });
      if (it == list.rend()) {
        ++dropped;
      } else {
        it->Value = c.Value;
        it->SampleOffset = c.SampleOffset;
        ++coalesced;
      }
    }
    benchmark::DoNotOptimize(list.data());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  benchmark::DoNotOptimize(coalesced + dropped);
  reportBlock(state, seconds);
}

void Counts(benchmark::internal::Benchmark* b) {
  b->Arg(4096)->Arg(16384)->ArgName("changes")->Unit(benchmark::kMicrosecond);
}
BENCHMARK_CAPTURE(BM_CollectChanges, distinct, pattern::distinct)->Apply(Counts);
BENCHMARK_CAPTURE(BM_CollectChanges, many_params, pattern::manyParams)->Apply(Counts);
BENCHMARK_CAPTURE(BM_CollectChanges, host_queues, pattern::hostQueues)->Apply(Counts);
BENCHMARK_CAPTURE(BM_CollectAndSort, distinct, pattern::distinct)->Apply(Counts);
BENCHMARK_CAPTURE(BM_CollectAndSort, many_params, pattern::manyParams)->Apply(Counts);
BENCHMARK_CAPTURE(BM_CollectAndSort, host_queues, pattern::hostQueues)->Apply(Counts);
BENCHMARK_CAPTURE(BM_PlainScan, distinct, pattern::distinct)->Apply(Counts);
BENCHMARK_CAPTURE(BM_PlainScan, many_params, pattern::manyParams)->Apply(Counts);
BENCHMARK_CAPTURE(BM_PlainScan, host_queues, pattern::hostQueues)->Apply(Counts);

#ifdef ARVEXO_KELVO_BUNDLE_PATH
// The whole process() call of Kelvo-Swivet: a 1024-sample block whose changes come as 64
// queues, the product's Angle first and 63 IDs it does not have, points spread over the
// block. This adds the host's queues, the chunking at up to 1024 offsets and the audio.
void BM_KelvoProcess(benchmark::State& state) {
  auto module = arvexo::host::Module::Load(ARVEXO_KELVO_BUNDLE_PATH);
  auto cid = arvexo::host::FindClass(*module, "Kelvo Swivet");
  arvexo::host::Instance inst(*module, *cid);
  auto* c = inst.component();
  auto* p = inst.processor();
  c->lpVtbl->initialize(c, nullptr);
  arvexo::vst3::ProcessSetup setup{arvexo::vst3::kRealtime, arvexo::vst3::kSample32, kBlock, 48000};
  p->lpVtbl->setupProcessing(p, &setup);
  c->lpVtbl->setActive(c, 1);
  p->lpVtbl->setProcessing(p, 1);
  const uint32_t angle = inst.Parameters().at(0).id;
  arvexo::host::ProcessBlock block(kBlock, {2}, {2});
  const auto count = static_cast<int32_t>(state.range(0));
  constexpr int32_t kQueues = 64;
  for (int32_t q = 0; q < kQueues; ++q) {
    auto& queue = block.changes.AddQueue(q == 0 ? angle : 5000 + static_cast<uint32_t>(q));
    for (int32_t i = 0; i < count / kQueues; ++i)
      queue.AddPoint(i * kBlock / (count / kQueues), (i % 360) / 360.0);
  }
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(block.Process(p));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  p->lpVtbl->setProcessing(p, 0);
  c->lpVtbl->setActive(c, 0);
  reportBlock(state, seconds);
}
BENCHMARK(BM_KelvoProcess)
    ->Arg(4096)
    ->Arg(16384)
    ->ArgName("changes")
    ->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
