// String literals for the text the framework writes: the short escapes shared by every
// quoting rule here, and a double-quoted literal valid both as JSON and as Turtle, for the
// files the build generates from a plug-in's own description (moduleinfo.json, LV2 Turtle).
#pragma once

#include <string>
#include <string_view>

namespace arvexo {

// The two-character escape of `"`, `\\` and the control characters with a letter of their
// own in both JSON and Turtle (and in C-like quoting): \b \f \n \r \t. Empty for any other.
constexpr std::string_view ShortEscape(char32_t c) noexcept {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return {};
  }
}

// `"`, `\\` and the control characters are escaped (\b \f \n \r \t, else \u00XX); every
// other byte, UTF-8 included, is written as it is.
inline std::string QuoteLiteral(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (const std::string_view e = ShortEscape(c); !e.empty()) {
      out += e;
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out + '"';
}

}  // namespace arvexo
