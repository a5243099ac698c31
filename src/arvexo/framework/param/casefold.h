// Text helpers for list parameters: Unicode simple case folding and white-space trimming.
#pragma once

#include <string_view>

namespace arvexo::param {

// The simple case folding of a code point (itself when the table has no entry).
char32_t SimpleFold(char32_t c) noexcept;

// True when a and b are equal after simple case folding of every code point (UTF-8).
// A byte that does not start a valid UTF-8 sequence only matches the same byte.
bool EqualFold(std::string_view a, std::string_view b) noexcept;

// s without leading and trailing Unicode white space.
std::string_view TrimSpace(std::string_view s) noexcept;

}  // namespace arvexo::param
