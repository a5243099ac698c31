// Throughput of the rotation kernel's paths, with a memcpy of the same bytes
// (both channels) for scale. "samples/s" counts stereo sample frames.
//
// The goal figures are counters of their own, so that one run shows them:
//   BM_AgainstMemcpy  kernel/memcpy: kernel time over the time of memcpy of
//                     the same bytes, measured in alternating batches on the
//                     same buffers (goal on the AVX-512 path: at most 3.0 at
//                     1024 samples, at most 1.7 at 65536);
//                     cycles/sample: kernel cycles per stereo sample, from an
//                     estimate of the core clock made at start-up (a chain of
//                     dependent adds; no hardware counters needed).
//   BM_SplitBlock     split/whole: a 1024-sample block rotated in 17 calls
//                     (as sample-accurate automation splits it) over one call;
//                     ns/extra call: what each of the 16 extra calls costs.
// The machine is shared: run pinned and with repetitions, and read medians:
//   taskset -c 1 nice bench_kelvo_dsp --benchmark_repetitions=9
//       --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "dsp/rotate.h"

namespace {

using arvexo::kelvo::RotationCoefficients;
using RotateFn = void (*)(const float*, const float*, float*, float*, std::size_t,
                          RotationCoefficients);
using Clock = std::chrono::steady_clock;

struct Buffers {
  explicit Buffers(std::size_t n) : inL(n), inR(n), outL(n), outR(n) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (std::size_t i = 0; i < n; ++i) {
      inL[i] = unit(rng);
      inR[i] = unit(rng);
    }
  }
  std::vector<float> inL, inR, outL, outR;
};

void Report(benchmark::State& state, std::size_t n) {
  const double frames = static_cast<double>(state.iterations()) * static_cast<double>(n);
  state.counters["samples/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(2 * n * sizeof(float)));
}

void RunPath(benchmark::State& state, RotateFn fn, bool supported) {
  if (!supported) {
    state.SkipWithError("not supported by this CPU");
    return;
  }
  const auto n = static_cast<std::size_t>(state.range(0));
  Buffers b(n);
  const RotationCoefficients k = arvexo::kelvo::ComputeCoefficients(33.0f);
  for (auto _ : state) {
    fn(b.inL.data(), b.inR.data(), b.outL.data(), b.outR.data(), n, k);
    benchmark::DoNotOptimize(b.outL.data());
    benchmark::DoNotOptimize(b.outR.data());
    benchmark::ClobberMemory();
  }
  Report(state, n);
}

void BM_Scalar(benchmark::State& s) { RunPath(s, arvexo::kelvo::RotateScalar, true); }
void BM_AVX2(benchmark::State& s) {
  RunPath(s, arvexo::kelvo::RotateAVX2, arvexo::kelvo::HasAVX2());
}
void BM_AVX512(benchmark::State& s) {
  RunPath(s, arvexo::kelvo::RotateAVX512, arvexo::kelvo::HasAVX512());
}
void BM_Dispatched(benchmark::State& s) { RunPath(s, arvexo::kelvo::Rotate, true); }

void CopyBoth(Buffers& b, std::size_t n) {
  std::memcpy(b.outL.data(), b.inL.data(), n * sizeof(float));
  std::memcpy(b.outR.data(), b.inR.data(), n * sizeof(float));
  benchmark::DoNotOptimize(b.outL.data());
  benchmark::DoNotOptimize(b.outR.data());
  benchmark::ClobberMemory();
}

void BM_Memcpy(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  Buffers b(n);
  for (auto _ : state) CopyBoth(b, n);
  Report(state, n);
}

// The core clock in GHz: the best of a few timed chains of dependent integer
// additions, which retire one per cycle on every x86-64 core.
double EstimateCoreGHz() {
  double best = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    uint64_t x = 0;
    const auto start = Clock::now();
    for (int i = 0; i < 10000; ++i) {
      asm volatile(".rept 1000\n\taddq $1, %0\n\t.endr" : "+r"(x));
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    best = std::max(best, 1e7 / ns);
  }
  return best;
}

double CoreGHz() {
  static const double ghz = EstimateCoreGHz();
  return ghz;
}

double Nanoseconds(Clock::duration d) {
  return std::chrono::duration<double, std::nano>(d).count();
}

// Kernel and memcpy in alternating batches of calls (8192 samples' worth, or
// one call for longer blocks) on the same buffers, so that both see the same
// cache state and the same interference from the rest of the machine. The
// time column is that of one batch of kernel calls.
void RunAgainstMemcpy(benchmark::State& state, RotateFn fn, bool supported) {
  if (!supported) {
    state.SkipWithError("not supported by this CPU");
    return;
  }
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::size_t calls = std::max<std::size_t>(1, 8192 / n);
  Buffers b(n);
  const RotationCoefficients k = arvexo::kelvo::ComputeCoefficients(33.0f);
  double kernelNs = 0, memcpyNs = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (std::size_t c = 0; c < calls; ++c) {
      fn(b.inL.data(), b.inR.data(), b.outL.data(), b.outR.data(), n, k);
      benchmark::DoNotOptimize(b.outL.data());
      benchmark::DoNotOptimize(b.outR.data());
      benchmark::ClobberMemory();
    }
    const auto t1 = Clock::now();
    for (std::size_t c = 0; c < calls; ++c) CopyBoth(b, n);
    const auto t2 = Clock::now();
    kernelNs += Nanoseconds(t1 - t0);
    memcpyNs += Nanoseconds(t2 - t1);
    state.SetIterationTime(Nanoseconds(t1 - t0) * 1e-9);
  }
  const double samples = static_cast<double>(state.iterations()) * static_cast<double>(calls * n);
  state.counters["samples/s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
  state.counters["ns/call"] =
      kernelNs / (static_cast<double>(state.iterations()) * static_cast<double>(calls));
  state.counters["kernel/memcpy"] = kernelNs / memcpyNs;
  state.counters["cycles/sample"] = kernelNs * CoreGHz() / samples;
  state.counters["memcpy cycles/sample"] = memcpyNs * CoreGHz() / samples;
}

void BM_AgainstMemcpyAVX512(benchmark::State& s) {
  RunAgainstMemcpy(s, arvexo::kelvo::RotateAVX512, arvexo::kelvo::HasAVX512());
}
void BM_AgainstMemcpyAVX2(benchmark::State& s) {
  RunAgainstMemcpy(s, arvexo::kelvo::RotateAVX2, arvexo::kelvo::HasAVX2());
}
void BM_AgainstMemcpyDispatched(benchmark::State& s) {
  RunAgainstMemcpy(s, arvexo::kelvo::Rotate, true);
}

// One 1024-sample block in 17 calls of 60 or 61 samples, against the same
// block in one call, alternating in batches of eight blocks. The time column
// is that of one batch of split blocks.
void RunSplitBlock(benchmark::State& state, RotateFn fn, bool supported) {
  if (!supported) {
    state.SkipWithError("not supported by this CPU");
    return;
  }
  constexpr std::size_t kBlock = 1024;
  constexpr std::size_t kCalls = 17;
  constexpr int kRepeat = 8;
  Buffers b(kBlock);
  const RotationCoefficients k = arvexo::kelvo::ComputeCoefficients(33.0f);
  double splitNs = 0, wholeNs = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int r = 0; r < kRepeat; ++r) {
      std::size_t at = 0;
      for (std::size_t c = 1; c <= kCalls; ++c) {
        const std::size_t end = c * kBlock / kCalls;
        fn(b.inL.data() + at, b.inR.data() + at, b.outL.data() + at, b.outR.data() + at, end - at,
           k);
        at = end;
      }
      benchmark::ClobberMemory();
    }
    const auto t1 = Clock::now();
    for (int r = 0; r < kRepeat; ++r) {
      fn(b.inL.data(), b.inR.data(), b.outL.data(), b.outR.data(), kBlock, k);
      benchmark::ClobberMemory();
    }
    const auto t2 = Clock::now();
    splitNs += Nanoseconds(t1 - t0);
    wholeNs += Nanoseconds(t2 - t1);
    state.SetIterationTime(Nanoseconds(t1 - t0) * 1e-9);
  }
  const double blocks = static_cast<double>(state.iterations()) * kRepeat;
  state.counters["split/whole"] = splitNs / wholeNs;
  state.counters["ns/extra call"] = (splitNs - wholeNs) / blocks / (kCalls - 1);
}

