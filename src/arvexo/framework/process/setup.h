// The framework's copy of the host's processing set-up.
#pragma once

#include <cstdint>

namespace arvexo::process {

struct ProcessSetup {
  int32_t ProcessMode = 0;
  int32_t SymbolicSampleSize = 0;
  int32_t MaxSamplesPerBlock = 0;
  double SampleRate = 0;
};

}  // namespace arvexo::process
