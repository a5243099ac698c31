// The whole process() call of Kelvo-Swivet through the ABI against the rotation kernel
// alone, with and without automation inside the block, and the heap of one instance.
//
// Fairness: the instance is edited (so process() rotates instead of writing silence), its
// Angle is the kernel's angle, and the kernel runs the path the processor selected on the
// very buffers of the host's block. Each figure is measured interleaved: batches of the
// measured call alternate with batches of its reference in one loop, so both see the same
// caches, clock and neighbours; the counter "ratio" is the median of the batch ratios.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "dsp/rotate.h"
#include "instance.h"
#include "module.h"
#include "process_data.h"

namespace {

namespace vst3 = arvexo::vst3;
using arvexo::host::ProcessBlock;

constexpr float kAngle = 33.0f;  // degrees; the plain value of the normalised 33/360

arvexo::host::Module& Kelvo() {
  static auto m = arvexo::host::Module::Load(ARVEXO_KELVO_BUNDLE_PATH);
  return *m;
}

// An instance set up for blocks of maxBlock samples, switched on.
struct Running {
  explicit Running(int32_t maxBlock) {
    auto cid = arvexo::host::FindClass(Kelvo(), "Kelvo Swivet");
    inst = std::make_unique<arvexo::host::Instance>(Kelvo(), *cid);
    auto* c = inst->component();
    ap = inst->processor();
    c->lpVtbl->initialize(c, nullptr);
    vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, maxBlock, 48000};
    ap->lpVtbl->setupProcessing(ap, &setup);
    c->lpVtbl->setActive(c, 1);
    ap->lpVtbl->setProcessing(ap, 1);
  }
  ~Running() {
    ap->lpVtbl->setProcessing(ap, 0);
    inst->component()->lpVtbl->setActive(inst->component(), 0);
    inst->component()->lpVtbl->terminate(inst->component());
  }
  std::unique_ptr<arvexo::host::Instance> inst;
  vst3::IAudioProcessor* ap = nullptr;
};

void FillNoise(arvexo::host::AudioBuses& b) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> d(-1, 1);
  for (auto& bus : b.samples)
    for (auto& ch : bus)
      for (auto& v : ch) v = d(rng);
}

// A block of n samples of stereo noise on an instance that has been edited (one
// automation point) and stands at kAngle; the block then carries no changes.
struct Rig {
  explicit Rig(int32_t n) : run(n), block(n, {2}, {2}) {
    FillNoise(block.in);
    block.changes.AddPoint(0, 0, kAngle / 360.0);
    block.Process(run.ap);
    block.NextBlock();
    data = block.Data();
  }
  void Process() { benchmark::DoNotOptimize(run.ap->lpVtbl->process(run.ap, data)); }
  // The kernel alone, the processor's path, on the block's own buffers.
  void Kernel() {
    rotate(block.in.Channel(0, 0), block.in.Channel(0, 1), block.out.Channel(0, 0),
           block.out.Channel(0, 1), static_cast<size_t>(block.numSamples), coeff);
  }
  Running run;
  ProcessBlock block;
  vst3::ProcessData* data = nullptr;
  arvexo::kelvo::RotateFunction rotate = arvexo::kelvo::SelectRotate();
  arvexo::kelvo::RotationCoefficients coeff = arvexo::kelvo::ComputeCoefficients(kAngle);
};

// One benchmark iteration is a batch of kBatch measured calls followed by kBatch calls of
// the reference; the reported time is per measured call.
constexpr int kBatch = 32;

template <typename Measured, typename Reference>
void Interleaved(benchmark::State& state, size_t samples, Measured&& measured,
                 Reference&& reference) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> ratios, refNs;
  for (int i = 0; i < 4 * kBatch; ++i) measured(), reference();  // warm caches and predictors
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      measured();
      benchmark::ClobberMemory();
    }
    const auto t1 = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      reference();
      benchmark::ClobberMemory();
    }
    const auto t2 = Clock::now();
    const double a = std::chrono::duration<double>(t1 - t0).count();
    const double b = std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(a / kBatch);
    ratios.push_back(a / b);
    refNs.push_back(b / kBatch * 1e9);
  }
  auto median = [](std::vector<double>& v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  state.counters["ratio"] = median(ratios);
  state.counters["ref_ns"] = median(refNs);
  state.counters["samples/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(samples),
                         benchmark::Counter::kIsRate);
}

// process() of a plain block ÷ the kernel on the same block.
void BM_ProcessThroughABI(benchmark::State& state) {
  Rig rig(static_cast<int32_t>(state.range(0)));
  Interleaved(
      state, static_cast<size_t>(rig.block.numSamples), [&] { rig.Process(); },
      [&] { rig.Kernel(); });
}

// process() of a block with `changes` automation points of the Angle, evenly spread from
// offset 0, ÷ process() of the same block without them (on a second instance). The same
// value each time (the angle stays), or a moving one (new coefficients for every chunk).
void RunChanges(benchmark::State& state, bool moving) {
  const auto n = static_cast<int32_t>(state.range(0));
  const auto changes = static_cast<int>(state.range(1));
  Rig plain(n), automated(n);
  for (int i = 0; i < changes; ++i) {
    const double value = moving ? (kAngle + 5.0 * i) / 360.0 : kAngle / 360.0;
    automated.block.changes.AddPoint(0, i * n / changes, value);
  }
  automated.data = automated.block.Data();
  Interleaved(
      state, static_cast<size_t>(n), [&] { automated.Process(); }, [&] { plain.Process(); });
}

void BM_ProcessSameValueChanges(benchmark::State& s) { RunChanges(s, false); }
void BM_ProcessMovingChanges(benchmark::State& s) { RunChanges(s, true); }

// The kernel alone at a size, for scale (no ratio).
void BM_KernelAlone(benchmark::State& state) {
  Rig rig(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    rig.Kernel();
    benchmark::ClobberMemory();
  }
}

// Heap bytes in use, C and C++ allocations alike (the bundle's included).
int64_t HeapInUse() {
  const struct mallinfo2 mi = mallinfo2();
  return static_cast<int64_t>(mi.uordblks + mi.hblkhd);
}

// The heap one instance holds once it is set up for blocks of n samples, active and
// processing, and how many allocations a process() with automation makes (expected 0).
void BM_InstanceHeap(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  Kelvo();
  int64_t heap = 0;
  for (auto _ : state) {
    const int64_t before = HeapInUse();
    Running run(n);
    heap = HeapInUse() - before;
    benchmark::DoNotOptimize(run.ap);
  }
  state.counters["heap_KB"] = static_cast<double>(heap) / 1024.0;
}

BENCHMARK(BM_KernelAlone)->Arg(256)->Arg(1024);
BENCHMARK(BM_ProcessThroughABI)->Arg(64)->Arg(256)->Arg(1024)->UseManualTime();
BENCHMARK(BM_ProcessSameValueChanges)->Args({1024, 16})->UseManualTime();
BENCHMARK(BM_ProcessMovingChanges)->Args({1024, 16})->UseManualTime();
BENCHMARK(BM_InstanceHeap)->Arg(512)->Arg(8192)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
