/*
 * Copies text between UTF-8 strings and fixed-size record fields; with a capacity of 0 the two
 * writers touch nothing.
 */
#include "arvexo/formats/vst3/text_fields.h"

#include <cstring>

#include "arvexo/core/utf8.h"

namespace arvexo::vst3 {

void CopyStringToChar8(char* dst, size_t capacity, std::string_view text) noexcept {
  if (capacity == 0) return;
  size_t n = text.size();
  if (n > capacity - 1) {
    // text[capacity - 1] is the first byte dropped; while it is a continuation byte, the cut moves
    // left. Capacity 3 with "a" plus a two-byte character: i goes from 2 to 1, and only "a" is
    // kept.
    size_t i = capacity - 1;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
    n = i;
  }
  std::memcpy(dst, text.data(), n);
  std::memset(dst + n, 0, capacity - n);
}

void CopyStringToTChar(char16_t* dst, size_t capacity, std::string_view text) noexcept {
  if (capacity == 0) return;
  std::u16string u;
  try {
    u = UTF8ToUTF16(text);
  } catch (...) {
    u.clear();
  }
  size_t n = u.size();
  if (n > capacity - 1) {
    n = capacity - 1;
    if (capacity >= 2 && u[capacity - 2] >= 0xD800 && u[capacity - 2] <= 0xDBFF) n = capacity - 2;
  }
  std::memcpy(dst, u.data(), n * sizeof(char16_t));
  dst[n] = 0;
}

std::string StringFromTChar(const char16_t* src, size_t capacity) {
  size_t len = 0;
  while (len < capacity && src[len] != 0) ++len;
  return UTF16ToUTF8({src, len});
}

}  // namespace arvexo::vst3
