/*
 * Converts text between UTF-8 and UTF-16 and copies it into fixed-size, zero-terminated character
 * arrays. Malformed input becomes U+FFFD instead of failing the conversion. Both copy functions
 * shorten text that does not fit, without splitting a well-formed character.
 */
#include "arvexo/plugin/strings.h"

#include <cstring>

namespace arvexo::plugin {

void copyStringToChar8(char* dst, size_t capacity, std::string_view text) noexcept {
  if (capacity == 0) return;
  size_t n = text.size();
  if (n > capacity - 1) {
    // text[i] is the first byte that would be cut off. While it is a continuation byte, the cut
    // moves back to the lead byte: "abé" (61 62 C3 A9) with capacity 4 goes from 3 to 2 and gives
    // "ab".
    size_t i = capacity - 1;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
    n = i;
  }
  std::memcpy(dst, text.data(), n);
  // Zeroes the whole rest of the array, which also terminates the string.
  std::memset(dst + n, 0, capacity - n);
}

namespace {

void appendUTF8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// One UTF-8 character at text[i]; an invalid byte gives U+FFFD and advances by one.
char32_t decodeUTF8(std::string_view text, size_t& i) {
  auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int n;
  char32_t cp, min;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  // Checked before the continuation bytes are read, so a sequence cut off at the end never reads
  // past text.
  if (i + static_cast<size_t>(n) > text.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < n; ++k) {
    auto b = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Refuses overlong forms, surrogates and values above U+10FFFF. C0 80 decodes to 0, below the
  // minimum 0x80, and so yields two U+FFFD, one per byte.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += static_cast<size_t>(n);
  return cp;
}

}  // namespace

std::u16string utf8ToUTF16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp = decodeUTF8(text, i);
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and lower ten bits 0x200 give DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 | (cp >> 10));
      out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

void copyStringToTChar(char16_t* dst, size_t capacity, std::string_view text) noexcept {
  if (capacity == 0) return;
  std::u16string u;
  try {
    u = utf8ToUTF16(text);
  } catch (...) {
    // The function is noexcept, so a failed allocation yields an empty string.
    u.clear();
  }
  size_t n = u.size();
  if (n > capacity - 1) {
    n = capacity - 1;
    // If the last unit that fits is a high surrogate, it is dropped with its partner.
    if (capacity >= 2 && u[capacity - 2] >= 0xD800 && u[capacity - 2] <= 0xDBFF) n = capacity - 2;
  }
  std::memcpy(dst, u.data(), n * sizeof(char16_t));
  dst[n] = 0;
}

// Reads up to the first zero or capacity units, so src needs no terminator when it is full.
std::string stringFromTChar(const char16_t* src, size_t capacity) {
  std::string out;
  size_t len = 0;
  while (len < capacity && src[len] != 0) ++len;
  for (size_t i = 0; i < len; ++i) {
    char32_t u = src[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < len && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
      char32_t cp = 0x10000 + ((u - 0xD800) << 10) + (src[i + 1] - 0xDC00);
      appendUTF8(out, cp);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // A surrogate without its partner.
      appendUTF8(out, 0xFFFD);
    } else {
      appendUTF8(out, u);
    }
  }
  return out;
}

}  // namespace arvexo::plugin
