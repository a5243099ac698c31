// The texts of the command line that name parameter settings, automation points and
// pointer drags. Each parser answers none for a text that is not wholly of its form.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace arvexo::host {

// A problem with what the user asked for (an option's value); the command exits with 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ParamSetting {
  std::string name;   // parameter title
  std::string value;  // text for getParamValueByString, or a normalised number
  bool byText = true;
};

struct AutomationPoint {
  std::string name;
  double seconds = 0;             // used when sample is not set
  std::optional<int64_t> sample;  // an exact sample position
  std::string value;              // text for getParamValueByString
  std::string argument;           // as the command line gave it, for messages
};

// A pointer gesture in window pixels: press at `from`, move to `to`, release there.
struct PointerDrag {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// A finite number written as the whole of `text` ("0.25", "-1e-3"); none otherwise.
[[nodiscard]] std::optional<double> ParseNumber(std::string_view text);
// "NAME=VALUE"; with byText false, VALUE must be a finite number.
[[nodiscard]] std::optional<ParamSetting> ParseSetting(const std::string& arg, bool byText);
// "NAME@1.5s=VALUE" (seconds) or "NAME@48000=VALUE" (a sample number).
[[nodiscard]] std::optional<AutomationPoint> ParseAutomation(const std::string& arg);
// "X0,Y0:X1,Y1", each an integer X11 can carry (-32768 to 32767).
[[nodiscard]] std::optional<PointerDrag> ParseDrag(const std::string& arg);

}  // namespace arvexo::host
