// The in-memory IBStream driven by arbitrary operation sequences, checked against a plain
// model of the same stream (a byte vector, a position and a reference count).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "arvexo/formats/vst3/memory_stream.h"

namespace {

using namespace arvexo::vst3;

// Writes whose end lies between these bounds would need a real buffer of that size: they
// are not issued. Ends beyond the doubling limit fail without allocating and are issued.
constexpr int64_t kMaxRealEnd = int64_t{1} << 16;
// An end of exactly 2^41 is still skipped; the write case expects kOutOfMemory only from 2^41 + 1
// up.
constexpr int64_t kNoAllocEnd = int64_t{1} << 41;

struct input {
  const uint8_t* p;
  size_t n;
  template <typename T>
  T take() {
    // Zeroed first because a short tail fills only the leading bytes: with one byte 0x05 left, an
    // int16_t reads as 5 on a little-endian machine, and an exhausted input keeps yielding 0.
    T v{};
    size_t k = n < sizeof v ? n : sizeof v;
    std::memcpy(&v, p, k);
    p += k;
    n -= k;
    return v;
  }
  bool empty() const { return n == 0; }
};

// Aborts in every build, unlike assert, so the fuzzer records a mismatch with the model as a
// crash.
void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  input in{data, size};
  const bool seekable = in.take<uint8_t>() & 1;
  MemoryStream* s = NewMemoryStream(seekable);
  check(s != nullptr);
  IBStream* io = AsIBStream(s);
  const IBStreamVtbl* t = io->lpVtbl;

  std::vector<uint8_t> model;
  int64_t pos = 0;
  // Counts the reference that NewMemoryStream hands out.
  uint32_t refs = 1;
  std::vector<uint8_t> buf;

