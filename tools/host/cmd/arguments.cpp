/*
 * Cuts each argument at its separators and passes the numeric parts to one strict converter, so a
 * stray character, an empty number or an overflow refuses the whole argument. The parsers share no
 * state and answer nullopt without saying why, which leaves the message to the caller.
 */
#include "arguments.h"

#include <charconv>
#include <cmath>

namespace arvexo::host {

namespace {

// from_chars stops at the first character it cannot use, so "12x" yields 12 with ptr short of end
// and is refused. It also takes no leading space or plus sign and ignores the locale.
template <typename T>
std::optional<T> wholly(std::string_view text) {
  T v{};
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<double> ParseNumber(std::string_view text) {
  auto v = wholly<double>(text);
  // from_chars reads "inf" and "nan" as doubles, hence the extra test.
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

std::optional<ParamSetting> ParseSetting(const std::string& arg, bool byText) {
  auto eq = arg.find('=');
  // The first '=' splits, so "Gain=a=b" has the value "a=b".
  if (eq == std::string::npos || eq == 0) return std::nullopt;
  ParamSetting s{arg.substr(0, eq), arg.substr(eq + 1), byText};
  if (!byText && !ParseNumber(s.value)) return std::nullopt;
  return s;
}

std::optional<AutomationPoint> ParseAutomation(const std::string& arg) {
  auto at = arg.find('@');
  if (at == std::string::npos || at == 0) return std::nullopt;
  auto eq = arg.find('=', at);
  // At least one character must stand between '@' and '=': "Gain@=1" has at 4 and eq 5, and is
  // refused. The call to when.back() below relies on this.
  if (eq == std::string::npos || eq < at + 2) return std::nullopt;
  AutomationPoint p;
  p.name = arg.substr(0, at);
  p.value = arg.substr(eq + 1);
  p.argument = arg;
  std::string_view when(arg.data() + at + 1, eq - at - 1);
  if (when.back() == 's') {
    auto s = ParseNumber(when.substr(0, when.size() - 1));
    if (!s || *s < 0) return std::nullopt;
    p.seconds = *s;
  } else {
    auto s = wholly<int64_t>(when);
    if (!s || *s < 0) return std::nullopt;
    p.sample = *s;
  }
  return p;
}

std::optional<PointerDrag> ParseDrag(const std::string& arg) {
  auto colon = arg.find(':');
  if (colon == std::string::npos) return std::nullopt;
  auto point = [](std::string_view t) -> std::optional<std::pair<int, int>> {
    auto comma = t.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    auto x = wholly<int>(t.substr(0, comma)), y = wholly<int>(t.substr(comma + 1));
    auto fits = [](int v) { return v >= -32768 && v <= 32767; };
    if (!x || !y || !fits(*x) || !fits(*y)) return std::nullopt;
    return std::pair{*x, *y};
  };
  auto from = point(std::string_view(arg).substr(0, colon)),
       to = point(std::string_view(arg).substr(colon + 1));
  if (!from || !to) return std::nullopt;
  return PointerDrag{from->first, from->second, to->first, to->second};
}

}  // namespace arvexo::host
