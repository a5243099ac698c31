// The render extension: real-time or offline rendering.
#pragma once

#ifndef ARVEXO_CLAP_ABI
#error "CLAP declarations are for the CLAP front-end only: link arvexo_clap_abi"
#endif

#include "arvexo/formats/clap/abi/plugin.h"

namespace arvexo::clap {

inline constexpr char CLAP_EXT_RENDER[] = "clap.render";

// clap_plugin_render::set modes.
inline constexpr clap_plugin_render_mode CLAP_RENDER_REALTIME = 0;  // the default
inline constexpr clap_plugin_render_mode CLAP_RENDER_OFFLINE = 1;   // no real-time pressure

// Offered only when the mode changes the rendering.
struct clap_plugin_render {
  // [main-thread] true for proxies of hardware.
  bool (*has_hard_realtime_requirement)(const clap_plugin* plugin) noexcept;

  // [main-thread]
  bool (*set)(const clap_plugin* plugin, clap_plugin_render_mode mode) noexcept;
};

static_assert(sizeof(clap_plugin_render) == 16 && alignof(clap_plugin_render) == 8);
static_assert(offsetof(clap_plugin_render, has_hard_realtime_requirement) == 0);
static_assert(offsetof(clap_plugin_render, set) == 8);

}  // namespace arvexo::clap
