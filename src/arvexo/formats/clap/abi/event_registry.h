// The event-registry extension (host only): the space IDs of named
// third-party event spaces.
#pragma once

#ifndef ARVEXO_CLAP_ABI
#error "CLAP declarations are for the CLAP front-end only: link arvexo_clap_abi"
#endif

#include "arvexo/formats/clap/abi/host.h"

namespace arvexo::clap {

inline constexpr char CLAP_EXT_EVENT_REGISTRY[] = "clap.event-registry";

struct clap_host_event_registry {
  // [main-thread] The space_id this host uses in this session for space_name.
  bool (*query)(const clap_host* host, const char* space_name, uint16_t* space_id) noexcept;
};

static_assert(sizeof(clap_host_event_registry) == 8 && alignof(clap_host_event_registry) == 8);
static_assert(offsetof(clap_host_event_registry, query) == 0);

}  // namespace arvexo::clap
