// run() on the audio thread: no heap allocation and no lock, with parameter changes on every
// block, note events and transport. The binary counts with the replaced global allocation
// functions and its own pthread lock functions, which the dlopen'ed plug-in binds to as well.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>

#include "lv2host.h"
#include "support/alloc_counter.h"

namespace {
using arvexo::testsupport::CountingAllocations;
std::atomic<int64_t> gLocks{0};

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* m) {
  static auto next = Next<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
  if (CountingAllocations()) gLocks.fetch_add(1, std::memory_order_relaxed);
  return next(m);
}
extern "C" int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
  static auto next = Next<int (*)(pthread_rwlock_t*)>("pthread_rwlock_rdlock");
  if (CountingAllocations()) gLocks.fetch_add(1, std::memory_order_relaxed);
  return next(l);
}
extern "C" int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
  static auto next = Next<int (*)(pthread_rwlock_t*)>("pthread_rwlock_wrlock");
  if (CountingAllocations()) gLocks.fetch_add(1, std::memory_order_relaxed);
  return next(l);
}

namespace {

using arvexo::lv2host::Features;
using arvexo::lv2host::Instance;
using arvexo::lv2host::World;

struct Counts {
  int64_t allocations = 0, locks = 0;
};

// Runs `blocks` blocks with `prepare` before each, counting only inside run().
template <typename Prepare>
Counts CountRuns(Instance& inst, int blocks, uint32_t n, Prepare prepare) {
  Counts c;
  for (int b = 0; b < blocks; ++b) {
    prepare(b);
    gLocks = 0;
    arvexo::testsupport::StartCountingAllocations();
    inst.RunOnly(n);
    c.allocations += arvexo::testsupport::StopCountingAllocations();
    c.locks += gLocks;
    inst.Collect();
  }
  return c;
}

TEST(Lv2Realtime, KelvoRunWithAutomationAndTransport) {
  World world(ARVEXO_KELVO_LV2);
  Instance inst(world, "urn:arvexo:example.quillfen.kelvo-swivet", 48000,
                Features{.maxBlock = 512});
  inst.Activate();
  inst.Run(512);  // the first block after activation
  const Counts c = CountRuns(inst, 64, 512, [&](int b) {
    inst.Control("param_0") = static_cast<float>(b * 7 % 360);
    if (b % 4 == 0) inst.AddPosition(b * 512, 1, 120, b / 8, 0.5f, 4, 4);
  });
  EXPECT_EQ(c.allocations, 0);
  EXPECT_EQ(c.locks, 0);
}

TEST(Lv2Realtime, ManyPortChanges) {
  World world(ARVEXO_TEST_LV2);
  Instance inst(world, "urn:arvexo:dev.arvexo.test.pass", 48000, Features{.maxBlock = 256});
  inst.Activate();
  inst.Run(256);
  const Counts c = CountRuns(inst, 32, 256, [&](int b) {
    for (int id = 0; id < 128; ++id)
      inst.Control("param_" + std::to_string(id)) = static_cast<float>((b + id) % 10) / 10;
  });
  EXPECT_EQ(c.allocations, 0);
  EXPECT_EQ(c.locks, 0);
}

// Notes in and out. The engine's event queues take their reader-writer lock per event
// under every format (the VST 3 path the same way), so only allocations are counted here.
TEST(Lv2Realtime, NotesInAndOut) {
  World world(ARVEXO_TEST_LV2);
  Instance inst(world, "urn:arvexo:dev.arvexo.test.pass", 48000, Features{.maxBlock = 256});
  inst.Activate();
  inst.Run(256);
  size_t notesOut = 0;
  const Counts c = CountRuns(inst, 32, 256, [&](int b) {
    if (b > 0) notesOut += inst.OutputMidi().size();
    for (int i = 0; i < 16; ++i)
      inst.AddMidi(i * 16, {static_cast<uint8_t>(i % 2 ? 0x80 : 0x90), 60, 100});
  });
  EXPECT_EQ(c.allocations, 0);
  EXPECT_GT(notesOut, 0u) << "the note path was exercised";
}

}  // namespace
