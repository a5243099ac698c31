// Host streams (IBStream) for state calls: seekable or not, short-reading, lying about
// counts, and failing on any chosen operation. Each records how often it was called and
// counts the references a plug-in takes.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "arvexo/formats/vst3/abi.h"

namespace arvexo::host {

namespace detail {
// The interface table's functions, in the .cpp file.
struct StreamTable;
}  // namespace detail

class HostStream {
 public:
  enum class Op : int { Read = 0, Write = 1, Seek = 2, Tell = 3 };

  // A seekable stream holding `content`, positioned at its start.
  explicit HostStream(std::vector<uint8_t> content = {}, bool seekable = true);
  HostStream(const HostStream&) = delete;
  HostStream& operator=(const HostStream&) = delete;

  vst3::IBStream* stream() { return reinterpret_cast<vst3::IBStream*>(&face_); }

  // The bytes and the position (tests may change both between calls).
  std::vector<uint8_t> data;
  int64_t pos = 0;

  // A stream that is not seekable answers seek and tell with kNotImplemented.
  bool seekable = true;
  // The most one read delivers (a short-reading host).
  int32_t maxRead = std::numeric_limits<int32_t>::max();
  // Added to the count a read reports, after the bytes were copied (a lying host).
  int32_t readCountBias = 0;
  // The most one write takes.
  int32_t maxWrite = std::numeric_limits<int32_t>::max();
  // >= 0: a seek from the end reports this position instead of the real end.
  int64_t reportedEnd = -1;

  // From the `after`-th call of `op` on (0: at once), the call returns `result` and does
  // nothing else.
  void FailOn(Op op, vst3::tresult result, int after = 0);
  void Heal();

  int Calls(Op op) const { return calls_[static_cast<int>(op)]; }
  // The references a plug-in holds on the stream now (it should hold none after a call).
  int32_t ExtraRefs() const { return refs_.load(); }

 private:
  struct Face {
    const vst3::IBStreamVtbl* vtbl;
    HostStream* owner;
  };
  static HostStream* of(vst3::IBStream* s) { return reinterpret_cast<Face*>(s)->owner; }
  // The result of a call that is to fail; counts the call either way.
  std::optional<vst3::tresult> failing(Op op);
  friend struct detail::StreamTable;

  Face face_;
  std::array<int, 4> calls_{};
  std::array<int, 4> failAfter_{-1, -1, -1, -1};
  std::array<vst3::tresult, 4> failResult_{};
  std::atomic<int32_t> refs_{0};
};

}  // namespace arvexo::host
