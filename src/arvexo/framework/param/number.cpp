// The built-in reader of parameter texts.
//
//   number  = [sign] ( special | hex | decimal )
//   sign    = "+" | "-"
//   special = "inf" | "infinity" | "nan"                       (any letter case)
//   decimal = mantissa10 [ ("e" | "E") [sign] digit+ ]
//   hex     = ("0x" | "0X") mantissa16 [ ("p" | "P") [sign] digit+ ]
//   mantissaB = digitB+ [ "." digitB* ] | "." digitB+
//
// The hexadecimal binary exponent is optional ("0x1A" is 26, "0x1.8" is 1.5). The digits
// are converted by std::from_chars, which is exact and does not depend on the locale.
#include <charconv>
#include <cmath>
#include <cstdint>

#include "arvexo/framework/param/parameter.h"

namespace arvexo::param {
namespace {

Error invalidNumber(std::string_view text) {
  return WrapError("param: invalid number " + Quote(text), {ErrInvalidNumber});
}

Error numberOutOfRange(std::string_view text) {
  return WrapError("param: number out of range " + Quote(text), {ErrInvalidNumber});
}

// ASCII only: std::tolower would follow the host's locale.
bool equalsIgnoreCase(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

bool isDigit(char c, bool hex) {
  if (c >= '0' && c <= '9') return true;
  return hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

// The scanned shape of a mantissa and exponent.
struct shape {
  bool ok = false;
  // Rough magnitude of the value in the mantissa's base: the position of the first
  // non-zero digit relative to the point, plus the exponent. Only its sign is used, to
  // tell overflow (>= 0) from underflow (< 0).
  int64_t magnitude = 0;
};

shape scan(std::string_view s, bool hex) {
  shape out;
  size_t i = 0;
  int64_t intDigits = 0, firstNonZero = -1;  // firstNonZero counts digits from the start
  int64_t fracDigits = 0;
  while (i < s.size() && isDigit(s[i], hex)) {
    if (firstNonZero < 0 && s[i] != '0') firstNonZero = intDigits;
    ++intDigits, ++i;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i], hex)) {
      if (firstNonZero < 0 && s[i] != '0') firstNonZero = intDigits + fracDigits;
      ++fracDigits, ++i;
    }
  }
  if (intDigits + fracDigits == 0) return out;
  int64_t exponent = 0;
  if (i < s.size() && (hex ? (s[i] == 'p' || s[i] == 'P') : (s[i] == 'e' || s[i] == 'E'))) {
    ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i] - '0');
      ++i;
    }
    if (i == start) return out;
    if (negative) exponent = -exponent;
  }
  if (i != s.size()) return out;
  out.ok = true;
  const int64_t digitWeight = hex ? 4 : 1;  // a hex digit is four binary places
  if (firstNonZero >= 0) out.magnitude = (intDigits - 1 - firstNonZero) * digitWeight + exponent;
  return out;
}

}  // namespace

Result<double> ParseNumber(std::string_view text) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (equalsIgnoreCase(s, "inf") || equalsIgnoreCase(s, "infinity")) {
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  if (equalsIgnoreCase(s, "nan")) return std::nan("");

  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    hex = true;
    s.remove_prefix(2);
  }
  const shape sh = scan(s, hex);
  if (!sh.ok) return invalidNumber(text);

  double v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v,
                             hex ? std::chars_format::hex : std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    if (sh.magnitude >= 0) return numberOutOfRange(text);
    v = 0;  // too small for a double: rounds to zero
  } else if (res.ec != std::errc() || res.ptr != s.data() + s.size()) {
    return invalidNumber(text);
  }
  return negative ? -v : v;
}

}  // namespace arvexo::param
