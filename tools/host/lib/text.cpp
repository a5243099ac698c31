#include "text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace arvexo::host {

std::string fromUTF16(const char16_t* s, size_t capacity) {
  std::string out;
  auto put = [&out](char32_t cp) {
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
  };
  for (size_t i = 0; i < capacity && s[i] != 0; ++i) {
    char32_t u = s[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < capacity && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      put(0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      put(0xFFFD);
    } else {
      put(u);
    }
  }
  return out;
}

void toUTF16(char16_t* dst, size_t capacity, std::string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size() && n + 1 < capacity;) {
    auto b = static_cast<unsigned char>(text[i]);
    char32_t cp = b;
    size_t len = 1;
    if (b >= 0xF0 && i + 3 < text.size()) {
      cp = ((b & 0x07u) << 18) | ((text[i + 1] & 0x3Fu) << 12) | ((text[i + 2] & 0x3Fu) << 6) |
           (text[i + 3] & 0x3Fu);
      len = 4;
    } else if (b >= 0xE0 && i + 2 < text.size()) {
      cp = ((b & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3Fu);
      len = 3;
    } else if (b >= 0xC0 && i + 1 < text.size()) {
      cp = ((b & 0x1Fu) << 6) | (text[i + 1] & 0x3Fu);
      len = 2;
    }
    i += len;
    if (cp >= 0x10000) {
      if (n + 2 >= capacity) break;
      cp -= 0x10000;
      dst[n++] = static_cast<char16_t>(0xD800 | (cp >> 10));
      dst[n++] = static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
    } else {
      dst[n++] = static_cast<char16_t>(cp);
    }
  }
  dst[n] = 0;
}

std::string fixedText(const char* s, size_t capacity) {
  return std::string(s, strnlen(s, capacity));
}

std::string hexBytes(const void* p, size_t n) {
  std::string out;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X", static_cast<const uint8_t*>(p)[i]);
    out += b;
  }
  return out;
}

const char* ResultName(vst3::tresult r) {
  switch (r) {
    case vst3::kNoInterface:
      return "kNoInterface";
    case vst3::kResultOk:
      return "kResultOk";
    case vst3::kResultFalse:
      return "kResultFalse";
    case vst3::kInvalidArgument:
      return "kInvalidArgument";
    case vst3::kNotImplemented:
      return "kNotImplemented";
    case vst3::kInternalError:
      return "kInternalError";
    case vst3::kNotInitialized:
      return "kNotInitialized";
    case vst3::kOutOfMemory:
      return "kOutOfMemory";
    default:
      return "an unknown result";
  }
}

}  // namespace arvexo::host
