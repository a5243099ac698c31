/*
 * Holds the per-thread marker and the shared tallies; Read loads them one by one, so its result is
 * no single snapshot while counting goes on.
 */
#include "rt.h"

namespace arvexo::host::rt {

constinit thread_local bool tInProcess = false;

// Constant-initialised: the interposer may count before any constructor has run.
constinit std::atomic<uint64_t> gAllocations{0}, gFrees{0}, gLocks{0}, gContended{0};
constinit std::atomic<uintptr_t> gFirstAllocationCaller{0}, gFirstLockCaller{0};
constinit std::atomic<bool> gCountsAllocations{false}, gCountsLocks{false};

Counts Read() { return {gAllocations.load(), gFrees.load(), gLocks.load(), gContended.load()}; }

// Leaves gCountsAllocations and gCountsLocks alone.
void Reset() {
  gAllocations = 0;
  gFrees = 0;
  gLocks = 0;
  gContended = 0;
  gFirstAllocationCaller = 0;
  gFirstLockCaller = 0;
}

}  // namespace arvexo::host::rt
