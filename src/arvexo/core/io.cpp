/*
 * Moves bytes through the Reader and Writer interfaces, with ReadFull repeating short reads until
 * the buffer is full or the source stops.
 */
#include "arvexo/core/io.h"

#include <algorithm>
#include <cstring>

namespace arvexo {

IOResult ReadFull(Reader& r, std::span<uint8_t> dst) {
  size_t got = 0;
  while (got < dst.size()) {
    IOResult res = r.Read(dst.subspan(got));
    got += std::min(res.n, dst.size() - got);
    if (res.err) {
      // An error that arrives with the last needed bytes is dropped, because the request was met.
      if (got == dst.size()) break;
      if (res.err == ErrEOF) return {got, got == 0 ? ErrEOF : ErrUnexpectedEOF};
      return {got, res.err};
    }
    // Zero bytes without an error count as the end; otherwise this loop might not finish.
    if (res.n == 0) return {got, got == 0 ? ErrEOF : ErrUnexpectedEOF};
  }
  return {got, Error()};
}

IOResult SpanReader::Read(std::span<uint8_t> dst) {
  if (dst.empty()) return {};
  if (pos_ >= data_.size()) return {0, ErrEOF};
  size_t n = std::min(dst.size(), data_.size() - pos_);
  std::memcpy(dst.data(), data_.data() + pos_, n);
  pos_ += n;
  return {n, Error()};
}

IOResult VectorWriter::Write(std::span<const uint8_t> src) {
  out_.insert(out_.end(), src.begin(), src.end());
  return {src.size(), Error()};
}

}  // namespace arvexo
