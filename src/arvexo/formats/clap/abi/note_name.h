// The note-name extension (plug-in and host): names of keys, such as drum
// sounds.
#pragma once

#ifndef ARVEXO_CLAP_ABI
#error "CLAP declarations are for the CLAP front-end only: link arvexo_clap_abi"
#endif

#include "arvexo/formats/clap/abi/host.h"
#include "arvexo/formats/clap/abi/plugin.h"

namespace arvexo::clap {

// Lets a host show a plug-in's own key names: it calls count, then get for each index below that,
// and the plug-in fills the caller's clap_note_name. When the names change, the plug-in calls
// changed on the host's table.
inline constexpr char CLAP_EXT_NOTE_NAME[] = "clap.note-name";

// The three selectors combine: port -1, key 36, channel 9 names key 36 on channel 9 of every port.
struct clap_note_name {
  char name[CLAP_NAME_SIZE];
  int16_t port;     // -1: every port
  int16_t key;      // -1: every key
  int16_t channel;  // -1: every channel
};

// 256 name bytes plus three 2-byte fields give 262, with no padding.
static_assert(sizeof(clap_note_name) == 262 && alignof(clap_note_name) == 2);
static_assert(offsetof(clap_note_name, name) == 0);
static_assert(offsetof(clap_note_name, port) == 256);
static_assert(offsetof(clap_note_name, key) == 258);
static_assert(offsetof(clap_note_name, channel) == 260);

struct clap_plugin_note_name {
  // [main-thread]
  uint32_t (*count)(const clap_plugin* plugin) noexcept;

  // [main-thread]
  bool (*get)(const clap_plugin* plugin, uint32_t index, clap_note_name* note_name) noexcept;
};

// Two 8-byte function pointers, so a 32-bit build stops here.
static_assert(sizeof(clap_plugin_note_name) == 16 && alignof(clap_plugin_note_name) == 8);
static_assert(offsetof(clap_plugin_note_name, count) == 0);
static_assert(offsetof(clap_plugin_note_name, get) == 8);

struct clap_host_note_name {
  // [main-thread]
  void (*changed)(const clap_host* host) noexcept;
};

static_assert(sizeof(clap_host_note_name) == 8 && alignof(clap_host_note_name) == 8);
static_assert(offsetof(clap_host_note_name, changed) == 0);

}  // namespace arvexo::clap
