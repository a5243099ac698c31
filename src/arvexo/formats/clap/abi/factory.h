// Factory identifiers and the plug-in factory every library provides.
#pragma once

#ifndef ARVEXO_CLAP_ABI
#error "CLAP declarations are for the CLAP front-end only: link arvexo_clap_abi"
#endif

#include "arvexo/formats/clap/abi/host.h"
#include "arvexo/formats/clap/abi/plugin.h"

namespace arvexo::clap {

// Arguments of clap_plugin_entry::get_factory.
inline constexpr char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";
inline constexpr char CLAP_PRESET_DISCOVERY_FACTORY_ID[] = "clap.preset-discovery-factory/2";
// The last draft's ID of the same factory; may be dropped by hosts.
inline constexpr char CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT[] =
    "clap.preset-discovery-factory/draft-2";
// Drafts.
inline constexpr char CLAP_PLUGIN_INVALIDATION_FACTORY_ID[] = "clap.plugin-invalidation-factory/1";
inline constexpr char CLAP_PLUGIN_STATE_CONVERTER_FACTORY_ID[] =
    "clap.plugin-state-converter-factory/1";

struct clap_plugin_factory {
  // [thread-safe] Number of plug-ins in the library.
  uint32_t (*get_plugin_count)(const clap_plugin_factory* factory) noexcept;

  // [thread-safe] nullptr on a bad index; owned by the library until deinit.
  const clap_plugin_descriptor* (*get_plugin_descriptor)(const clap_plugin_factory* factory,
                                                         uint32_t index) noexcept;

  // [thread-safe] nullptr unless plugin_id equals a descriptor's id as a
  // whole string. Must not call into host, which stays valid until after the
  // instance's destroy.
  const clap_plugin* (*create_plugin)(const clap_plugin_factory* factory, const clap_host* host,
                                      const char* plugin_id) noexcept;
};

static_assert(sizeof(clap_plugin_factory) == 24 && alignof(clap_plugin_factory) == 8);
static_assert(offsetof(clap_plugin_factory, get_plugin_count) == 0);
static_assert(offsetof(clap_plugin_factory, get_plugin_descriptor) == 8);
static_assert(offsetof(clap_plugin_factory, create_plugin) == 16);

}  // namespace arvexo::clap
