// The host's state streams: whole transfers over a host that moves a few bytes at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "arvexo/formats/clap/abi/stream.h"

namespace arvexo::clap {

// The largest state read from a host stream: 64 MiB (a corrupt or endless stream must not
// exhaust the host's memory).
inline constexpr uint64_t kMaxStateBytes = uint64_t{64} << 20;

// Everything up to the end of the stream; none for a failed read or a stream longer than
// kMaxStateBytes, with the reason in *why (a constant text).
std::optional<std::vector<uint8_t>> ReadAll(const clap_istream* stream, const char** why);
// All of data; false for a failed write or a stream that stops taking bytes, with the
// reason in *why (a constant text).
bool WriteAll(const clap_ostream* stream, std::span<const uint8_t> data, const char** why);

}  // namespace arvexo::clap
