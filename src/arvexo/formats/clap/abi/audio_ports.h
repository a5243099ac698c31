// Audio ports: the audio-ports extension (plug-in and host), named port
// layouts (audio-ports-config and its info table), and port activation.
//
// Without audio-ports a plug-in has no audio ports. The layout changes only
// while the plug-in is inactive.
#pragma once

#ifndef ARVEXO_CLAP_ABI
#error "CLAP declarations are for the CLAP front-end only: link arvexo_clap_abi"
#endif

#include "arvexo/formats/clap/abi/host.h"
#include "arvexo/formats/clap/abi/plugin.h"

namespace arvexo::clap {

// ---- audio-ports ----

inline constexpr char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";

// clap_audio_port_info::port_type; null or "" means unspecified.
inline constexpr char CLAP_PORT_MONO[] = "mono";
inline constexpr char CLAP_PORT_STEREO[] = "stereo";
inline constexpr char CLAP_PORT_SURROUND[] = "surround";
inline constexpr char CLAP_PORT_AMBISONIC[] = "ambisonic";

// clap_audio_port_info::flags.
inline constexpr uint32_t CLAP_AUDIO_PORT_IS_MAIN = 1
                                                    << 0;  // at most one per direction, at index 0
inline constexpr uint32_t CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1;
inline constexpr uint32_t CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2;
inline constexpr uint32_t CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3;

struct clap_audio_port_info {
  clap_id id;  // stable; input and output IDs may overlap
  char name[CLAP_NAME_SIZE];
  uint32_t flags;  // CLAP_AUDIO_PORT_*
  uint32_t channel_count;
  const char* port_type;  // CLAP_PORT_* or another constant string owned by the plug-in
  clap_id in_place_pair;  // the other side's port that may share buffers, or CLAP_INVALID_ID
};

static_assert(sizeof(clap_audio_port_info) == 288 && alignof(clap_audio_port_info) == 8);
static_assert(offsetof(clap_audio_port_info, id) == 0);
static_assert(offsetof(clap_audio_port_info, name) == 4);
static_assert(offsetof(clap_audio_port_info, flags) == 260);
static_assert(offsetof(clap_audio_port_info, channel_count) == 264);
static_assert(offsetof(clap_audio_port_info, port_type) == 272);
static_assert(offsetof(clap_audio_port_info, in_place_pair) == 280);

struct clap_plugin_audio_ports {
  // [main-thread]
  uint32_t (*count)(const clap_plugin* plugin, bool is_input) noexcept;

  // [main-thread] Fills *info; true on success.
  bool (*get)(const clap_plugin* plugin, uint32_t index, bool is_input,
              clap_audio_port_info* info) noexcept;
};

static_assert(sizeof(clap_plugin_audio_ports) == 16 && alignof(clap_plugin_audio_ports) == 8);
static_assert(offsetof(clap_plugin_audio_ports, count) == 0);
static_assert(offsetof(clap_plugin_audio_ports, get) == 8);

// clap_host_audio_ports::rescan flags. All but NAMES need the plug-in inactive.
inline constexpr uint32_t CLAP_AUDIO_PORTS_RESCAN_NAMES = 1 << 0;
inline constexpr uint32_t CLAP_AUDIO_PORTS_RESCAN_FLAGS = 1 << 1;
inline constexpr uint32_t CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT = 1 << 2;
inline constexpr uint32_t CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE = 1 << 3;
inline constexpr uint32_t CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR = 1 << 4;
inline constexpr uint32_t CLAP_AUDIO_PORTS_RESCAN_LIST = 1 << 5;  // ports added or removed

struct clap_host_audio_ports {
  // [main-thread]
  bool (*is_rescan_flag_supported)(const clap_host* host, uint32_t flag) noexcept;

