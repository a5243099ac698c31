// The state extension (plug-in and host) and state-context, its variant that
// says what the state is saved for.
#pragma once

#ifndef ARVEXO_CLAP_ABI
#error "CLAP declarations are for the CLAP front-end only: link arvexo_clap_abi"
#endif

#include "arvexo/formats/clap/abi/host.h"
#include "arvexo/formats/clap/abi/plugin.h"
#include "arvexo/formats/clap/abi/stream.h"

namespace arvexo::clap {

// ---- state ----

inline constexpr char CLAP_EXT_STATE[] = "clap.state";

// The state holds the parameter values too: hosts save none themselves.
struct clap_plugin_state {
  // [main-thread] true: the whole state was written.
  bool (*save)(const clap_plugin* plugin, const clap_ostream* stream) noexcept;

  // [main-thread] true: the whole state was restored. false for an empty or
  // invalid stream; never a crash on garbage.
  bool (*load)(const clap_plugin* plugin, const clap_istream* stream) noexcept;
};

static_assert(sizeof(clap_plugin_state) == 16 && alignof(clap_plugin_state) == 8);
static_assert(offsetof(clap_plugin_state, save) == 0);
static_assert(offsetof(clap_plugin_state, load) == 8);

struct clap_host_state {
  // [main-thread] State other than parameter values changed.
  void (*mark_dirty)(const clap_host* host) noexcept;
};

static_assert(sizeof(clap_host_state) == 8 && alignof(clap_host_state) == 8);
static_assert(offsetof(clap_host_state, mark_dirty) == 0);

// ---- state-context ----

inline constexpr char CLAP_EXT_STATE_CONTEXT[] = "clap.state-context/2";

// context_type values.
inline constexpr uint32_t CLAP_STATE_CONTEXT_FOR_PRESET = 1;
inline constexpr uint32_t CLAP_STATE_CONTEXT_FOR_DUPLICATE = 2;
inline constexpr uint32_t CLAP_STATE_CONTEXT_FOR_PROJECT = 3;

// Offered only together with state; data saved by either loads with either.
struct clap_plugin_state_context {
  // [main-thread]
  bool (*save)(const clap_plugin* plugin, const clap_ostream* stream,
               uint32_t context_type) noexcept;

  // [main-thread]
  bool (*load)(const clap_plugin* plugin, const clap_istream* stream,
               uint32_t context_type) noexcept;
};

static_assert(sizeof(clap_plugin_state_context) == 16 && alignof(clap_plugin_state_context) == 8);
static_assert(offsetof(clap_plugin_state_context, save) == 0);
static_assert(offsetof(clap_plugin_state_context, load) == 8);

}  // namespace arvexo::clap
