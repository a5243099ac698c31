// Rendering an audio file through a plug-in, block by block, with parameters set by value
// or by text and sample-accurate automation points.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "arguments.h"

namespace arvexo::host {

struct RenderOptions {
  std::string bundle, input, output;  // output: a file, a device, a FIFO or "-"
  std::string className;              // empty: the first audio module class
  int32_t block = 512;
  std::vector<ParamSetting> settings;
  std::vector<AutomationPoint> automation;
  std::string format;  // a format name (wav, flac, ogg, aiff, ...); empty: from the output's name
  std::string bits;    // 8, 16, 24, 32, float or double; empty: the input's when it fits
  bool progress = false;  // show progress on standard error
  // Told what was changed or ignored (a clamped value, a point beyond the end, clipped
  // samples); standard error when not set.
  std::function<void(const std::string&)> warn;
};

struct RenderStats {
  int64_t frames = 0;
  int channels = 0;
  double sampleRate = 0;
  int format = 0;       // the output's SF_INFO format
  int64_t clipped = 0;  // samples beyond full scale in an integer output
  double seconds = 0;   // wall-clock time spent
};

// Throws UsageError for values the options cannot take and std::runtime_error with a
// message for the user otherwise; on failure no output file is left.
RenderStats Render(const RenderOptions& options);

}  // namespace arvexo::host