  // [main-thread] Only with supported flags.
  void (*rescan)(const clap_host* host, uint32_t flags) noexcept;
};

static_assert(sizeof(clap_host_audio_ports) == 16 && alignof(clap_host_audio_ports) == 8);
static_assert(offsetof(clap_host_audio_ports, is_rescan_flag_supported) == 0);
static_assert(offsetof(clap_host_audio_ports, rescan) == 8);

// ---- audio-ports-config ----

inline constexpr char CLAP_EXT_AUDIO_PORTS_CONFIG[] = "clap.audio-ports-config";
inline constexpr char CLAP_EXT_AUDIO_PORTS_CONFIG_INFO[] = "clap.audio-ports-config-info/1";
inline constexpr char CLAP_EXT_AUDIO_PORTS_CONFIG_INFO_COMPAT[] =
    "clap.audio-ports-config-info/draft-0";

// A named layout a user picks from a host menu.
struct clap_audio_ports_config {
  clap_id id;
  char name[CLAP_NAME_SIZE];
  uint32_t input_port_count;
  uint32_t output_port_count;
  bool has_main_input;
  uint32_t main_input_channel_count;
  const char* main_input_port_type;
  bool has_main_output;
  uint32_t main_output_channel_count;
  const char* main_output_port_type;
};

static_assert(sizeof(clap_audio_ports_config) == 304 && alignof(clap_audio_ports_config) == 8);
static_assert(offsetof(clap_audio_ports_config, id) == 0);
static_assert(offsetof(clap_audio_ports_config, name) == 4);
static_assert(offsetof(clap_audio_ports_config, input_port_count) == 260);
static_assert(offsetof(clap_audio_ports_config, output_port_count) == 264);
static_assert(offsetof(clap_audio_ports_config, has_main_input) == 268);
static_assert(offsetof(clap_audio_ports_config, main_input_channel_count) == 272);
static_assert(offsetof(clap_audio_ports_config, main_input_port_type) == 280);
static_assert(offsetof(clap_audio_ports_config, has_main_output) == 288);
static_assert(offsetof(clap_audio_ports_config, main_output_channel_count) == 292);
static_assert(offsetof(clap_audio_ports_config, main_output_port_type) == 296);

struct clap_plugin_audio_ports_config {
  // [main-thread]
  uint32_t (*count)(const clap_plugin* plugin) noexcept;

  // [main-thread]
  bool (*get)(const clap_plugin* plugin, uint32_t index, clap_audio_ports_config* config) noexcept;

  // [main-thread & inactive] The host rescans the ports afterwards.
  bool (*select)(const clap_plugin* plugin, clap_id config_id) noexcept;
};

static_assert(sizeof(clap_plugin_audio_ports_config) == 24 &&
              alignof(clap_plugin_audio_ports_config) == 8);
static_assert(offsetof(clap_plugin_audio_ports_config, count) == 0);
static_assert(offsetof(clap_plugin_audio_ports_config, get) == 8);
static_assert(offsetof(clap_plugin_audio_ports_config, select) == 16);

struct clap_plugin_audio_ports_config_info {
  // [main-thread] CLAP_INVALID_ID when the current layout is not in the list.
  clap_id (*current_config)(const clap_plugin* plugin) noexcept;

  // [main-thread] One port of a listed layout.
  bool (*get)(const clap_plugin* plugin, clap_id config_id, uint32_t port_index, bool is_input,
              clap_audio_port_info* info) noexcept;
};

static_assert(sizeof(clap_plugin_audio_ports_config_info) == 16 &&
              alignof(clap_plugin_audio_ports_config_info) == 8);
static_assert(offsetof(clap_plugin_audio_ports_config_info, current_config) == 0);
static_assert(offsetof(clap_plugin_audio_ports_config_info, get) == 8);

struct clap_host_audio_ports_config {
  // [main-thread] The list of layouts changed.
  void (*rescan)(const clap_host* host) noexcept;
};

static_assert(sizeof(clap_host_audio_ports_config) == 8 &&
              alignof(clap_host_audio_ports_config) == 8);
static_assert(offsetof(clap_host_audio_ports_config, rescan) == 0);

// ---- audio-ports-activation ----

inline constexpr char CLAP_EXT_AUDIO_PORTS_ACTIVATION[] = "clap.audio-ports-activation/2";
inline constexpr char CLAP_EXT_AUDIO_PORTS_ACTIVATION_COMPAT[] =
    "clap.audio-ports-activation/draft-2";

// Ports start active; a deactivated port still gets a zero-filled buffer with
// constant_mask set. Not part of the saved state.
struct clap_plugin_audio_ports_activation {
  // [main-thread]
  bool (*can_activate_while_processing)(const clap_plugin* plugin) noexcept;

  // [active ? audio-thread : main-thread] sample_size: 32, 64 or 0 (unknown).
  bool (*set_active)(const clap_plugin* plugin, bool is_input, uint32_t port_index, bool is_active,
                     uint32_t sample_size) noexcept;
};

static_assert(sizeof(clap_plugin_audio_ports_activation) == 16 &&
              alignof(clap_plugin_audio_ports_activation) == 8);
static_assert(offsetof(clap_plugin_audio_ports_activation, can_activate_while_processing) == 0);
static_assert(offsetof(clap_plugin_audio_ports_activation, set_active) == 8);

}  // namespace arvexo::clap
