// Reading and writing host streams (IBStream) with framework error values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "arvexo/core/error.h"
#include "arvexo/formats/vst3/abi/stream.h"

namespace arvexo::vst3 {

// The most a single IBStream read or write is asked for.
inline constexpr int32_t kMaxStreamIO = 0x7FFFFFFF;
// The most ReadAll takes from a host stream (256 MiB).
inline constexpr int64_t kMaxStreamLength = int64_t{256} << 20;
// The piece size of the chunked read.
inline constexpr size_t kReadChunk = 4096;
// The most reads the chunked path makes: enough for a state in 17-byte pieces of 17 MiB.
inline constexpr int64_t kMaxChunkedReads = int64_t{1} << 20;

// A failed IBStream call. As an error its text is
// "vst3: stream <Op> failed with tresult 0x<Code as 8 upper-case hex digits>" and it
// matches ErrStreamFailure.
struct StreamError {
  std::string Op;  // "read", "write", "seek" or "tell"
  tresult Code = 0;

  Error Err() const;
  // The StreamError an error is, or wraps; none when it holds no stream error.
  static std::optional<StreamError> From(const Error& err);
};

// Borrows a host stream for one host call: it neither adds nor releases references.
// Every operation fails with ErrNilStream when there is no stream.
class StreamWrapper {
 public:
  explicit StreamWrapper(IBStream* stream) : stream_(stream) {}

  // An empty buffer reads nothing and does not call the host. A host that reports a
  // negative count, or more bytes than it was asked for, gives ErrInvalidLength.
  Result<int32_t> Read(std::span<uint8_t> buf) const;
  // One IBStream write of at most kMaxStreamIO bytes; fewer bytes written than the
  // buffer holds gives ErrShortWrite with the count.
  Result<int32_t> Write(std::span<const uint8_t> buf) const;
  // mode: kIBSeekSet, kIBSeekCur or kIBSeekEnd. Gives the new position.
  Result<int64_t> Seek(int64_t pos, int32_t mode) const;
  Result<int64_t> Tell() const;

  // Everything from the current position to the end, at most kMaxStreamLength bytes
  // (ErrInvalidLength above that). Seekable streams are read with one allocation of the
  // exact size; streams that cannot tell or seek in kReadChunk pieces.
  Result<std::vector<uint8_t>> ReadAll() const;

 private:
  Result<std::vector<uint8_t>> ReadChunked() const;
  IBStream* stream_;
};

}  // namespace arvexo::vst3
