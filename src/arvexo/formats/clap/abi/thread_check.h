// The thread-check extension (host only): which thread is this?
//
// The audio thread is symbolic and may move between OS threads, so asking
// beats caching a thread ID.
#pragma once

#ifndef ARVEXO_CLAP_ABI
#error "CLAP declarations are for the CLAP front-end only: link arvexo_clap_abi"
#endif

#include "arvexo/formats/clap/abi/host.h"

namespace arvexo::clap {

inline constexpr char CLAP_EXT_THREAD_CHECK[] = "clap.thread-check";

struct clap_host_thread_check {
  // [thread-safe]
  bool (*is_main_thread)(const clap_host* host) noexcept;

  // [thread-safe] One of the host's audio threads.
  bool (*is_audio_thread)(const clap_host* host) noexcept;
};

static_assert(sizeof(clap_host_thread_check) == 16 && alignof(clap_host_thread_check) == 8);
static_assert(offsetof(clap_host_thread_check, is_main_thread) == 0);
static_assert(offsetof(clap_host_thread_check, is_audio_thread) == 8);

}  // namespace arvexo::clap
