// The checks trusted CLAP validators make, run on one .clap file through our host side:
// the library (scan time, unknown factories and IDs), then every plug-in (descriptor,
// life cycle, unusual activations, audio, parameters, state, block sizes). The
// arvexo-host validate command and the tests call it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "library.h"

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

// The same checks one by one, for a runner that gives each a process of its own. Each
// throws std::runtime_error with the reason when it fails.
//
// scan-rtld-now: loads, initialises and describes the library within the time limit; the
// loaded library is handed over through `keep` when given.
void CheckScan(const std::string& path, const ValidateOptions& options,
               std::unique_ptr<Library>* keep = nullptr);

struct LibraryCheck {
  std::string name;
  std::function<void(const Library&)> run;
};
struct PluginCheck {
  std::string name;
  std::function<void(const Library&, const Descriptor&)> run;
};
// In the order they run: the library's after the scan, then every plug-in's.
const std::vector<LibraryCheck>& LibraryChecks();
const std::vector<PluginCheck>& PluginChecks();

// Whether the factory creates the plug-in (a plug-in that does not is reported once, as
// "create-plugin", rather than by every check).
bool GivesInstance(const Library& lib, const std::string& id);

}  // namespace arvexo::claphost
