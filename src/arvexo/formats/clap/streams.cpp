#include "arvexo/formats/clap/streams.h"

#include <algorithm>

namespace arvexo::clap {

namespace {
// A write answering 0 this many times in a row counts as stalled.
constexpr int kMaxEmptyWrites = 16;
constexpr uint64_t kChunk = 4096;
}  // namespace

// The reasons are string literals, never objects: hosts save and load states from exit
// handlers too, after the library's static destructors.
std::optional<std::vector<uint8_t>> ReadAll(const clap_istream* stream, const char** why) {
  if (!stream || !stream->read) {
    *why = "state: no stream";
    return std::nullopt;
  }
  std::vector<uint8_t> data;
  uint8_t chunk[kChunk];
  for (;;) {
    const int64_t n = stream->read(stream, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0 || static_cast<uint64_t>(n) > sizeof chunk) {
      *why = "state: the host's stream failed to read";
      return std::nullopt;
    }
    if (data.size() + static_cast<uint64_t>(n) > kMaxStateBytes) {
      *why = "state: the host's stream is longer than 64 MiB";
      return std::nullopt;
    }
    data.insert(data.end(), chunk, chunk + n);
  }
  return data;
}

bool WriteAll(const clap_ostream* stream, std::span<const uint8_t> data, const char** why) {
  if (!stream || !stream->write) {
    *why = "state: no stream";
    return false;
  }
  size_t done = 0;
  int empty = 0;
  while (done < data.size()) {
    const uint64_t ask = std::min<uint64_t>(data.size() - done, kChunk);
    const int64_t n = stream->write(stream, data.data() + done, ask);
    if (n < 0 || static_cast<uint64_t>(n) > ask) {
      *why = "state: the host's stream failed to write";
      return false;
    }
    if (n == 0) {
      if (++empty >= kMaxEmptyWrites) {
        *why = "state: the host's stream stopped taking bytes";
        return false;
      }
      continue;
    }
    empty = 0;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace arvexo::clap
