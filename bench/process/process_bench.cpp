// process() through the ABI with the test bundle's pass-through processor (stereo in and
// out, note echo), each case beside a memcpy of the same buffers in the same run: plain
// blocks of 64 to 4096 samples, 1024-sample blocks split by 16 and 128 parameter changes,
// and 256-sample blocks carrying 32 input notes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "instance.h"
#include "module.h"
#include "process_data.h"

namespace {

using arvexo::host::ProcessBlock;
namespace vst3 = arvexo::vst3;

arvexo::host::Module& bundle() {
  static auto m = arvexo::host::Module::Load(ARVEXO_TEST_BUNDLE_PATH);
  return *m;
}

// An instance of the pass-through class taken to processing.
struct Running {
  std::unique_ptr<arvexo::host::Instance> inst;
  vst3::IAudioProcessor* ap = nullptr;

  explicit Running(int32_t maxBlock) {
    auto cid = arvexo::host::FindClass(bundle(), "Arvexo Test Pass");
    if (!cid) return;
    inst = std::make_unique<arvexo::host::Instance>(bundle(), *cid);
    auto* comp = inst->component();
    ap = inst->processor();
    comp->lpVtbl->initialize(comp, nullptr);
    vst3::ProcessSetup s{vst3::kRealtime, vst3::kSample32, maxBlock, 48000};
    ap->lpVtbl->setupProcessing(ap, &s);
    comp->lpVtbl->setActive(comp, 1);
    ap->lpVtbl->setProcessing(ap, 1);
  }
  ~Running() {
    if (!inst) return;
    ap->lpVtbl->setProcessing(ap, 0);
    inst->component()->lpVtbl->setActive(inst->component(), 0);
    inst->component()->lpVtbl->terminate(inst->component());
  }
};

void fill(ProcessBlock& b) {
  for (auto& bus : b.in.samples) {
    for (auto& ch : bus) {
      for (size_t i = 0; i < ch.size(); ++i) ch[i] = static_cast<float>(i % 97) / 97.0f;
    }
  }
}

void runProcess(benchmark::State& state, int changes, int notes, int32_t n) {
  Running run(4096);
  if (!run.ap) {
    state.SkipWithError("no pass-through test class");
    return;
  }
  ProcessBlock blk(n, {2}, {2});
  fill(blk);
  // Spread evenly, one parameter per change, so each change starts a chunk.
  for (int c = 0; c < changes; ++c) {
    blk.changes.AddPoint(static_cast<uint32_t>(c % 128),
                         static_cast<int32_t>((c + 1) * n / (changes + 1)), (c % 10) / 10.0);
  }
  for (int e = 0; e < notes; ++e) {
    blk.inputEvents.AddNoteOn(static_cast<int32_t>(e * n / notes), 0, static_cast<int16_t>(40 + e),
                              0.8f);
  }
  blk.outputEvents.events.reserve(static_cast<size_t>(notes) + 16);
  vst3::ProcessData* d = blk.Data();
  for (auto _ : state) {
    blk.outputEvents.events.clear();
    benchmark::DoNotOptimize(run.ap->lpVtbl->process(run.ap, d));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n * 2 * sizeof(float));
}

// The same two channels copied input to output.
void runMemcpy(benchmark::State& state, int32_t n) {
  ProcessBlock blk(n, {2}, {2});
  fill(blk);
  for (auto _ : state) {
    for (size_t c = 0; c < 2; ++c)
      std::memcpy(blk.out.Channel(0, c), blk.in.Channel(0, c), n * sizeof(float));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n * 2 * sizeof(float));
}

void BM_Process(benchmark::State& state) {
  runProcess(state, 0, 0, static_cast<int32_t>(state.range(0)));
}
void BM_Memcpy(benchmark::State& state) { runMemcpy(state, static_cast<int32_t>(state.range(0))); }
void BM_ProcessChanges(benchmark::State& state) {
  runProcess(state, static_cast<int>(state.range(1)), 0, static_cast<int32_t>(state.range(0)));
}
void BM_ProcessNotes(benchmark::State& state) {
  runProcess(state, 0, static_cast<int>(state.range(1)), static_cast<int32_t>(state.range(0)));
}

BENCHMARK(BM_Process)->Arg(64)->Arg(256)->Arg(1024)->Arg(4096);
BENCHMARK(BM_Memcpy)->Arg(64)->Arg(256)->Arg(1024)->Arg(4096);
BENCHMARK(BM_ProcessChanges)->Args({1024, 16})->Args({1024, 128});
BENCHMARK(BM_ProcessNotes)->Args({256, 32});

}  // namespace

BENCHMARK_MAIN();
