// The latency extension (plug-in and host).
#pragma once

#ifndef ARVEXO_CLAP_ABI
#error "CLAP declarations are for the CLAP front-end only: link arvexo_clap_abi"
#endif

#include "arvexo/formats/clap/abi/host.h"
#include "arvexo/formats/clap/abi/plugin.h"

namespace arvexo::clap {

inline constexpr char CLAP_EXT_LATENCY[] = "clap.latency";

struct clap_plugin_latency {
  // [main-thread & (being-activated or active)] Latency in samples.
  uint32_t (*get)(const clap_plugin* plugin) noexcept;
};

static_assert(sizeof(clap_plugin_latency) == 8 && alignof(clap_plugin_latency) == 8);
static_assert(offsetof(clap_plugin_latency, get) == 0);

struct clap_host_latency {
  // [main-thread & being-activated] Only inside activate; while active ask
  // for a restart instead and report the new latency in the next activate.
  void (*changed)(const clap_host* host) noexcept;
};

static_assert(sizeof(clap_host_latency) == 8 && alignof(clap_host_latency) == 8);
static_assert(offsetof(clap_host_latency, changed) == 0);

}  // namespace arvexo::clap
