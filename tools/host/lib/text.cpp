/*
 * Converts between the fixed-size fields of the plug-in interface and UTF-8 strings, and renders
 * bytes and result codes for messages. The readers stop at the capacity, so a field without a
 * terminator is not overrun.
 */
#include "text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "arvexo/core/utf8.h"

namespace arvexo::host {

std::string fromUTF16(const char16_t* s, size_t capacity) {
  size_t len = 0;
  while (len < capacity && s[len] != 0) ++len;
  return UTF16ToUTF8({s, len});
}

void toUTF16(char16_t* dst, size_t capacity, std::string_view text) {
  // Without this return, capacity - 1 below would wrap around to a huge size.
  if (capacity == 0) return;
  const std::u16string u = UTF8ToUTF16(text);
  // One unit stays reserved for the terminator. For capacity 3 and a letter followed by a
  // surrogate pair, n starts at 2, the cut would split the pair, and just the letter is written.
  size_t n = std::min(u.size(), capacity - 1);
  // Never half a surrogate pair at the cut.
  if (n < u.size() && n > 0 && u[n - 1] >= 0xD800 && u[n - 1] <= 0xDBFF) --n;
  std::copy_n(u.begin(), n, dst);
  dst[n] = 0;
}

std::string fixedText(const char* s, size_t capacity) {
  return std::string(s, strnlen(s, capacity));
}

std::string hexBytes(const void* p, size_t n) {
  std::string out;
  // Two digits and the terminator.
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
