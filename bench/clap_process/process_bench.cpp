// Kelvo-Swivet's whole process() call through CLAP against the same call through VST 3,
// on the same noise, without and with 16 angle changes per block. BM_ClapOverVst3 times
// both formats in alternating batches within one run and reports the ratio as a counter
// ("clap/vst3": below 1 means CLAP is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

// Our CLAP host side.
#include "host.h"
#include "library.h"
#include "plugin.h"
// The VST 3 host library.
#include "instance.h"
#include "module.h"
#include "process_data.h"

namespace {

using namespace arvexo;

constexpr char kKelvoID[] = "example.quillfen.kelvo-swivet";

void FillNoise(std::vector<float>& v, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1, 1);
  for (auto& x : v) x = d(rng);
}

// One running instance per format, processing blocks of n samples with `changes` angle
// changes spread over each block.
class Vst3Kelvo {
 public:
  Vst3Kelvo(int32_t n, int changes) : block_(n, {2}, {2}) {
    static auto* module = host::Module::Load(ARVEXO_KELVO_BUNDLE_PATH).release();
    auto cid = host::FindClass(*module, "Kelvo Swivet");
    inst_ = std::make_unique<host::Instance>(*module, *cid);
    comp_ = inst_->component();
    proc_ = inst_->processor();
    comp_->lpVtbl->initialize(comp_, nullptr);
    vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, n, 48000};
    proc_->lpVtbl->setupProcessing(proc_, &setup);
    comp_->lpVtbl->setActive(comp_, 1);
    proc_->lpVtbl->setProcessing(proc_, 1);
    for (size_t ch = 0; ch < 2; ++ch)
      FillNoise(block_.in.Samples(0, ch), 3 + static_cast<uint32_t>(ch));
    for (int i = 0; i < changes; ++i) block_.changes.AddPoint(0, i * n / changes, (i + 1) / 32.0);
    data_ = block_.Data();
  }
  ~Vst3Kelvo() {
    proc_->lpVtbl->setProcessing(proc_, 0);
    comp_->lpVtbl->setActive(comp_, 0);
    comp_->lpVtbl->terminate(comp_);
  }
  void Process() { benchmark::DoNotOptimize(proc_->lpVtbl->process(proc_, data_)); }

 private:
  host::ProcessBlock block_;
  std::unique_ptr<host::Instance> inst_;
  vst3::IComponent* comp_ = nullptr;
  vst3::IAudioProcessor* proc_ = nullptr;
  vst3::ProcessData* data_ = nullptr;
};

class ClapKelvo {
 public:
  ClapKelvo(uint32_t n, int changes) : plugin_(Library(), host_, kKelvoID), call_(n, {2}, {2}) {
    plugin_.Init();
    plugin_.Activate(48000, 1, n);
    plugin_.StartProcessing();
    for (size_t ch = 0; ch < 2; ++ch)
      FillNoise(call_.in.samples[0][ch], 3 + static_cast<uint32_t>(ch));
    // The same plain angles the VST 3 side's normalised points stand for.
    for (int i = 0; i < changes; ++i) {
      call_.inEvents.ParamValue(static_cast<uint32_t>(i * static_cast<int>(n) / changes), 0,
                                (i + 1) / 32.0 * 360);
    }
    record_ = call_.Record(n);
  }
  void Process() { benchmark::DoNotOptimize(plugin_.get()->process(plugin_.get(), record_)); }

 private:
  static claphost::Library& Library() {
    static auto* lib = claphost::Library::Load(ARVEXO_KELVO_CLAP_PATH).release();
    return *lib;
  }
  claphost::Host host_;
  claphost::Plugin plugin_;
  claphost::ProcessCall call_;
  const clap::clap_process* record_ = nullptr;
};

void ReportSamples(benchmark::State& state, int64_t n) {
  state.counters["samples/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * n), benchmark::Counter::kIsRate);
}

template <typename Kelvo>
void BM_Process(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  Kelvo k(n, static_cast<int>(state.range(1)));
  for (auto _ : state) {
    k.Process();
    benchmark::ClobberMemory();
  }
  ReportSamples(state, n);
}

// Alternating batches of both formats, so machine load falls on both alike. The time
// reported is CLAP's per batch of kBatch calls; the counters give both per call and their
// ratio.
void BM_ClapOverVst3(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  const int changes = static_cast<int>(state.range(1));
  ClapKelvo c(static_cast<uint32_t>(n), changes);
  Vst3Kelvo v(n, changes);
  constexpr int kBatch = 32;
  using clock = std::chrono::steady_clock;
  double clapSeconds = 0, vst3Seconds = 0;
  bool clapFirst = false;
  for (auto _ : state) {
    // Which format goes first alternates too, so neither always finds the caches warm.
    clapFirst = !clapFirst;
    auto t0 = clock::now();
    for (int i = 0; i < kBatch; ++i) clapFirst ? c.Process() : v.Process();
    auto t1 = clock::now();
    for (int i = 0; i < kBatch; ++i) clapFirst ? v.Process() : c.Process();
    auto t2 = clock::now();
    benchmark::ClobberMemory();
    const double first = std::chrono::duration<double>(t1 - t0).count();
    const double second = std::chrono::duration<double>(t2 - t1).count();
    const double clapBatch = clapFirst ? first : second;
    vst3Seconds += clapFirst ? second : first;
    clapSeconds += clapBatch;
    state.SetIterationTime(clapBatch);
  }
  const double calls = static_cast<double>(state.iterations()) * kBatch;
  state.counters["clap_ns"] = clapSeconds / calls * 1e9;
  state.counters["vst3_ns"] = vst3Seconds / calls * 1e9;
  state.counters["clap/vst3"] = vst3Seconds > 0 ? clapSeconds / vst3Seconds : 0;
}

// 256 and 1024 samples, without changes and with 16 per block.
void Cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"n", "changes"});
  for (int n : {256, 1024}) {
    for (int changes : {0, 16}) b->Args({n, changes});
  }
}
BENCHMARK(BM_Process<ClapKelvo>)->Name("BM_ProcessClap")->Apply(Cases);
BENCHMARK(BM_Process<Vst3Kelvo>)->Name("BM_ProcessVst3")->Apply(Cases);
BENCHMARK(BM_ClapOverVst3)->Apply(Cases)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
