// An in-memory IBStream: a growable byte buffer on the heap with a position that may
// lie beyond its end. Not thread-safe; one thread at a time uses a stream.
#pragma once

#include <cstdint>

#include "arvexo/formats/vst3/abi/stream.h"

namespace arvexo::vst3 {

// Before each doubling a capacity above this fails the write, so the largest buffer is
// twice this size (2^41 bytes).
inline constexpr int64_t kMemoryStreamDoublingLimit = int64_t{1} << 40;
inline constexpr int64_t kMemoryStreamInitialCapacity = 64;

struct MemoryStream {
  const IBStreamVtbl* lpVtbl;  // first member: the stream's address is its IBStream
  uint8_t* data;               // malloc'ed, grown with realloc, freed with the stream
  int64_t size;                // valid bytes
  int64_t capacity;            // allocated bytes; bytes from size to capacity are zero
  int64_t pos;                 // current position, may lie beyond size
  uint32_t refCount;           // not atomic
  int32_t seekable;            // non-zero: seek and tell are allowed
};

extern const IBStreamVtbl memoryStreamVtbl;

// A new empty stream with one reference, or null when memory is short.
MemoryStream* NewMemoryStream(bool seekable) noexcept;
// As IBStream::release: the new count; the last release frees the buffer and the stream.
uint32_t MemoryStreamRelease(MemoryStream* s) noexcept;
// As IBStream::write.
tresult MemoryStreamWrite(MemoryStream* s, const void* buffer, int32_t numBytes,
                          int32_t* numBytesWritten) noexcept;

inline IBStream* AsIBStream(MemoryStream* s) { return reinterpret_cast<IBStream*>(s); }

}  // namespace arvexo::vst3
