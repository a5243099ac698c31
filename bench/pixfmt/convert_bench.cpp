// Frame conversion for the editor's window: the 32-bit fast path against the general
// path, at the editor's size and scaled up twice.
#include <benchmark/benchmark.h>

#include <vector>

#include "arvexo/ui/native/pixfmt/pixfmt.h"

namespace {

using arvexo::pixfmt::RGBA;
using arvexo::pixfmt::Visual;

const Visual kVisuals[] = {
    {24, 32, 32, false, 0xFF0000, 0xFF00, 0xFF},  // fast path
    {24, 32, 32, true, 0xFF0000, 0xFF00, 0xFF},
    {16, 16, 32, false, 0xF800, 0x07E0, 0x001F},
    {24, 24, 32, false, 0xFF0000, 0xFF00, 0xFF},
};

void BM_Convert(benchmark::State& state) {
  const Visual& v = kVisuals[state.range(0)];
  int scale = static_cast<int>(state.range(1));
  RGBA src = RGBA::New(245, 269);
  for (size_t i = 0; i < src.Pix.size(); ++i) src.Pix[i] = static_cast<uint8_t>(i * 31);
  int w = 245 * scale, h = 269 * scale;
  std::vector<uint8_t> dst(static_cast<size_t>(v.Stride(w)) * h);
  for (auto _ : state) {
    benchmark::DoNotOptimize(v.Convert(dst, src, w, h, 0, h));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(BM_Convert)->ArgsProduct({{0, 1, 2, 3}, {1, 2}});

}  // namespace

BENCHMARK_MAIN();
