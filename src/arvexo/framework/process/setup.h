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

// The processor's scratch space a process context is made with, and what else of the
// context it reads. Each is made only when asked for, so a processor that never uses them
// does not pay for them.
struct ScratchRoom {
  bool WorkBuffers = true;  // WorkBuffer and TempBuffer, maximum-block-size long
  bool Lists = true;        // room in SampleIn, SampleOut, EventScratch and DispatchScratch
  // The host's transport in Transport. Without it Transport stays all zero (not playing, no
  // tempo, no positions) and the host's record is never read.
  bool Transport = true;
  // Within a block split at parameter changes, the transport of each part advanced to the
  // part's first sample. Without it every part sees the block's transport as the host gave it.
  bool ChunkTransport = true;
};

}  // namespace arvexo::process