  while (!in.empty() && refs > 0) {
    const uint8_t op = in.take<uint8_t>();
    switch (op % 8) {
      case 0: {  // read
        int32_t n = in.take<int16_t>();
        // The 0xCC fill exposes bytes that read counts in `got` but never writes.
        buf.assign(n > 0 ? static_cast<size_t>(n) : 0, 0xCC);
        int32_t got = -1;
        tresult r = t->read(io, n > 0 ? buf.data() : nullptr, n, &got);
        // A signed 16-bit count makes negative lengths reachable; they must be refused with `got`
        // left alone.
        if (n < 0) {
          check(r == kInvalidArgument && got == -1);
          break;
        }
        check(r == kResultOk);
        // A seek can leave pos past the end, where nothing is available. With 10 bytes, pos 4 and
        // n 20, avail and want are 6 and pos becomes 10.
        int64_t avail =
            pos < static_cast<int64_t>(model.size()) ? static_cast<int64_t>(model.size()) - pos : 0;
        int64_t want = n < avail ? n : avail;
        check(got == want);
        // Testing want first avoids forming model.data() + pos when pos lies past the end.
        check(want == 0 ||
              std::memcmp(buf.data(), model.data() + pos, static_cast<size_t>(want)) == 0);
        pos += want;
        break;
      }
      case 1: {  // write
        int32_t n = in.take<uint8_t>();
        int64_t end = 0;
        bool overflow = __builtin_add_overflow(pos, int64_t{n}, &end);
        if (n > 0 && !overflow && end > kMaxRealEnd && end <= kNoAllocEnd) break;
        buf.resize(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) buf[static_cast<size_t>(i)] = in.take<uint8_t>();
        int32_t wrote = -1;
        tresult r = t->write(io, buf.data(), n, &wrote);
        // An empty write succeeds at any position but neither moves pos nor fills a gap, so the
        // model stays as it is.
        if (n == 0) {
          check(r == kResultOk && wrote == 0);
          break;
        }
        // A failed write leaves model and pos unchanged, which the comparison after the switch
        // confirms. A seek to INT64_MAX followed by a one-byte write gets here through overflow.
        if (overflow || end > kNoAllocEnd) {
          check(r == kOutOfMemory && wrote == -1);
          break;
        }
        check(r == kResultOk && wrote == n);
        // Grow before copying, since pos may be past the end: size 3, pos 10 and n 2 give size 12,
        // with bytes 3 to 9 zero.
        if (static_cast<int64_t>(model.size()) < end) model.resize(static_cast<size_t>(end), 0);
        std::memcpy(model.data() + pos, buf.data(), static_cast<size_t>(n));
        pos = end;
        break;
      }
      case 2: {  // seek
        int64_t offset = in.take<int64_t>();
        int32_t mode = in.take<uint8_t>() % 4;
        // No successful seek can return a negative position, so -7 surviving shows the result was
        // not written.
        int64_t result = -7;
        tresult r = t->seek(io, offset, mode, &result);
        if (!seekable) {
          check(r == kNotImplemented);
          break;
        }
        int64_t base = mode == 0 ? 0 : mode == 1 ? pos : static_cast<int64_t>(model.size());
        int64_t next = 0;
        // Mode 3 is the invalid one. From pos 5, mode 1 with offset -6 gives -1 and is refused; a
        // target past the end is accepted.
        bool bad = mode == 3 || __builtin_add_overflow(base, offset, &next) || next < 0;
        if (bad) {
          check(r == kInvalidArgument && result == -7);
        } else {
          check(r == kResultOk && result == next);
          pos = next;
        }
        break;
      }
      case 3: {  // tell
        int64_t p = -1;
        tresult r = t->tell(io, &p);
        check(seekable ? (r == kResultOk && p == pos) : r == kNotImplemented);
        break;
      }
      case 4:  // addRef
        check(t->addRef(io) == ++refs);
        break;
      case 5:  // release; the last one ends the sequence
        check(t->release(io) == --refs);
        break;
      case 6: {  // queryInterface
        static const Tuid ids[] = {IID_IBStream, IID_FUnknown, IID_ISizeableStream};
        const Tuid& id = ids[in.take<uint8_t>() % 3];
        // Starts non-null so that a refused query is seen to clear it.
        void* obj = reinterpret_cast<void*>(1);
        tresult r = t->queryInterface(io, tuidPtr(id), &obj);
        // Compares addresses within the static table, so only the third entry counts as
        // unsupported.
        if (&id == &ids[2]) {
          check(r == kNoInterface && obj == nullptr);
        } else {
          check(r == kResultOk && obj == io);
          // A successful query adds a reference, which a later release or the final loop must give
          // back.
          ++refs;
        }
        break;
      }
      case 7: {  // the framework's write entry point, with a null count
        int32_t n = in.take<uint8_t>() % 8;
        int64_t end = 0;
        // Unlike case 1, this skips ends beyond kNoAllocEnd too, because the call below is
        // expected to succeed.
        if (__builtin_add_overflow(pos, int64_t{n}, &end) || (n > 0 && end > kMaxRealEnd)) break;
        uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        check(MemoryStreamWrite(s, bytes, n, nullptr) == kResultOk);
        if (n == 0) break;
        if (static_cast<int64_t>(model.size()) < end) model.resize(static_cast<size_t>(end), 0);
        std::memcpy(model.data() + pos, bytes, static_cast<size_t>(n));
        pos = end;
        break;
      }
    }
    // After the last release the stream must not be touched, so its fields are compared only while
    // a reference remains.
    if (refs > 0) {
      check(s->size == static_cast<int64_t>(model.size()) && s->pos == pos && s->refCount == refs);
      check(s->capacity >= s->size);
      // Bytes beyond the end stay zero, so a later gap reads back as zeros.
      for (int64_t i = s->size; i < s->capacity; ++i) check(s->data[i] == 0);
    }
  }
  // Gives back what the sequence still holds, checking that each release returns the remaining
  // count down to 0.
  while (refs > 0) {
    check(MemoryStreamRelease(s) == --refs);
  }
  return 0;
}
