// Real-time accounting for the validator: heap and lock calls made on a thread while it is
// inside a plug-in's process call. The counters live here; the functions that feed them
// (interposed malloc/free, operator new/delete and the pthread locks) are in
// interposer.cpp, which only the arvexo-host executable links. In any other program the
// counters stay at zero and Counting() says so.
#pragma once

#include <atomic>
#include <cstdint>

namespace arvexo::host::rt {

struct Counts {
  uint64_t allocations = 0;  // malloc, calloc, realloc, aligned forms, operator new
  uint64_t frees = 0;        // free of a non-null pointer, operator delete
  uint64_t locks = 0;        // pthread mutex and rwlock acquisitions
  uint64_t contended = 0;    // of those, the ones that had to wait for another thread
};

// True while the calling thread is inside process() (set by AudioScope).
extern constinit thread_local bool tInProcess;

extern std::atomic<uint64_t> gAllocations, gFrees, gLocks, gContended;
// The code addresses that made the first counted allocation and lock (0: none yet).
extern std::atomic<uintptr_t> gFirstAllocationCaller, gFirstLockCaller;
// Set by the interposer when it is linked in: heap calls, lock calls.
extern std::atomic<bool> gCountsAllocations, gCountsLocks;

inline bool CountsAllocations() { return gCountsAllocations.load(); }
inline bool CountsLocks() { return gCountsLocks.load(); }

Counts Read();
void Reset();

// Marks the calling thread as inside process() for its lifetime.
class AudioScope {
 public:
  AudioScope() { tInProcess = true; }
  ~AudioScope() { tInProcess = false; }
  AudioScope(const AudioScope&) = delete;
  AudioScope& operator=(const AudioScope&) = delete;
};

}  // namespace arvexo::host::rt
