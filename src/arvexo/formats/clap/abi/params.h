// The params extension (plug-in and host): parameter info, flags, rescan and
// clear flags.
//
// Values are plain values in [min_value, max_value], never normalised. The
// host changes them with CLAP_EVENT_PARAM_VALUE events in process or flush;
// the plug-in reports its own changes (gestures, values) as output events
// there, after asking with request_flush.
#pragma once

#ifndef ARVEXO_CLAP_ABI
#error "CLAP declarations are for the CLAP front-end only: link arvexo_clap_abi"
#endif

#include "arvexo/formats/clap/abi/events.h"
#include "arvexo/formats/clap/abi/host.h"
#include "arvexo/formats/clap/abi/plugin.h"

namespace arvexo::clap {

inline constexpr char CLAP_EXT_PARAMS[] = "clap.params";

// clap_param_info::flags.
inline constexpr clap_param_info_flags CLAP_PARAM_IS_STEPPED = 1 << 0;  // integer values only
inline constexpr clap_param_info_flags CLAP_PARAM_IS_PERIODIC = 1 << 1;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_HIDDEN = 1 << 2;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_READONLY = 1 << 3;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_BYPASS = 1
                                                              << 4;  // implies stepped, 0 off 1 on
inline constexpr clap_param_info_flags CLAP_PARAM_IS_AUTOMATABLE = 1 << 5;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1 << 6;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1 << 7;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1 << 8;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1 << 9;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_MODULATABLE = 1 << 10;  // accepts PARAM_MOD
inline constexpr clap_param_info_flags CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1 << 11;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1 << 12;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1 << 13;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1 << 14;
inline constexpr clap_param_info_flags CLAP_PARAM_REQUIRES_PROCESS = 1 << 15;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_ENUM = 1 << 16;  // requires IS_STEPPED

struct clap_param_info {
  clap_id id;  // stable forever, unique, never CLAP_INVALID_ID
  clap_param_info_flags flags;
  void* cookie;  // echoed in parameter events, or null; invalid after rescan(ALL)
  char name[CLAP_NAME_SIZE];
  char module[CLAP_PATH_SIZE];  // "A/B" path, "" = top level
  double min_value;
  double max_value;
  double default_value;
};

static_assert(sizeof(clap_param_info) == 1320 && alignof(clap_param_info) == 8);
static_assert(offsetof(clap_param_info, id) == 0);
static_assert(offsetof(clap_param_info, flags) == 4);
static_assert(offsetof(clap_param_info, cookie) == 8);
static_assert(offsetof(clap_param_info, name) == 16);
static_assert(offsetof(clap_param_info, module) == 272);
static_assert(offsetof(clap_param_info, min_value) == 1296);
static_assert(offsetof(clap_param_info, max_value) == 1304);
static_assert(offsetof(clap_param_info, default_value) == 1312);

struct clap_plugin_params {
  // [main-thread]
  uint32_t (*count)(const clap_plugin* plugin) noexcept;

  // [main-thread] Fills *param_info for index 0 ... count-1.
  bool (*get_info)(const clap_plugin* plugin, uint32_t param_index,
                   clap_param_info* param_info) noexcept;

  // [main-thread] The current plain value.
  bool (*get_value)(const clap_plugin* plugin, clap_id param_id, double* out_value) noexcept;

  // [main-thread] NUL-terminated UTF-8 text of the given value (not the
  // current one), at most out_buffer_capacity bytes.
  bool (*value_to_text)(const clap_plugin* plugin, clap_id param_id, double value, char* out_buffer,
                        uint32_t out_buffer_capacity) noexcept;

  // [main-thread] Parses user input into a plain value.
  bool (*text_to_value)(const clap_plugin* plugin, clap_id param_id, const char* text,
                        double* out_value) noexcept;

  // [active ? audio-thread : main-thread] Applies in's parameter events and
  // pushes the plug-in's own to out without processing audio. Never
  // concurrent with process; event times mean nothing here.
  void (*flush)(const clap_plugin* plugin, const clap_input_events* in,
                const clap_output_events* out) noexcept;
};

static_assert(sizeof(clap_plugin_params) == 48 && alignof(clap_plugin_params) == 8);
static_assert(offsetof(clap_plugin_params, count) == 0);
static_assert(offsetof(clap_plugin_params, get_info) == 8);
static_assert(offsetof(clap_plugin_params, get_value) == 16);
static_assert(offsetof(clap_plugin_params, value_to_text) == 24);
static_assert(offsetof(clap_plugin_params, text_to_value) == 32);
static_assert(offsetof(clap_plugin_params, flush) == 40);

// clap_host_params::rescan flags. VALUES: values changed (after a state load,
// say); TEXT: value_to_text output changed; INFO: name, module, periodic or
// hidden changed; ALL: anything else, only while inactive.
inline constexpr clap_param_rescan_flags CLAP_PARAM_RESCAN_VALUES = 1 << 0;
inline constexpr clap_param_rescan_flags CLAP_PARAM_RESCAN_TEXT = 1 << 1;
inline constexpr clap_param_rescan_flags CLAP_PARAM_RESCAN_INFO = 1 << 2;
inline constexpr clap_param_rescan_flags CLAP_PARAM_RESCAN_ALL = 1 << 3;

// clap_host_params::clear flags.
inline constexpr clap_param_clear_flags CLAP_PARAM_CLEAR_ALL = 1 << 0;
inline constexpr clap_param_clear_flags CLAP_PARAM_CLEAR_AUTOMATIONS = 1 << 1;
inline constexpr clap_param_clear_flags CLAP_PARAM_CLEAR_MODULATIONS = 1 << 2;

struct clap_host_params {
  // [main-thread]
  void (*rescan)(const clap_host* host, clap_param_rescan_flags flags) noexcept;

  // [main-thread] When a parameter disappears or its ID is reused.
  void (*clear)(const clap_host* host, clap_id param_id, clap_param_clear_flags flags) noexcept;

  // [thread-safe, !audio-thread] Asks for a process or flush call, one of
  // them, to collect the plug-in's output events.
  void (*request_flush)(const clap_host* host) noexcept;
};

static_assert(sizeof(clap_host_params) == 24 && alignof(clap_host_params) == 8);
static_assert(offsetof(clap_host_params, rescan) == 0);
static_assert(offsetof(clap_host_params, clear) == 8);
static_assert(offsetof(clap_host_params, request_flush) == 16);

}  // namespace arvexo::clap
