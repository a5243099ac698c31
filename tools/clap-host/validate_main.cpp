// arvexo-clap-validate FILE.clap [PLUGIN-ID]: the CLAP checks on one file; exit status 1
// when any check fails.
#include <cstdio>

#include "validate.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s FILE.clap [PLUGIN-ID]\n", argv[0]);
    // Status 2 marks a wrong command line, so a caller can tell it from 1, a failed check.
    return 2;
  }
  arvexo::claphost::ValidateOptions options;
  if (argc == 3) options.only = argv[2];
  int failed = 0, passed = 0;
  for (const auto& f : arvexo::claphost::Validate(argv[1], options)) {
    const char* who = f.plugin.empty() ? "(library)" : f.plugin.c_str();
    if (f.passed) {
      ++passed;
      std::printf("ok    %s %s\n", who, f.check.c_str());
    } else {
      ++failed;
      std::printf("FAIL  %s %s: %s\n", who, f.check.c_str(), f.detail.c_str());
    }
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  std::fflush(stdout);
  // Any number of failures gives 1. The count itself would not do as a status: the system keeps
  // its low eight bits, and 256 failures would read as success.
  return failed ? 1 : 0;
}
