// Heap use of the rotator through the ABI: nothing is allocated by process() (with
// automation), and an instance's heap after set-up is what its buffers need. This binary
// replaces the global allocation functions, which the dlopen'ed bundle uses too.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "instance.h"
#include "module.h"
#include "process_data.h"

namespace {
std::atomic<bool> gCounting{false};
std::atomic<int64_t> gAllocations{0};
std::atomic<int64_t> gLiveBytes{0};

void* countedAlloc(size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (!p) throw std::bad_alloc();
  if (gCounting.load(std::memory_order_relaxed))
    gAllocations.fetch_add(1, std::memory_order_relaxed);
  gLiveBytes.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  return p;
}
void countedFree(void* p) {
  if (!p) return;
  gLiveBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
}  // namespace

void* operator new(size_t n) { return countedAlloc(n); }
void* operator new[](size_t n) { return countedAlloc(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return countedAlloc(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  try {
    return countedAlloc(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, size_t) noexcept { countedFree(p); }
void operator delete[](void* p, size_t) noexcept { countedFree(p); }

namespace arvexo::itest {
namespace {

host::Module& Kelvo() {
  static auto m = host::Module::Load(ARVEXO_KELVO_BUNDLE_PATH);
  return *m;
}

struct started {
  explicit started(int32_t block) {
    auto cid = host::FindClass(Kelvo(), "Kelvo Swivet");
    before = gLiveBytes.load();
    inst = std::make_unique<host::Instance>(Kelvo(), *cid);
    auto* c = inst->component();
    auto* p = inst->processor();
    c->lpVtbl->initialize(c, nullptr);
    vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, block, 48000};
    EXPECT_EQ(p->lpVtbl->setupProcessing(p, &setup), vst3::kResultOk);
    EXPECT_EQ(c->lpVtbl->setActive(c, 1), vst3::kResultOk);
    EXPECT_EQ(p->lpVtbl->setProcessing(p, 1), vst3::kResultOk);
    heap = gLiveBytes.load() - before;
  }
  std::unique_ptr<host::Instance> inst;
  int64_t before = 0, heap = 0;
};

TEST(KelvoHeap, ProcessWithAutomationAllocatesNothing) {
  started s(512);
  host::ProcessBlock b(512, {2}, {2});
  b.in.Fill(0.25f);
  auto* p = s.inst->processor();
  // Warm-up call outside the count: the host's own objects settle.
  ASSERT_EQ(b.Process(p), vst3::kResultOk);
  int64_t calls = 0;
  for (int i = 0; i < 1000; ++i) {
    b.NextBlock();
    for (int k = 0; k < 8; ++k) b.changes.AddPoint(0, k * 64 + (i % 7), (i * 8 + k) % 360 / 360.0);
    vst3::ProcessData* d = b.Data();
    gCounting.store(true);
    vst3::tresult r = p->lpVtbl->process(p, d);
    gCounting.store(false);
    ASSERT_EQ(r, vst3::kResultOk);
    ++calls;
  }
  EXPECT_EQ(gAllocations.load(), 0) << "allocations during " << calls << " process calls";
}

TEST(KelvoHeap, InstanceHeapAfterSetUp) {
  for (int32_t block : {512, 8192}) {
    started s(block);
    // Each process context holds two float buffers and a change list of one 24-byte entry
    // per sample of its block size (32 bytes per sample); the context made at creation
    // (8192 samples) stays alive until the next set-up. Allow those and 64 KiB besides.
    const int64_t perSample = 2 * sizeof(float) + 24;
    const int64_t buffers = perSample * (block + 8192);
    RecordProperty("heap_bytes_block_" + std::to_string(block), std::to_string(s.heap));
    std::printf("instance heap after set-up at %d samples per block: %lld bytes\n", block,
                static_cast<long long>(s.heap));
    EXPECT_LT(s.heap, buffers + 64 * 1024) << "block " << block;
  }
}

}  // namespace
}  // namespace arvexo::itest
