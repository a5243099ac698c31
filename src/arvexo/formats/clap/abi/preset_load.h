// The preset-load extension (plug-in and host), with the location kinds and
// preset flags it shares with preset discovery.
#pragma once

#ifndef ARVEXO_CLAP_ABI
#error "CLAP declarations are for the CLAP front-end only: link arvexo_clap_abi"
#endif

#include "arvexo/formats/clap/abi/host.h"
#include "arvexo/formats/clap/abi/plugin.h"

namespace arvexo::clap {

inline constexpr char CLAP_EXT_PRESET_LOAD[] = "clap.preset-load/2";
inline constexpr char CLAP_EXT_PRESET_LOAD_COMPAT[] = "clap.preset-load.draft/2";

// location_kind values. FILE: location is a file path; PLUGIN: presets
// inside the library, location null.
inline constexpr uint32_t CLAP_PRESET_DISCOVERY_LOCATION_FILE = 0;
inline constexpr uint32_t CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN = 1;

// Preset flags.
inline constexpr uint32_t CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT = 1 << 0;
inline constexpr uint32_t CLAP_PRESET_DISCOVERY_IS_USER_CONTENT = 1 << 1;
inline constexpr uint32_t CLAP_PRESET_DISCOVERY_IS_DEMO_CONTENT = 1 << 2;
inline constexpr uint32_t CLAP_PRESET_DISCOVERY_IS_FAVORITE = 1 << 3;

struct clap_plugin_preset_load {
  // [main-thread] Loads a preset in the plug-in's own format; location and
  // load_key come from the plug-in's preset-discovery provider.
  bool (*from_location)(const clap_plugin* plugin, uint32_t location_kind, const char* location,
                        const char* load_key) noexcept;
};

static_assert(sizeof(clap_plugin_preset_load) == 8 && alignof(clap_plugin_preset_load) == 8);
static_assert(offsetof(clap_plugin_preset_load, from_location) == 0);

struct clap_host_preset_load {
  // [main-thread]
  void (*on_error)(const clap_host* host, uint32_t location_kind, const char* location,
                   const char* load_key, int32_t os_error, const char* msg) noexcept;

  // [main-thread] load_key is null unless the preset came from a container.
  void (*loaded)(const clap_host* host, uint32_t location_kind, const char* location,
                 const char* load_key) noexcept;
};

static_assert(sizeof(clap_host_preset_load) == 16 && alignof(clap_host_preset_load) == 8);
static_assert(offsetof(clap_host_preset_load, on_error) == 0);
static_assert(offsetof(clap_host_preset_load, loaded) == 8);

}  // namespace arvexo::clap
