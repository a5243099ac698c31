// The process call's record, its audio buffers and the status it returns.
#pragma once

#ifndef ARVEXO_CLAP_ABI
#error "CLAP declarations are for the CLAP front-end only: link arvexo_clap_abi"
#endif

#include "arvexo/formats/clap/abi/events.h"

namespace arvexo::clap {

// clap_plugin::process results. ERROR: discard the output; TAIL: go on as
// long as the tail extension says; SLEEP: nothing to do until the next event
// or non-silent input.
inline constexpr clap_process_status CLAP_PROCESS_ERROR = 0;
inline constexpr clap_process_status CLAP_PROCESS_CONTINUE = 1;
inline constexpr clap_process_status CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2;
inline constexpr clap_process_status CLAP_PROCESS_TAIL = 3;
inline constexpr clap_process_status CLAP_PROCESS_SLEEP = 4;

// One audio port's channels for one block. Exactly one of data32 and data64
// is set; 64-bit only on ports flagged CLAP_AUDIO_PORT_SUPPORTS_64BITS.
struct clap_audio_buffer {
  float** data32;   // channel_count channel pointers, or null
  double** data64;  // channel_count channel pointers, or null
  uint32_t channel_count;
  uint32_t latency;        // to or from the audio interface, informative
  uint64_t constant_mask;  // bit i: channel i holds sample 0's value throughout (a hint)
};

static_assert(sizeof(clap_audio_buffer) == 32 && alignof(clap_audio_buffer) == 8);
static_assert(offsetof(clap_audio_buffer, data32) == 0);
static_assert(offsetof(clap_audio_buffer, data64) == 8);
static_assert(offsetof(clap_audio_buffer, channel_count) == 16);
static_assert(offsetof(clap_audio_buffer, latency) == 20);
static_assert(offsetof(clap_audio_buffer, constant_mask) == 24);

// Everything here and reachable from here is valid only during the call.
// Inputs may share channel pointers with outputs (in-place pairs) and are
// never written.
struct clap_process {
  int64_t steady_time;                    // sample counter, or -1 when unavailable
  uint32_t frames_count;                  // within activate's [min, max]
  const clap_event_transport* transport;  // null when the host is free-running
  const clap_audio_buffer* audio_inputs;  // one per input port, in port order
  clap_audio_buffer* audio_outputs;       // one per output port, in port order
  uint32_t audio_inputs_count;
  uint32_t audio_outputs_count;
  const clap_input_events* in_events;    // host to plug-in, sorted by time
  const clap_output_events* out_events;  // plug-in to host, pushed in time order
};

static_assert(sizeof(clap_process) == 64 && alignof(clap_process) == 8);
static_assert(offsetof(clap_process, steady_time) == 0);
static_assert(offsetof(clap_process, frames_count) == 8);
static_assert(offsetof(clap_process, transport) == 16);
static_assert(offsetof(clap_process, audio_inputs) == 24);
static_assert(offsetof(clap_process, audio_outputs) == 32);
static_assert(offsetof(clap_process, audio_inputs_count) == 40);
static_assert(offsetof(clap_process, audio_outputs_count) == 44);
static_assert(offsetof(clap_process, in_events) == 48);
static_assert(offsetof(clap_process, out_events) == 56);

}  // namespace arvexo::clap
