/*
 * Routes the global operator new and delete through malloc and free, keeping process-wide atomic
 * counters on the way. The new forms meet in TryAllocate and the delete forms in Free, which takes
 * a block's bytes off again. The start and stop calls gate just gCounted; the total and live bytes
 * run on regardless.
 */
#include "support/alloc_counter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace arvexo::testsupport {
namespace {

std::atomic<bool> gCounting{false};
std::atomic<int64_t> gCounted{0};
std::atomic<int64_t> gTotal{0};
std::atomic<int64_t> gLiveBytes{0};

void* TryAllocate(std::size_t n) noexcept {
  // malloc(0) may return null, which would pass for a failure here, so 0 bytes becomes 1.
  void* p = std::malloc(n == 0 ? 1 : n);
  if (!p) return nullptr;
  gTotal.fetch_add(1, std::memory_order_relaxed);
  if (gCounting.load(std::memory_order_relaxed)) gCounted.fetch_add(1, std::memory_order_relaxed);
  // Adds the usable size, not n: if 20 bytes requested give 24 usable, Free later subtracts the
  // same 24.
  gLiveBytes.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  return p;
}

void* Allocate(std::size_t n) {
  if (void* p = TryAllocate(n)) return p;
  throw std::bad_alloc();
}

void Free(void* p) noexcept {
  if (!p) return;
  // The size must be read while the block is still allocated, so before free.
  gLiveBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

void StartCountingAllocations() noexcept {
  // Zeroed before the flag goes up, or the reset could wipe allocations already counted.
  gCounted.store(0);
  gCounting.store(true);
}

int64_t StopCountingAllocations() noexcept {
  gCounting.store(false);
  return gCounted.load();
}

bool CountingAllocations() noexcept { return gCounting.load(std::memory_order_relaxed); }
int64_t TotalAllocations() noexcept { return gTotal.load(); }
int64_t LiveHeapBytes() noexcept { return gLiveBytes.load(); }

}  // namespace arvexo::testsupport

namespace ts = arvexo::testsupport;

// Out of line and exported: every caller in this binary and in the libraries it loads reaches
// these, never an inlined malloc paired with another free.
#define ARVEXO_REPLACEMENT [[gnu::visibility("default"), gnu::noinline]]
ARVEXO_REPLACEMENT void* operator new(std::size_t n) { return ts::Allocate(n); }
ARVEXO_REPLACEMENT void* operator new[](std::size_t n) { return ts::Allocate(n); }
ARVEXO_REPLACEMENT void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return ts::TryAllocate(n);
}
ARVEXO_REPLACEMENT void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return ts::TryAllocate(n);
}
ARVEXO_REPLACEMENT void operator delete(void* p) noexcept { ts::Free(p); }
ARVEXO_REPLACEMENT void operator delete[](void* p) noexcept { ts::Free(p); }
// The size argument is ignored, as Free asks malloc for it.
ARVEXO_REPLACEMENT void operator delete(void* p, std::size_t) noexcept { ts::Free(p); }
ARVEXO_REPLACEMENT void operator delete[](void* p, std::size_t) noexcept { ts::Free(p); }
