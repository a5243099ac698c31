// arvexo-host validate: checks a VST 3 bundle, a CLAP file or an LV2 bundle from the outside,
// as hosts and validators do, with the checks of its format (Suite, check.h). Every check
// runs in a child process with a time limit and prints "PASS name" or "FAIL name: why"; the
// run ends with "N passed, M failed".
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

namespace arvexo::host {

struct ValidateOptions {
  std::string bundle;
  std::string only;              // POSIX extended regex over check names; empty: every check
  std::optional<uint64_t> seed;  // none: one is chosen and printed
  double timeoutSeconds = 60;    // per check
  int jobs = 1;                  // checks run at the same time
  bool verbose = false;          // notes of passing checks and the log of failing ones
  bool list = false;             // print the check names only
};

// Returns 0 when every check passed, 1 otherwise (2 for unusable options).
int ValidateCommand(const ValidateOptions& options, std::ostream& out);

}  // namespace arvexo::host
