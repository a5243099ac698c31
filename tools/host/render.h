// Rendering an audio file through a plug-in, block by block, with parameters set by value
// or by text and sample-accurate automation points.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace arvexo::host {

struct ParamSetting {
  std::string name;   // parameter title
  std::string value;  // text for getParamValueByString, or a normalised number
  bool byText = true;
};

struct AutomationPoint {
  std::string name;
  double seconds = 0;            // used when samples is not set
  std::optional<int64_t> sample;  // an exact sample position
  std::string value;             // text for getParamValueByString
};

struct RenderOptions {
  std::string bundle, input, output;
  std::string className;  // empty: the first class
  int32_t block = 512;
  std::vector<ParamSetting> settings;
  std::vector<AutomationPoint> automation;
  bool progress = false;  // show progress on standard error
};

// Parses "NAME=VALUE"; "NAME@1.5s=VALUE" / "NAME@48000=VALUE" for automation.
std::optional<ParamSetting> ParseSetting(const std::string& arg, bool byText);
std::optional<AutomationPoint> ParseAutomation(const std::string& arg);

struct RenderStats {
  int64_t frames = 0;
  int channels = 0;
  double sampleRate = 0;
  double seconds = 0;  // wall-clock time spent
};

// Throws std::runtime_error with a message for the user; on failure no output file is left.
RenderStats Render(const RenderOptions& options);

}  // namespace arvexo::host
