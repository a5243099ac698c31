/*
 * Turns a registry's parameter values, plus an optional payload made by a callback, into a byte
 * stream and back. Saving sends the fields out one after another and stops at the first error, so
 * a failed save can leave a partial state in the sink. Loading reads the fields in the same order,
 * collects the values in a list and sets the parameters only once the last read has succeeded. A
 * custom loader runs while the stream is being read, so it sees its payload before any parameter
 * has changed.
 */
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "arvexo/core/codes.h"
#include "arvexo/framework/param/registry.h"
#include "arvexo/framework/state/state.h"

namespace arvexo::state {
namespace {

// ---- little-endian fields ----

template <typename T>
std::array<uint8_t, sizeof(T)> encode(T v) {
  std::array<uint8_t, sizeof(T)> b{};
  // Shifting picks bytes by value, so the host's byte order plays no part: the uint32_t 2 becomes
  // 02 00 00 00.
  for (size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  return b;
}

template <typename T>
T decode(const uint8_t* b) {
  T v = 0;
  // Each byte is widened to T before the shift. Left as uint8_t it would be promoted to int, and
  // the shifts of 32 to 56 that a uint64_t needs would be undefined.
  for (size_t i = 0; i < sizeof(T); ++i) v = static_cast<T>(v | (static_cast<T>(b[i]) << (8 * i)));
  return v;
}

Error writeAll(Writer& w, std::span<const uint8_t> bytes) {
  IOResult r = w.Write(bytes);
  if (r.err) return r.err;
  // A writer may take fewer bytes without reporting an error; this keeps such a gap from passing
  // as success.
  if (r.n != bytes.size()) return arvexo::ErrShortWrite;
  return Error();
}

template <typename T>
Error writeField(Writer& w, T v) {
  auto b = encode(v);
  return writeAll(w, b);
}

// On failure out keeps its old value, since it is assigned only after all sizeof(T) bytes have
// arrived.
template <typename T>
Error readField(Reader& r, T& out) {
  uint8_t b[sizeof(T)];
  IOResult res = ReadFull(r, b);
  if (res.err) return res.err;
  out = decode<T>(b);
  return Error();
}

// Reads and drops exactly n bytes; the data ending first is an unexpected end.
Error discard(Reader& r, uint64_t n) {
  uint8_t buf[4096];
  while (n > 0) {
    // The minimum is taken in 64 bits, before narrowing to size_t. Dropping 10000 bytes takes
    // reads of 4096, 4096 and 1808.
    size_t want = static_cast<size_t>(std::min<uint64_t>(n, sizeof buf));
    IOResult res = ReadFull(r, std::span<uint8_t>(buf, want));
    // Bytes are still owed at this point, so even a clean end of data means the promised length
    // was not there.
    if (res.err) return res.err == ErrEOF ? ErrUnexpectedEOF : res.err;
    n -= want;
  }
  return Error();
}

// Reads and drops everything up to the end of the data.
Error discardRest(Reader& r) {
  uint8_t buf[4096];
  for (;;) {
    IOResult res = r.Read(buf);
    if (res.err == ErrEOF) return Error();
    if (res.err) return res.err;
    // A source that returns nothing and no error would otherwise keep this loop running forever.
    if (res.n == 0) return Error();
  }
}

// The custom payload as the custom loader sees it: at most `limit` bytes of the source.
class LimitedReader final : public Reader {
 public:
  LimitedReader(Reader& r, uint64_t limit) : r_(r), remaining_(limit) {}

  IOResult Read(std::span<uint8_t> dst) override {
    if (dst.empty()) return {};
    // The loader sees an ordinary end of data here, even when the source goes on after the
    // payload.
    if (remaining_ == 0) return {0, ErrEOF};
    size_t want = static_cast<size_t>(std::min<uint64_t>(dst.size(), remaining_));
    IOResult res = r_.Read(dst.first(want));
    // A source never hands out more than it was asked for; count no more than that.
    res.n = std::min(res.n, want);
    // Bytes that arrive together with an error are counted too, so remaining() matches what was
    // taken from the source. The cap above keeps this unsigned value from wrapping below zero.
    remaining_ -= res.n;
    return res;
  }
  uint64_t remaining() const { return remaining_; }

 private:
  Reader& r_;
  uint64_t remaining_;
};

// A value read for a registered parameter, waiting for the rest of the state. The pointer does not
// own the parameter; the registry has to keep it alive until Load has applied the list.
struct PendingValue {
  param::Parameter* param;
  double value;
};

}  // namespace

Error Manager::Save(Writer& sink) const {
  if (!registry_) return ErrNilRegistry;
  // Fetched once, so the count written below and the entries that follow come from the same list.
  const auto all = registry_->All();

  if (auto err = writeAll(sink, kMagic); err) return Errorf("write state header: %w", err);
  if (auto err = writeField<uint32_t>(sink, kVersion); err) {
    return Errorf("write state version: %w", err);
  }
  // Load takes the count as an int32_t, where 2147483648 would turn negative and be refused.
  if (all.size() >= (size_t{1} << 31)) {
    return Errorf("%w: %d parameters exceed the format limit", ErrInvalidFormat, all.size());
  }
  if (auto err = writeField<uint32_t>(sink, static_cast<uint32_t>(all.size())); err) {
    return Errorf("write parameter count: %w", err);
  }
  for (const auto& p : all) {
    if (auto err = writeField<uint32_t>(sink, p->ID()); err) {
      return Errorf("write parameter %d id: %w", p->ID(), err);
    }
    // The stored double, bit for bit.
    if (auto err = writeField<uint64_t>(sink, std::bit_cast<uint64_t>(p->GetNormalized())); err) {
      return Errorf("write parameter %d value: %w", p->ID(), err);
    }
  }

  if (!customSave_) {
    // A zero marker ends the state; Load looks for neither length nor payload after it.
    if (auto err = writeField<uint32_t>(sink, 0); err) {
      return Errorf("write custom state marker: %w", err);
    }
    return Error();
  }
  // The payload is made first, so a failing callback leaves no marker behind.
  std::vector<uint8_t> payload;
  // The length goes out ahead of the payload, so the payload has to be complete in memory first.
  VectorWriter pw(payload);
  if (auto err = customSave_(pw); err) return Errorf("save custom state: %w", err);
  // A chunk above the load limit could be saved but never loaded again.
  if (payload.size() > kMaxCustomLength) {
    return Errorf("%w: custom state length %d exceeds limit %d", ErrInvalidFormat, payload.size(),
                  kMaxCustomLength);
  }
  if (auto err = writeField<uint32_t>(sink, 1); err) {
    return Errorf("write custom state marker: %w", err);
  }
  if (auto err = writeField<uint64_t>(sink, payload.size()); err) {
    return Errorf("write custom state length: %w", err);
  }
  if (auto err = writeAll(sink, payload); err) return Errorf("write custom state: %w", err);
  return Error();
}

Error Manager::Load(Reader& source) const {
  if (!registry_) return ErrNilRegistry;

  uint8_t magic[kMagic.size()];
  if (IOResult r = ReadFull(source, magic); r.err) return Errorf("read state header: %w", r.err);
  if (std::memcmp(magic, kMagic.data(), kMagic.size()) != 0) {
    return Errorf("%w: bad magic header", ErrInvalidFormat);
  }
  uint32_t version = 0;
  if (auto err = readField(source, version); err) return Errorf("read state version: %w", err);
  if (version == 0 || version > kVersion) {
    return Errorf("%w: %d (supported: 1..%d)", ErrUnsupportedVersion, version, kVersion);
  }
  uint32_t rawCount = 0;
  if (auto err = readField(source, rawCount); err) return Errorf("read parameter count: %w", err);
  const auto count = static_cast<int32_t>(rawCount);
  if (count < 0) return Errorf("%w: negative parameter count %d", ErrInvalidFormat, count);

  // The count comes from the stream: room is made only for as many values as the
  // registry can hold, never for the count itself.
  std::vector<PendingValue> pending;
  // With 20 registered parameters, a stream claiming a million entries reserves room for 20.
  pending.reserve(static_cast<size_t>(std::min(count, registry_->Count())));
  for (int32_t i = 0; i < count; ++i) {
    uint32_t id = 0;
    if (auto err = readField(source, id); err) return Errorf("read parameter id: %w", err);
    uint64_t bits = 0;
    if (auto err = readField(source, bits); err) {
      return Errorf("read parameter %d value: %w", id, err);
    }
    // An unknown ID is dropped only after its value was read, which keeps the stream aligned on
    // the next 12-byte entry. A repeated ID is queued again, so its values are set one after the
    // other.
    if (auto p = registry_->Get(id)) pending.push_back({p.get(), std::bit_cast<double>(bits)});
  }

  Error custom;
  uint32_t marker = 0;
  if (auto err = readField(source, marker); err) {
    return Errorf("read custom state marker: %w", err);
  }
  if (marker != 0) {
    // Only version 2 stores a length, so only there can the payload be bounded and stepped over
    // exactly.
    if (version >= 2) {
      uint64_t length = 0;
      if (auto err = readField(source, length); err) {
        return Errorf("read custom state length: %w", err);
      }
      if (length > kMaxCustomLength) {
        return Errorf("%w: custom state length %d exceeds limit %d", ErrInvalidFormat, length,
                      kMaxCustomLength);
      }
      if (customLoad_) {
        LimitedReader chunk(source, length);
        if (auto err = customLoad_(chunk); err) return Errorf("load custom state: %w", err);
        // The loader may stop early: if it reads 60 of 100 bytes, the other 40 are dropped here. A
        // payload cut short in that unread part still fails the load.
        if (auto err = discard(source, chunk.remaining()); err) {
          return Errorf("skip trailing custom state: %w", err);
        }
      } else {
        if (auto err = discard(source, length); err) return Errorf("skip custom state: %w", err);
        // Kept for the end instead of returned at once, so that the parameters are still applied.
        custom = ErrNoCustomLoader;
      }
    } else if (customLoad_) {
      // Without a stored length the loader gets the source itself and reads as far as it wants;
      // nothing is skipped after it.
      if (auto err = customLoad_(source); err) return Errorf("load custom state: %w", err);
    } else {
      if (auto err = discardRest(source); err) return Errorf("skip custom state: %w", err);
      custom = ErrNoCustomLoader;
    }
  }

  // Everything was read: apply in stream order (non-finite values are ignored, others
  // clamped by the parameter).
  for (const auto& pv : pending) pv.param->SetNormalized(pv.value);
  // Empty unless a payload was skipped for want of a loader.
  return custom;
}

}  // namespace arvexo::state
