// Heap use of the rotator through the ABI: nothing is allocated by process() (with
// automation), and an instance's heap after set-up is what its buffers need. The binary
// counts with the replaced global allocation functions, which the dlopen'ed bundle uses too.
#include <gtest/gtest.h>

#include "instance.h"
#include "module.h"
#include "process_data.h"
#include "support/alloc_counter.h"

namespace arvexo::itest {
namespace {

host::Module& Kelvo() {
  static auto m = host::Module::Load(ARVEXO_KELVO_BUNDLE_PATH);
  return *m;
}

struct started {
  explicit started(int32_t block) {
    auto cid = host::FindClass(Kelvo(), "Kelvo Swivet");
    before = testsupport::LiveHeapBytes();
    inst = std::make_unique<host::Instance>(Kelvo(), *cid);
    auto* c = inst->component();
    auto* p = inst->processor();
    c->lpVtbl->initialize(c, nullptr);
    vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, block, 48000};
    EXPECT_EQ(p->lpVtbl->setupProcessing(p, &setup), vst3::kResultOk);
    EXPECT_EQ(c->lpVtbl->setActive(c, 1), vst3::kResultOk);
    EXPECT_EQ(p->lpVtbl->setProcessing(p, 1), vst3::kResultOk);
    heap = testsupport::LiveHeapBytes() - before;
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
  int64_t calls = 0, allocations = 0;
  for (int i = 0; i < 1000; ++i) {
    b.NextBlock();
    for (int k = 0; k < 8; ++k) b.changes.AddPoint(0, k * 64 + (i % 7), (i * 8 + k) % 360 / 360.0);
    vst3::ProcessData* d = b.Data();
    testsupport::StartCountingAllocations();
    vst3::tresult r = p->lpVtbl->process(p, d);
    allocations += testsupport::StopCountingAllocations();
    ASSERT_EQ(r, vst3::kResultOk);
    ++calls;
  }
  EXPECT_EQ(allocations, 0) << "allocations during " << calls << " process calls";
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
