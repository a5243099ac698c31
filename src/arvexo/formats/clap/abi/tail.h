// The tail extension (plug-in and host).
#pragma once

#ifndef ARVEXO_CLAP_ABI
#error "CLAP declarations are for the CLAP front-end only: link arvexo_clap_abi"
#endif

#include "arvexo/formats/clap/abi/host.h"
#include "arvexo/formats/clap/abi/plugin.h"

namespace arvexo::clap {

inline constexpr char CLAP_EXT_TAIL[] = "clap.tail";

struct clap_plugin_tail {
  // [main-thread, audio-thread] Tail in samples; INT32_MAX or more is infinite.
  uint32_t (*get)(const clap_plugin* plugin) noexcept;
};

static_assert(sizeof(clap_plugin_tail) == 8 && alignof(clap_plugin_tail) == 8);
static_assert(offsetof(clap_plugin_tail, get) == 0);

struct clap_host_tail {
  // [audio-thread]
  void (*changed)(const clap_host* host) noexcept;
};

static_assert(sizeof(clap_host_tail) == 8 && alignof(clap_host_tail) == 8);
static_assert(offsetof(clap_host_tail, changed) == 0);

}  // namespace arvexo::clap
