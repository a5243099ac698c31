// Kelvo-Swivet's LV2 run() against its VST 3 process() on the same block: a steady angle,
// and an angle that changes every block (a port change under LV2, a change at offset 0
// under VST 3). Both plug-ins are loaded from their built bundles, as a host loads them.
// Each pair runs twice: on the buffers each test host allocates, and on one set of
// channels both formats share (the ...Shared runs).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "instance.h"
#include "lv2host.h"
#include "module.h"
#include "process_data.h"

namespace {

using arvexo::lv2host::Features;

void ReportSamples(benchmark::State& state, size_t n) {
  state.counters["samples/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(n),
                         benchmark::Counter::kIsRate);
}

void Noise(float* p, size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1, 1);
  for (size_t i = 0; i < n; ++i) p[i] = d(rng);
}

// Two inputs and two outputs in one allocation, cache-line aligned, each channel starting
// at its own offset within a 4 KiB page. Each test host puts its buffers wherever its
// allocator does (16-byte aligned, inputs and outputs at varying distances), which changes
// the rotator's own cost between runs and formats; the shared runs give both formats these
// same channels, so only the calls around the rotator differ.
class SharedChannels {
 public:
  explicit SharedChannels(size_t n) : stride_((n * sizeof(float) + 4095) / 4096 * 4096 + 320) {
    memory_.reset(static_cast<float*>(std::aligned_alloc(64, 4 * stride_)));
    if (!memory_) throw std::bad_alloc();
    Noise(Channel(0), n, 1);
    Noise(Channel(1), n, 2);
  }
  // 0, 1: left and right in; 2, 3: left and right out.
  float* Channel(int i) { return memory_.get() + i * stride_ / sizeof(float); }

 private:
  struct Free {
    void operator()(float* p) const { std::free(p); }
  };
  size_t stride_;  // bytes
  std::unique_ptr<float, Free> memory_;
};

SharedChannels& Shared(size_t n) {
  static SharedChannels small(256), large(1024);
  return n <= 256 ? small : large;
}

void Lv2Run(benchmark::State& state, bool automate, bool shared) {
  static arvexo::lv2host::World world(ARVEXO_KELVO_LV2);
  const auto n = static_cast<uint32_t>(state.range(0));
  arvexo::lv2host::Instance inst(world, "urn:arvexo:example.quillfen.kelvo-swivet", 48000,
                                 Features{.maxBlock = static_cast<int32_t>(n)});
  inst.Activate();
  Noise(inst.Audio(inst.AudioInputs()[0]), n, 1);
  Noise(inst.Audio(inst.AudioInputs()[1]), n, 2);
  if (shared) {
    const uint32_t ports[] = {inst.AudioInputs()[0], inst.AudioInputs()[1], inst.AudioOutputs()[0],
                              inst.AudioOutputs()[1]};
    for (int i = 0; i < 4; ++i)
      lilv_instance_connect_port(inst.get(), ports[i], Shared(n).Channel(i));
  }
  float& angle = inst.Control("param_0");
  angle = 90;
  int b = 0;
  for (auto _ : state) {
    if (automate) angle = static_cast<float>(++b % 360);
    inst.RunOnly(n);
    benchmark::ClobberMemory();
  }
  ReportSamples(state, n);
}

void Vst3Process(benchmark::State& state, bool automate, bool shared) {
  static auto module = arvexo::host::Module::Load(ARVEXO_KELVO_VST3);
  const auto n = static_cast<int32_t>(state.range(0));
  auto cid = arvexo::host::FindClass(*module, "Kelvo Swivet");
  arvexo::host::Instance inst(*module, *cid);
  auto* c = inst.component();
  auto* p = inst.processor();
  c->lpVtbl->initialize(c, nullptr);
  arvexo::vst3::ProcessSetup setup{arvexo::vst3::kRealtime, arvexo::vst3::kSample32, n, 48000};
  p->lpVtbl->setupProcessing(p, &setup);
  c->lpVtbl->setActive(c, 1);
  p->lpVtbl->setProcessing(p, 1);
  arvexo::host::ProcessBlock block(n, {2}, {2});
  Noise(block.in.Channel(0, 0), static_cast<size_t>(n), 1);
  Noise(block.in.Channel(0, 1), static_cast<size_t>(n), 2);
  if (shared) {
    for (int i = 0; i < 4; ++i)
      (i < 2 ? block.in : block.out).tables[0][i % 2] = Shared(static_cast<size_t>(n)).Channel(i);
  }
  // 90 degrees applied once; automated runs then move the one point every block.
  auto& queue = block.changes.AddPoint(0, 0, 0.25);
  arvexo::vst3::ProcessData* d = block.Data();
  p->lpVtbl->process(p, d);
  if (!automate) block.changes.Clear();
  d = block.Data();
  int b = 0;
  for (auto _ : state) {
    if (automate) queue.points[0].value = (++b % 360) / 360.0;
    benchmark::DoNotOptimize(p->lpVtbl->process(p, d));
    benchmark::ClobberMemory();
  }
  p->lpVtbl->setProcessing(p, 0);
  c->lpVtbl->setActive(c, 0);
  c->lpVtbl->terminate(c);
  ReportSamples(state, static_cast<size_t>(n));
}

void BM_Lv2Run(benchmark::State& s) { Lv2Run(s, false, false); }
void BM_Vst3Process(benchmark::State& s) { Vst3Process(s, false, false); }
void BM_Lv2RunAutomated(benchmark::State& s) { Lv2Run(s, true, false); }
void BM_Vst3ProcessAutomated(benchmark::State& s) { Vst3Process(s, true, false); }
void BM_Lv2RunShared(benchmark::State& s) { Lv2Run(s, false, true); }
void BM_Vst3ProcessShared(benchmark::State& s) { Vst3Process(s, false, true); }
void BM_Lv2RunAutomatedShared(benchmark::State& s) { Lv2Run(s, true, true); }
void BM_Vst3ProcessAutomatedShared(benchmark::State& s) { Vst3Process(s, true, true); }

BENCHMARK(BM_Lv2Run)->Arg(256)->Arg(1024);
BENCHMARK(BM_Vst3Process)->Arg(256)->Arg(1024);
BENCHMARK(BM_Lv2RunAutomated)->Arg(256)->Arg(1024);
BENCHMARK(BM_Vst3ProcessAutomated)->Arg(256)->Arg(1024);
BENCHMARK(BM_Lv2RunShared)->Arg(256)->Arg(1024);
BENCHMARK(BM_Vst3ProcessShared)->Arg(256)->Arg(1024);
BENCHMARK(BM_Lv2RunAutomatedShared)->Arg(256)->Arg(1024);
BENCHMARK(BM_Vst3ProcessAutomatedShared)->Arg(256)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
