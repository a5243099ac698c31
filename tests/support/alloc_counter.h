// Replacement global allocation functions for a test binary that links arvexo_alloc_counter.
// They count the allocations made while counting is on and keep the heap bytes alive. The
// functions have default visibility: a binary linked with ENABLE_EXPORTS makes a plug-in
// library it loads bind to them too, so the plug-in's allocations are seen as well.
#pragma once

#include <cstdint>

namespace arvexo::testsupport {

// Counting on, from a count of zero.
void StartCountingAllocations() noexcept;
// Counting off; the allocations made since StartCountingAllocations, on any thread.
int64_t StopCountingAllocations() noexcept;
// Whether counting is on (for the binary's other counters, such as lock counts).
bool CountingAllocations() noexcept;
// Every allocation since the process started, counted or not.
int64_t TotalAllocations() noexcept;
// The usable bytes of the blocks operator new handed out and delete has not taken back.
int64_t LiveHeapBytes() noexcept;

}  // namespace arvexo::testsupport
