// A double-quoted string literal that is valid both as JSON and as Turtle, for the files the
// build generates from a plug-in's own description (moduleinfo.json, the LV2 Turtle files).
#pragma once

#include <string>
#include <string_view>

namespace arvexo {

// `"`, `\` and the control characters are escaped (\b \f \n \r \t, else \u00XX); every
// other byte, UTF-8 included, is written as it is.
inline std::string QuoteLiteral(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  return out + '"';
}

}  // namespace arvexo
