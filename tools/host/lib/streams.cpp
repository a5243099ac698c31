/*
 * Backs the IBStream interface a plug-in calls with a byte vector, and bends the answers the way a
 * test has set up. A call enters through the static function table, which finds the HostStream
 * through the owner pointer beside the vtable pointer. Read, write, seek and tell first ask
 * failing(), which counts the call and may end it with a planned result. After that they work on
 * the public data and pos, which tests can also change between calls.
 */
#include "streams.h"

#include <algorithm>
#include <cstring>

namespace arvexo::host {

using vst3::tresult;

namespace detail {

struct StreamTable {
  // A match counts as one more reference, which the caller has to give back through release. On an
  // unknown or null iid the out pointer is cleared, so no stale pointer is left behind.
  static tresult queryInterface(vst3::IBStream* s, const char* iid, void** obj) noexcept {
    if (!obj) return vst3::kInvalidArgument;
    if (iid &&
        (vst3::iidEquals(iid, vst3::IID_IBStream) || vst3::iidEquals(iid, vst3::IID_FUnknown))) {
      HostStream::of(s)->refs_.fetch_add(1);
      *obj = s;
      return vst3::kResultOk;
    }
    *obj = nullptr;
    return vst3::kNoInterface;
  }
  // The stream lives as long as the test keeps it; the count only checks pairing.
  static vst3::uint32 addRef(vst3::IBStream* s) noexcept {
    // refs_ holds just the extra references, while the returned count includes the host's own: the
    // first addRef finds 0 and returns 2.
    return static_cast<vst3::uint32>(HostStream::of(s)->refs_.fetch_add(1) + 2);
  }
  static vst3::uint32 release(vst3::IBStream* s) noexcept {
    // fetch_sub returns the value before the decrement, which equals the new count plus the host's
    // reference: with one extra reference it returns 1.
    return static_cast<vst3::uint32>(HostStream::of(s)->refs_.fetch_sub(1));
  }

  static tresult read(vst3::IBStream* s, void* buffer, vst3::int32 numBytes,
                      vst3::int32* numBytesRead) noexcept {
    HostStream* h = HostStream::of(s);
    if (auto failed = h->failing(HostStream::Op::Read)) return *failed;
    if (numBytes < 0 || (!buffer && numBytes > 0)) return vst3::kInvalidArgument;
    // A position past the end gives 0 here instead of a negative count, so such a read succeeds
    // with no bytes.
    int64_t avail = std::max<int64_t>(0, static_cast<int64_t>(h->data.size()) - h->pos);
    // With 10 bytes of data, pos 8 and a request for 4, n is 2; a smaller maxRead would cut it
    // further.
    int64_t n = std::min<int64_t>({numBytes, h->maxRead, avail});
    if (n > 0) std::memcpy(buffer, h->data.data() + h->pos, static_cast<size_t>(n));
    h->pos += n;
    if (numBytesRead) *numBytesRead = static_cast<vst3::int32>(n) + h->readCountBias;
    return vst3::kResultOk;
  }

  static tresult write(vst3::IBStream* s, void* buffer, vst3::int32 numBytes,
                       vst3::int32* numBytesWritten) noexcept {
    HostStream* h = HostStream::of(s);
    if (auto failed = h->failing(HostStream::Op::Write)) return *failed;
    if (numBytes < 0 || (!buffer && numBytes > 0)) return vst3::kInvalidArgument;
    int32_t n = std::min(numBytes, h->maxWrite);
    auto end = static_cast<size_t>(h->pos) + static_cast<size_t>(n);
    // Writing past the end fills the gap with zeros: 4 bytes of data, pos 6 and a write of 2 give
    // 8 bytes, with bytes 4 and 5 zero.
    if (h->data.size() < end) h->data.resize(end);
    if (n > 0) std::memcpy(h->data.data() + h->pos, buffer, static_cast<size_t>(n));
    h->pos += n;
    if (numBytesWritten) *numBytesWritten = n;
    return vst3::kResultOk;
  }

  static tresult seek(vst3::IBStream* s, vst3::int64 pos, vst3::int32 mode,
                      vst3::int64* result) noexcept {
    HostStream* h = HostStream::of(s);
    if (auto failed = h->failing(HostStream::Op::Seek)) return *failed;
    if (!h->seekable) return vst3::kNotImplemented;
    int64_t base = 0;
    switch (mode) {
      case vst3::kIBSeekSet:
        base = 0;
        break;
      case vst3::kIBSeekCur:
        base = h->pos;
        break;
      case vst3::kIBSeekEnd:
        // The made-up end is only reported: pos stays where it was and the requested offset is
        // ignored.
        if (h->reportedEnd >= 0) {
          if (result) *result = h->reportedEnd;
          return vst3::kResultOk;
        }
        base = static_cast<int64_t>(h->data.size());
        break;
      default:
        return vst3::kInvalidArgument;
    }
    int64_t next = 0;
    // Sums that overflow or fall before the start are refused with pos unchanged, but a target
    // past the end is accepted.
    if (__builtin_add_overflow(base, pos, &next) || next < 0) return vst3::kInvalidArgument;
    h->pos = next;
    if (result) *result = next;
    return vst3::kResultOk;
  }

  static tresult tell(vst3::IBStream* s, vst3::int64* pos) noexcept {
    HostStream* h = HostStream::of(s);
    if (auto failed = h->failing(HostStream::Op::Tell)) return *failed;
    if (!h->seekable) return vst3::kNotImplemented;
    if (!pos) return vst3::kInvalidArgument;
    *pos = h->pos;
    return vst3::kResultOk;
  }

  static constexpr vst3::IBStreamVtbl table = {
      .queryInterface = queryInterface,
      .addRef = addRef,
      .release = release,
      .read = read,
      .write = write,
      .seek = seek,
      .tell = tell,
  };
};

}  // namespace detail

HostStream::HostStream(std::vector<uint8_t> content, bool seekable_)
    : data(std::move(content)), seekable(seekable_), face_{&detail::StreamTable::table, this} {}

void HostStream::FailOn(Op op, vst3::tresult result, int after) {
  failAfter_[static_cast<int>(op)] = after;
  failResult_[static_cast<int>(op)] = result;
}

void HostStream::Heal() { failAfter_ = {-1, -1, -1, -1}; }

// The index counts from the stream's first call of this operation, not from FailOn, and Heal does
// not reset it. With after = 2, calls 0 and 1 pass and the third fails.
std::optional<vst3::tresult> HostStream::failing(Op op) {
  const int i = static_cast<int>(op);
  const int index = calls_[i]++;
  if (failAfter_[i] < 0 || index < failAfter_[i]) return std::nullopt;
  return failResult_[i];
}

}  // namespace arvexo::host
