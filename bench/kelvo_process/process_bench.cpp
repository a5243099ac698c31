// The whole process() call of Kelvo-Swivet through the ABI against the rotation kernel
// alone on the same block, with and without automation inside the block.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "dsp/rotate.h"
#include "instance.h"
#include "module.h"
#include "process_data.h"

namespace {

struct kelvo {
  kelvo() : module(arvexo::host::Module::Load(ARVEXO_KELVO_BUNDLE_PATH)) {
    auto cid = arvexo::host::FindClass(*module, "Kelvo Swivet");
    inst = std::make_unique<arvexo::host::Instance>(*module, *cid);
  }
  std::unique_ptr<arvexo::host::Module> module;
  std::unique_ptr<arvexo::host::Instance> inst;
};

void reportSamples(benchmark::State& state, size_t n) {
  state.counters["samples/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(n),
                                                   benchmark::Counter::kIsRate);
}

void fillNoise(arvexo::host::AudioBuses& b) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> d(-1, 1);
  for (auto& bus : b.samples)
    for (auto& ch : bus)
      for (auto& v : ch) v = d(rng);
}

void runProcess(benchmark::State& state, int changes) {
  static kelvo k;
  const auto n = static_cast<int32_t>(state.range(0));
  auto* c = k.inst->component();
  auto* p = k.inst->processor();
  c->lpVtbl->initialize(c, nullptr);
  arvexo::vst3::ProcessSetup setup{arvexo::vst3::kRealtime, arvexo::vst3::kSample32, n, 48000};
  p->lpVtbl->setupProcessing(p, &setup);
  c->lpVtbl->setActive(c, 1);
  p->lpVtbl->setProcessing(p, 1);
  arvexo::host::ProcessBlock block(n, {2}, {2});
  fillNoise(block.in);
  for (int i = 0; i < changes; ++i) block.changes.AddPoint(0, i * n / changes, (i + 1) / 8.0);
  arvexo::vst3::ProcessData* d = block.Data();
  for (auto _ : state) {
    benchmark::DoNotOptimize(p->lpVtbl->process(p, d));
    benchmark::ClobberMemory();
  }
  p->lpVtbl->setProcessing(p, 0);
  c->lpVtbl->setActive(c, 0);
  reportSamples(state, static_cast<size_t>(n));
}

void BM_ProcessThroughABI(benchmark::State& s) { runProcess(s, 0); }
void BM_ProcessThroughABIWithFourChanges(benchmark::State& s) { runProcess(s, 4); }

// Two channels of noise and two output channels of n samples.
struct stereo {
  explicit stereo(size_t n) : l(n), r(n), ol(n), orr(n) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-1, 1);
    for (size_t i = 0; i < n; ++i) l[i] = d(rng), r[i] = d(rng);
  }
  std::vector<float> l, r, ol, orr;
};

void BM_MemcpySameBytes(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  stereo b(n);
  for (auto _ : state) {
    std::memcpy(b.ol.data(), b.l.data(), n * sizeof(float));
    std::memcpy(b.orr.data(), b.r.data(), n * sizeof(float));
    benchmark::ClobberMemory();
  }
  reportSamples(state, n);
}

// The rotation by one of the kernel's functions: the dispatched one, or the plain
// per-sample formula (the portable path) for scale.
template <auto Fn>
void rotateBench(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  stereo b(n);
  auto k = arvexo::kelvo::ComputeCoefficients(33.0f);
  for (auto _ : state) {
    Fn(b.l.data(), b.r.data(), b.ol.data(), b.orr.data(), n, k);
    benchmark::ClobberMemory();
  }
  reportSamples(state, n);
}

void BM_KernelAlone(benchmark::State& s) { rotateBench<arvexo::kelvo::Rotate>(s); }
void BM_PlainReference(benchmark::State& s) { rotateBench<arvexo::kelvo::RotateScalar>(s); }

// One run gives every figure: the kernel against memcpy of the same bytes and against the
// plain formula at 64 to 65536 samples, and the whole process() against the kernel at 256.
void Sizes(benchmark::internal::Benchmark* b) {
  for (int n : {64, 256, 1024, 65536}) b->Arg(n);
}
BENCHMARK(BM_KernelAlone)->Apply(Sizes);
BENCHMARK(BM_MemcpySameBytes)->Apply(Sizes);
BENCHMARK(BM_PlainReference)->Apply(Sizes);
BENCHMARK(BM_ProcessThroughABI)->Arg(256)->Arg(1024);
BENCHMARK(BM_ProcessThroughABIWithFourChanges)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
