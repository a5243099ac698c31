#include "arvexo/formats/vst3/stream_wrapper.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "arvexo/core/codes.h"

namespace arvexo::vst3 {
namespace {

constexpr std::string_view kPrefix = "vst3: stream ";
constexpr std::string_view kMiddle = " failed with tresult 0x";

Error streamError(const char* op, tresult code) { return StreamError{op, code}.Err(); }

// The stream and its table, or null when either is missing.
const IBStreamVtbl* tableOf(IBStream* s) { return s ? s->lpVtbl : nullptr; }

std::optional<StreamError> Parse(const Error& err) {
  std::string_view text = err.Message();
  if (err.Causes().size() != 1 || !(err.Causes()[0] == ErrStreamFailure)) return std::nullopt;
  if (text.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  text.remove_prefix(kPrefix.size());
  size_t mid = text.find(kMiddle);
  if (mid == std::string_view::npos) return std::nullopt;
  std::string_view hex = text.substr(mid + kMiddle.size());
  if (hex.size() != 8) return std::nullopt;
  uint32_t bits = 0;
  auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), bits, 16);
  if (ec != std::errc() || end != hex.data() + hex.size()) return std::nullopt;
  return StreamError{std::string(text.substr(0, mid)), static_cast<tresult>(bits)};
}

}  // namespace

Error StreamError::Err() const {
  return WrapError(
      Sprintf("vst3: stream %s failed with tresult 0x%08X", Op, static_cast<uint32_t>(Code)),
      {ErrStreamFailure});
}

std::optional<StreamError> StreamError::From(const Error& err) {
  if (!err) return std::nullopt;
  if (auto se = Parse(err)) return se;
  for (const auto& c : err.Causes()) {
    if (auto se = From(c)) return se;
  }
  return std::nullopt;
}

Result<int32_t> StreamWrapper::Read(std::span<uint8_t> buf) const {
  const IBStreamVtbl* t = tableOf(stream_);
  if (!t) return ErrNilStream;
  if (buf.empty()) return int32_t{0};
  if (!t->read) return streamError("read", kNotImplemented);
  const auto want = static_cast<int32_t>(std::min<size_t>(buf.size(), kMaxStreamIO));
  int32_t got = 0;
  if (tresult r = t->read(stream_, buf.data(), want, &got); r != kResultOk) {
    return streamError("read", r);
  }
  // A count beyond the request would make the caller use bytes the host never wrote.
  if (got < 0 || got > want) return ErrInvalidLength;
  return got;
}

Result<int32_t> StreamWrapper::Write(std::span<const uint8_t> buf) const {
  const IBStreamVtbl* t = tableOf(stream_);
  if (!t) return ErrNilStream;
  if (buf.empty()) return int32_t{0};
  if (!t->write) return streamError("write", kNotImplemented);
  const auto want = static_cast<int32_t>(std::min<size_t>(buf.size(), kMaxStreamIO));
  int32_t got = 0;
  // The interface takes a non-const buffer; hosts only read from it.
  if (tresult r = t->write(stream_, const_cast<uint8_t*>(buf.data()), want, &got); r != kResultOk) {
    return streamError("write", r);
  }
  if (got < 0 || static_cast<size_t>(got) < buf.size()) {
    return Result<int32_t>(std::max(got, 0), ErrShortWrite);
  }
  return want;
}

Result<int64_t> StreamWrapper::Seek(int64_t pos, int32_t mode) const {
  const IBStreamVtbl* t = tableOf(stream_);
  if (!t) return ErrNilStream;
  if (!t->seek) return streamError("seek", kNotImplemented);
  int64_t result = 0;
  if (tresult r = t->seek(stream_, pos, mode, &result); r != kResultOk) {
    return streamError("seek", r);
  }
  return result;
}

Result<int64_t> StreamWrapper::Tell() const {
  const IBStreamVtbl* t = tableOf(stream_);
  if (!t) return ErrNilStream;
  if (!t->tell) return streamError("tell", kNotImplemented);
  int64_t pos = 0;
  if (tresult r = t->tell(stream_, &pos); r != kResultOk) return streamError("tell", r);
  return pos;
}

Result<std::vector<uint8_t>> StreamWrapper::ReadAll() const {
  if (!tableOf(stream_)) return ErrNilStream;

  auto start = Tell();
  if (start.err) return ReadChunked();
  auto end = Seek(0, kIBSeekEnd);
  if (end.err) return ReadChunked();

  // The host's positions are not trusted: a difference that does not fit is too long
  // (or nothing at all, when the end lies before the start).
  int64_t length = 0;
  if (__builtin_sub_overflow(end.value, start.value, &length)) {
    length = end.value > start.value ? INT64_MAX : -1;
  }
  if (length <= 0) {
    if (auto back = Seek(start.value, kIBSeekSet); back.err) return back.err;
    return std::vector<uint8_t>();
  }
  if (length > kMaxStreamLength) return ErrInvalidLength;
  if (auto back = Seek(start.value, kIBSeekSet); back.err) return ReadChunked();

  std::vector<uint8_t> out(static_cast<size_t>(length));
  size_t filled = 0;
  while (filled < out.size()) {
    auto r = Read(std::span<uint8_t>(out).subspan(filled));
    if (r.err) return r.err;
    if (r.value == 0) break;
    filled += static_cast<size_t>(r.value);
  }
  out.resize(filled);
  return out;
}

Result<std::vector<uint8_t>> StreamWrapper::ReadChunked() const {
  std::vector<uint8_t> out;
  uint8_t chunk[kReadChunk];
  // A short read does not end the stream: hosts that cannot seek often deliver a state in
  // small pieces, and stopping at the first one would cut it off. Reading goes on until a
  // read gives 0 bytes. A host that signals the end with an error instead is still read
  // whole: an error right after a short read counts as the end.
  // The number of reads is bounded as well as the bytes: a host that keeps reporting a
  // byte it never delivers would otherwise be read a byte at a time up to the byte limit.
  bool lastWasShort = false;
  for (int64_t reads = 0;; ++reads) {
    if (reads >= kMaxChunkedReads) return ErrInvalidLength;
    auto r = Read(chunk);
    if (r.err) {
      if (lastWasShort) break;
      return r.err;
    }
    if (r.value == 0) break;
    const auto n = static_cast<size_t>(r.value);
    if (out.size() + n > static_cast<size_t>(kMaxStreamLength)) return ErrInvalidLength;
    out.insert(out.end(), chunk, chunk + n);
    lastWasShort = n < kReadChunk;
  }
  return out;
}

}  // namespace arvexo::vst3
