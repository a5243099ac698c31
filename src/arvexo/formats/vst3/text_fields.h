// The three rules for the fixed-size text fields of the host's records.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace arvexo::vst3 {

// 8-bit field of `capacity` bytes: at most capacity - 1 bytes, cut back to the start of a
// UTF-8 character, the rest of the field zero-filled.
void CopyStringToChar8(char* dst, size_t capacity, std::string_view text) noexcept;

// 16-bit field of `capacity` units: UTF-8 decoded (invalid bytes become U+FFFD), encoded as
// UTF-16, cut to capacity - 1 units without leaving half a surrogate pair, one 0 unit
// after it; units after the terminator are left as they were.
void CopyStringToTChar(char16_t* dst, size_t capacity, std::string_view text) noexcept;

// Reads a 16-bit field up to its first 0 unit (or the whole field), decoding UTF-16 with
// unpaired surrogates as U+FFFD, and returns UTF-8.
std::string StringFromTChar(const char16_t* src, size_t capacity);

}  // namespace arvexo::vst3
