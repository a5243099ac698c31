#include "arvexo/framework/param/casefold.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "arvexo/core/utf8.h"

namespace arvexo::param {
namespace {

struct FoldEntry {
  char32_t from;
  char32_t to;
};

constexpr FoldEntry foldTable[] = {
#include "arvexo/framework/param/casefold_table.inc"
};

static_assert(std::is_sorted(std::begin(foldTable), std::end(foldTable),
                             [](const FoldEntry& a, const FoldEntry& b) {
                               return a.from < b.from;
                             }));

// Invalid bytes decode to values above the Unicode range, one per byte value, so they
// compare equal only to themselves.
constexpr char32_t invalidBase = 0x110000;

// Decodes one code point at s[i] and advances i; an invalid sequence consumes one byte
// and decodes to invalidBase plus that byte.
char32_t decodeRune(std::string_view s, size_t& i) noexcept {
  const auto b0 = static_cast<unsigned char>(s[i]);
  char32_t cp = DecodeRune(s, i);
  return cp == kInvalidRune ? invalidBase + b0 : cp;
}

bool isSpace(char32_t c) noexcept {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

char32_t SimpleFold(char32_t c) noexcept {
  auto it = std::lower_bound(std::begin(foldTable), std::end(foldTable), c,
                             [](const FoldEntry& e, char32_t v) { return e.from < v; });
  if (it != std::end(foldTable) && it->from == c) return it->to;
  return c;
}

bool EqualFold(std::string_view a, std::string_view b) noexcept {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    char32_t ca = decodeRune(a, i);
    char32_t cb = decodeRune(b, j);
    if (ca != cb && SimpleFold(ca) != SimpleFold(cb)) return false;
  }
  return i == a.size() && j == b.size();
}

std::string_view TrimSpace(std::string_view s) noexcept {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t next = begin;
    if (!isSpace(decodeRune(s, next))) break;
    begin = next;
  }
  s.remove_prefix(begin);
  // Walk forward remembering where the last non-space code point ended.
  size_t end = 0;
  for (size_t i = 0; i < s.size();) {
    char32_t c = decodeRune(s, i);
    if (!isSpace(c)) end = i;
  }
  return s.substr(0, end);
}

}  // namespace arvexo::param
