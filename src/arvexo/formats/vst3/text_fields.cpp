#include "arvexo/formats/vst3/text_fields.h"

#include <cstring>

#include "arvexo/core/utf8.h"

namespace arvexo::vst3 {

void CopyStringToChar8(char* dst, size_t capacity, std::string_view text) noexcept {
  if (capacity == 0) return;
  size_t n = text.size();
  if (n > capacity - 1) {
    size_t i = capacity - 1;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
    n = i;
  }
  std::memcpy(dst, text.data(), n);
  std::memset(dst + n, 0, capacity - n);
}

std::u16string Utf8ToUTF16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp = DecodeRune(text, i);
    if (cp == kInvalidRune) cp = 0xFFFD;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 | (cp >> 10));
      out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

void CopyStringToTChar(char16_t* dst, size_t capacity, std::string_view text) noexcept {
  if (capacity == 0) return;
  std::u16string u;
  try {
    u = Utf8ToUTF16(text);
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
  std::string out;
  size_t len = 0;
  while (len < capacity && src[len] != 0) ++len;
  for (size_t i = 0; i < len; ++i) {
    char32_t u = src[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < len && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
      char32_t cp = 0x10000 + ((u - 0xD800) << 10) + (src[i + 1] - 0xDC00);
      AppendUTF8(out, cp);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUTF8(out, 0xFFFD);
    } else {
      AppendUTF8(out, u);
    }
  }
  return out;
}

}  // namespace arvexo::vst3