void BM_SplitBlockAVX512(benchmark::State& s) {
  RunSplitBlock(s, arvexo::kelvo::RotateAVX512, arvexo::kelvo::HasAVX512());
}
void BM_SplitBlockAVX2(benchmark::State& s) {
  RunSplitBlock(s, arvexo::kelvo::RotateAVX2, arvexo::kelvo::HasAVX2());
}
void BM_SplitBlockDispatched(benchmark::State& s) { RunSplitBlock(s, arvexo::kelvo::Rotate, true); }

// The block sizes of interest: small host blocks up to a whole offline chunk.
void Sizes(benchmark::internal::Benchmark* b) {
  for (int n : {64, 256, 512, 1024, 4096, 65536}) b->Arg(n);
}

void GoalSizes(benchmark::internal::Benchmark* b) {
  for (int n : {256, 1024, 65536}) b->Arg(n);
  b->UseManualTime();
}

BENCHMARK(BM_Scalar)->Apply(Sizes);
BENCHMARK(BM_AVX2)->Apply(Sizes);
BENCHMARK(BM_AVX512)->Apply(Sizes);
BENCHMARK(BM_Dispatched)->Apply(Sizes);
BENCHMARK(BM_Memcpy)->Apply(Sizes);
BENCHMARK(BM_AgainstMemcpyAVX512)->Apply(GoalSizes);
BENCHMARK(BM_AgainstMemcpyAVX2)->Apply(GoalSizes);
BENCHMARK(BM_AgainstMemcpyDispatched)->Apply(GoalSizes);
BENCHMARK(BM_SplitBlockAVX512)->UseManualTime();
BENCHMARK(BM_SplitBlockAVX2)->UseManualTime();
BENCHMARK(BM_SplitBlockDispatched)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  char clock[32];
  std::snprintf(clock, sizeof clock, "%.2f GHz", CoreGHz());
  benchmark::AddCustomContext("core clock (estimated)", clock);
  benchmark::AddCustomContext("goals (AVX-512)",
                              "kernel/memcpy <= 3.0 at 1024 samples, <= 1.7 at 65536");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
