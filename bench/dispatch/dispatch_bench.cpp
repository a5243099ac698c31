// A host call through the ABI (table, start-up wait, handle lookup, fault containment)
// against calling the component operation directly, on the same kind of stereo processor.
#include <benchmark/benchmark.h>

#include "arvexo/engine/instance.h"
#include "arvexo/framework/plugin/base_processor.h"
#include "instance.h"
#include "module.h"

namespace {

class PlainProcessor final : public arvexo::framework::BaseProcessor {
 public:
  void ProcessAudio(arvexo::process::Context&) override {}
};

void BM_GetBusCountThroughABI(benchmark::State& state) {
  static auto module = arvexo::host::Module::Load(ARVEXO_TEST_BUNDLE_PATH);
  auto cid = arvexo::host::FindClass(*module, "Arvexo Test Plain");
  if (!cid) {
    state.SkipWithError("no plain test class");
    return;
  }
  arvexo::host::Instance inst(*module, *cid);
  auto* comp = inst.component();
  comp->lpVtbl->initialize(comp, nullptr);
  for (auto _ : state) {
    benchmark::DoNotOptimize(comp->lpVtbl->getBusCount(comp, 0, 1));
  }
  comp->lpVtbl->terminate(comp);
}
BENCHMARK(BM_GetBusCountThroughABI);

void BM_GetBusCountDirect(benchmark::State& state) {
  auto c = arvexo::engine::NewInstance(std::make_unique<PlainProcessor>());
  (void)c->Initialize(nullptr);
  auto* volatile cp = c.get();  // keep the call from being folded away
  for (auto _ : state) {
    benchmark::DoNotOptimize(cp->GetBusCount(0, 1));
  }
}
BENCHMARK(BM_GetBusCountDirect);

}  // namespace

BENCHMARK_MAIN();
