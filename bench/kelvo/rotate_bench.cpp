// Throughput of the rotation kernel's paths, with a memcpy of the same bytes
// (both channels) for scale. "samples/s" counts stereo sample frames.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "dsp/rotate.h"

namespace {

using arvexo::kelvo::RotationCoefficients;
using RotateFn = void (*)(const float*, const float*, float*, float*, std::size_t,
                          RotationCoefficients);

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

void BM_Memcpy(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  Buffers b(n);
  for (auto _ : state) {
    std::memcpy(b.outL.data(), b.inL.data(), n * sizeof(float));
    std::memcpy(b.outR.data(), b.inR.data(), n * sizeof(float));
    benchmark::DoNotOptimize(b.outL.data());
    benchmark::DoNotOptimize(b.outR.data());
    benchmark::ClobberMemory();
  }
  Report(state, n);
}

// The block sizes of interest: small host blocks up to a whole offline chunk.
void Sizes(benchmark::internal::Benchmark* b) {
  for (int n : {64, 256, 512, 1024, 4096, 65536}) b->Arg(n);
}

BENCHMARK(BM_Scalar)->Apply(Sizes);
BENCHMARK(BM_AVX2)->Apply(Sizes);
BENCHMARK(BM_AVX512)->Apply(Sizes);
BENCHMARK(BM_Dispatched)->Apply(Sizes);
BENCHMARK(BM_Memcpy)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
