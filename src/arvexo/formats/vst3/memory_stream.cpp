/*
 * Implements an IBStream over one growable heap buffer, as free functions behind a function table.
 * The table entries cast the interface pointer back to the record; release and write pass on to
 * the public overloads, so framework code and callers of the table run the same logic. Reading,
 * writing and seeking share a single position, and here only a write changes size or capacity.
 * Seeking past the end allocates nothing: a read there returns zero bytes, and the next non-empty
 * write extends the stream up to that point.
 */
#include "arvexo/formats/vst3/memory_stream.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace arvexo::vst3 {
namespace {

MemoryStream* self(IBStream* s) { return reinterpret_cast<MemoryStream*>(s); }

// The capacity that holds `end` bytes, or -1 when the buffer may not grow that far.
int64_t GrownCapacity(int64_t current, int64_t end) {
  // A first write of 200 bytes takes the capacity from 64 to 128 to 256. Testing the limit before
  // each doubling also keeps cap from overflowing.
  int64_t cap = current > 0 ? current : kMemoryStreamInitialCapacity;
  while (cap < end) {
    if (cap > kMemoryStreamDoublingLimit) return -1;
    cap *= 2;
  }
  return cap;
}

tresult MemoryStreamQueryInterface(IBStream* s, const char* iid, void** obj) noexcept {
  if (!s || !obj || !iid) return kInvalidArgument;
  if (iidEquals(iid, IID_IBStream) || iidEquals(iid, IID_FUnknown)) {
    // The pointer handed out carries its own reference, which the caller has to release.
    ++self(s)->refCount;
    *obj = s;
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

uint32 MemoryStreamAddRef(IBStream* s) noexcept {
  if (!s) return 0;
  return ++self(s)->refCount;
}

uint32 ms_release(IBStream* s) noexcept { return MemoryStreamRelease(self(s)); }

tresult MemoryStreamRead(IBStream* s, void* buffer, int32 numBytes, int32* numBytesRead) noexcept {
  if (!s || numBytes < 0 || (!buffer && numBytes != 0)) return kInvalidArgument;
  MemoryStream* m = self(s);
  // With size 10 and position 8, a request for 4 bytes returns 2. A position beyond the end makes
  // the difference negative; clamping it to 0 turns that into a successful empty read.
  int64_t avail = m->size - m->pos;
  if (avail < 0) avail = 0;
  const int64_t n = numBytes < avail ? numBytes : avail;
  if (n > 0) {
    std::memcpy(buffer, m->data + m->pos, static_cast<size_t>(n));
    m->pos += n;
  }
  if (numBytesRead) *numBytesRead = static_cast<int32>(n);
  return kResultOk;
}

tresult MemoryStreamWrite(IBStream* s, void* buffer, int32 numBytes,
                          int32* numBytesWritten) noexcept {
  return MemoryStreamWrite(self(s), buffer, numBytes, numBytesWritten);
}

tresult MemoryStreamSeek(IBStream* s, int64 pos, int32 mode, int64* result) noexcept {
  if (!s) return kInvalidArgument;
  MemoryStream* m = self(s);
  // The flag blocks only seek and tell; reads and writes still advance the position.
  if (!m->seekable) return kNotImplemented;
  int64_t next = 0;
  switch (mode) {
    case kIBSeekSet:
      next = pos;
      break;
    case kIBSeekCur:
      if (__builtin_add_overflow(m->pos, pos, &next)) return kInvalidArgument;
      break;
    case kIBSeekEnd:
      if (__builtin_add_overflow(m->size, pos, &next)) return kInvalidArgument;
      break;
    default:
      return kInvalidArgument;
  }
  if (next < 0) return kInvalidArgument;
  m->pos = next;
  if (result) *result = next;
  return kResultOk;
}

tresult MemoryStreamTell(IBStream* s, int64* pos) noexcept {
  if (!s || !pos) return kInvalidArgument;
  MemoryStream* m = self(s);
  if (!m->seekable) return kNotImplemented;
  *pos = m->pos;
  return kResultOk;
}

}  // namespace

const IBStreamVtbl memoryStreamVtbl = {
    .queryInterface = MemoryStreamQueryInterface,
    .addRef = MemoryStreamAddRef,
    .release = ms_release,
    .read = MemoryStreamRead,
    .write = MemoryStreamWrite,
    .seek = MemoryStreamSeek,
    .tell = MemoryStreamTell,
};

MemoryStream* NewMemoryStream(bool seekable) noexcept {
  // Zeroed memory is the valid empty state: with data null and capacity 0, the first write's
  // realloc acts as malloc.
  auto* m = static_cast<MemoryStream*>(std::calloc(1, sizeof(MemoryStream)));
  if (!m) return nullptr;
  m->lpVtbl = &memoryStreamVtbl;
  m->refCount = 1;
  m->seekable = seekable ? 1 : 0;
  return m;
}

uint32_t MemoryStreamRelease(MemoryStream* m) noexcept {
  if (!m) return 0;
  if (--m->refCount != 0) return m->refCount;
  std::free(m->data);
  std::free(m);
  return 0;
}

tresult MemoryStreamWrite(MemoryStream* m, const void* buffer, int32_t numBytes,
                          int32_t* numBytesWritten) noexcept {
  if (!m || numBytes < 0 || (!buffer && numBytes != 0)) return kInvalidArgument;
  // Leaving before the position is used means an empty write past the end does not extend the
  // stream.
  if (numBytes == 0) {
    if (numBytesWritten) *numBytesWritten = 0;
    return kResultOk;
  }
  int64_t end = 0;
  if (__builtin_add_overflow(m->pos, int64_t{numBytes}, &end)) return kOutOfMemory;
  if (end > m->capacity) {
    const int64_t cap = GrownCapacity(m->capacity, end);
    if (cap < 0) return kOutOfMemory;
    auto* grown = static_cast<uint8_t*>(std::realloc(m->data, static_cast<size_t>(cap)));
    if (!grown) return kOutOfMemory;  // the old buffer is still the stream's
    // A gap left by seeking beyond the end reads back as zeros.
    std::memset(grown + m->size, 0, static_cast<size_t>(cap - m->size));
    m->data = grown;
    m->capacity = cap;
  }
  std::memcpy(m->data + m->pos, buffer, static_cast<size_t>(numBytes));
  m->pos = end;
  // Overwriting inside the data keeps the size: 4 bytes at position 2 of a 10-byte stream end at
  // 6, and size stays 10.
  if (m->size < end) m->size = end;
  if (numBytesWritten) *numBytesWritten = numBytes;
  return kResultOk;
}

}  // namespace arvexo::vst3
