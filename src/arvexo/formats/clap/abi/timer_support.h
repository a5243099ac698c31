// The timer-support extension (plug-in and host): periodic main-thread
// callbacks, which drive a plug-in's GUI on Linux.
#pragma once

#ifndef ARVEXO_CLAP_ABI
#error "CLAP declarations are for the CLAP front-end only: link arvexo_clap_abi"
#endif

#include "arvexo/formats/clap/abi/host.h"
#include "arvexo/formats/clap/abi/plugin.h"

namespace arvexo::clap {

inline constexpr char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";

// Must be offered before any timer is registered.
struct clap_plugin_timer_support {
  // [main-thread]
  void (*on_timer)(const clap_plugin* plugin, clap_id timer_id) noexcept;
};

static_assert(sizeof(clap_plugin_timer_support) == 8 && alignof(clap_plugin_timer_support) == 8);
static_assert(offsetof(clap_plugin_timer_support, on_timer) == 0);

struct clap_host_timer_support {
  // [main-thread] Periodic; the host may lengthen very short periods.
  bool (*register_timer)(const clap_host* host, uint32_t period_ms, clap_id* timer_id) noexcept;

  // [main-thread] Only IDs the host handed out.
  bool (*unregister_timer)(const clap_host* host, clap_id timer_id) noexcept;
};

static_assert(sizeof(clap_host_timer_support) == 16 && alignof(clap_host_timer_support) == 8);
static_assert(offsetof(clap_host_timer_support, register_timer) == 0);
static_assert(offsetof(clap_host_timer_support, unregister_timer) == 8);

}  // namespace arvexo::clap
