// Byte sources and sinks used by state code: a Read or Write reports how many bytes it
// moved and an error; a Read at the end of the data reports ErrEOF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "arvexo/core/error.h"

namespace arvexo {

inline const Error& ErrEOF = FixedError("EOF");
inline const Error& ErrUnexpectedEOF = FixedError("unexpected EOF");

struct IOResult {
  size_t n = 0;
  Error err;
};

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to dst.size() bytes. n > 0 may come with an error; 0 bytes at the end give ErrEOF.
  virtual IOResult Read(std::span<uint8_t> dst) = 0;
};

class Writer {
 public:
  virtual ~Writer() = default;
  virtual IOResult Write(std::span<const uint8_t> src) = 0;
};

// Reads exactly dst.size() bytes: ErrEOF when nothing was read, ErrUnexpectedEOF when the
// data ended part way.
IOResult ReadFull(Reader& r, std::span<uint8_t> dst);

// A reader over a byte span that it does not own.
class SpanReader final : public Reader {
 public:
  explicit SpanReader(std::span<const uint8_t> data) : data_(data) {}
  IOResult Read(std::span<uint8_t> dst) override;
  size_t Remaining() const { return data_.size() - pos_; }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

// A writer that appends to a byte vector.
class VectorWriter final : public Writer {
 public:
  explicit VectorWriter(std::vector<uint8_t>& out) : out_(out) {}
  IOResult Write(std::span<const uint8_t> src) override;

 private:
  std::vector<uint8_t>& out_;
};

}  // namespace arvexo
