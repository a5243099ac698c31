// The checks trusted CLAP validators make, run on one .clap file through our host side:
// the library (scan time, unknown factories and IDs), then every plug-in (descriptor,
// life cycle, unusual activations, audio, parameters, state, block sizes). The
// arvexo-host validate command and the tests call it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace arvexo::claphost {

struct Finding {
  std::string plugin;  // the plug-in ID; empty for the library's checks
  std::string check;   // e.g. "descriptor-consistency"
  bool passed = false;
  std::string detail;  // why it failed (or what was skipped)
};

struct ValidateOptions {
  // Only the plug-in with this ID; all when empty.
  std::string only;
  // The scan (load, init, descriptors) may take this long.
  double scanLimitMs = 100;
};

// Runs every check; the library is loaded (and unloaded) by the call. A library that does
// not load gives one failed finding.
std::vector<Finding> Validate(const std::string& path, const ValidateOptions& options = {});

}  // namespace arvexo::claphost
