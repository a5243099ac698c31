// The voice-info extension (plug-in and host): polyphony for hosts that
// modulate per voice.
#pragma once

#ifndef ARVEXO_CLAP_ABI
#error "CLAP declarations are for the CLAP front-end only: link arvexo_clap_abi"
#endif

#include "arvexo/formats/clap/abi/host.h"
#include "arvexo/formats/clap/abi/plugin.h"

namespace arvexo::clap {

inline constexpr char CLAP_EXT_VOICE_INFO[] = "clap.voice-info";

// clap_voice_info::flags: overlapping note-ons are told apart by note_id.
inline constexpr uint64_t CLAP_VOICE_INFO_SUPPORTS_OVERLAPPING_NOTES = 1 << 0;

struct clap_voice_info {
  uint32_t voice_count;  // voices the patch uses; 1 = mono
  uint32_t voice_capacity;
  uint64_t flags;
};

static_assert(sizeof(clap_voice_info) == 16 && alignof(clap_voice_info) == 8);
static_assert(offsetof(clap_voice_info, voice_count) == 0);
static_assert(offsetof(clap_voice_info, voice_capacity) == 4);
static_assert(offsetof(clap_voice_info, flags) == 8);

struct clap_plugin_voice_info {
  // [main-thread & active]
  bool (*get)(const clap_plugin* plugin, clap_voice_info* info) noexcept;
};

static_assert(sizeof(clap_plugin_voice_info) == 8 && alignof(clap_plugin_voice_info) == 8);
static_assert(offsetof(clap_plugin_voice_info, get) == 0);

struct clap_host_voice_info {
  // [main-thread]
  void (*changed)(const clap_host* host) noexcept;
};

static_assert(sizeof(clap_host_voice_info) == 8 && alignof(clap_host_voice_info) == 8);
static_assert(offsetof(clap_host_voice_info, changed) == 0);

}  // namespace arvexo::clap
