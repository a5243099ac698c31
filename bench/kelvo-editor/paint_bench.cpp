// The editor's painting: the 245x269 picture, the same scaled into a frame twice as
// large, and a whole frame as the window shows it (paint, scale, convert to the X
// server's 32-bit layout), each beside a memcpy of the frame's bytes. A frame at scale 2
// has to fit well inside one 16 ms timer tick.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "arvexo/ui/editorkit/editorkit.h"
#include "arvexo/ui/native/pixfmt/pixfmt.h"
#include "editor/artwork.h"
#include "editor/editor.h"

namespace {

using arvexo::editorkit::Frame;
using arvexo::kelvo::SwivetEditor;
using arvexo::pixfmt::RGBA;

const arvexo::pixfmt::Visual kFast{24, 32, 32, false, 0xFF0000, 0xFF00, 0xFF};

// Angles 0 (untouched copy), 45 (the largest turned rectangle) and 90.
int positionOf(int64_t angle) { return angle == 0 ? 0 : static_cast<int>(angle) + 1; }

void BM_PaintKelvo(benchmark::State& state) {
  RGBA img = RGBA::New(245, 269);
  int position = positionOf(state.range(0));
  bool translucent = state.range(1) != 0;
  arvexo::kelvo::paintKelvo(img, position, translucent);  // decodes the artwork once
  for (auto _ : state) {
    arvexo::kelvo::paintKelvo(img, position, translucent);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(img.Pix.size()));
}
BENCHMARK(BM_PaintKelvo)->ArgsProduct({{0, 45, 90}, {0, 1}})->ArgNames({"angle", "translucent"});

// Paint through the editor into a frame of `scale` times the logical size.
void BM_Paint(benchmark::State& state) {
  int scale = static_cast<int>(state.range(0));
  std::atomic<bool> edited{true};
  SwivetEditor ed(edited, {});
  Frame f;
  f.RGBA = RGBA::New(245 * scale, 269 * scale);
  ed.Paint(f);
  for (auto _ : state) {
    ed.Paint(f);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.RGBA.Pix.size()));
}
BENCHMARK(BM_Paint)->Arg(1)->Arg(2)->ArgName("scale");

// Everything between a dirty view and the bytes sent to the X server.
void BM_WholeFrame(benchmark::State& state) {
  int scale = static_cast<int>(state.range(0));
  std::atomic<bool> edited{true};
  SwivetEditor ed(edited, {});
  Frame f;
  int w = 245 * scale, h = 269 * scale;
  f.RGBA = RGBA::New(w, h);
  std::vector<uint8_t> wire(static_cast<size_t>(kFast.Stride(w)) * h);
  ed.Paint(f);
  for (auto _ : state) {
    ed.Paint(f);
    benchmark::DoNotOptimize(kFast.Convert(wire, f.RGBA, w, h, 0, h));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.RGBA.Pix.size()));
}
BENCHMARK(BM_WholeFrame)->Arg(1)->Arg(2)->ArgName("scale")->Unit(benchmark::kMicrosecond);

// The floor: copying the frame's bytes once.
void BM_Memcpy(benchmark::State& state) {
  int scale = static_cast<int>(state.range(0));
  std::vector<uint8_t> src(static_cast<size_t>(245 * scale) * 269 * scale * 4, 7), dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size()));
}
BENCHMARK(BM_Memcpy)->Arg(1)->Arg(2)->ArgName("scale");

}  // namespace

BENCHMARK_MAIN();
