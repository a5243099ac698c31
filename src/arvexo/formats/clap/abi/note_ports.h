// The note-ports extension (plug-in and host) with its note dialects.
//
// Without note-ports a plug-in gets no note or MIDI events and sends none.
// The ports change only while the plug-in is inactive.
#pragma once

#ifndef ARVEXO_CLAP_ABI
#error "CLAP declarations are for the CLAP front-end only: link arvexo_clap_abi"
#endif

#include "arvexo/formats/clap/abi/host.h"
#include "arvexo/formats/clap/abi/plugin.h"

namespace arvexo::clap {

inline constexpr char CLAP_EXT_NOTE_PORTS[] = "clap.note-ports";

// Dialect bits. A port listing several must accept all of them. CLAP:
// clap_event_note and note expressions; MIDI: clap_event_midi; MIDI_MPE:
// clap_event_midi with MPE; MIDI2: clap_event_midi2.
inline constexpr uint32_t CLAP_NOTE_DIALECT_CLAP = 1 << 0;
inline constexpr uint32_t CLAP_NOTE_DIALECT_MIDI = 1 << 1;
inline constexpr uint32_t CLAP_NOTE_DIALECT_MIDI_MPE = 1 << 2;
inline constexpr uint32_t CLAP_NOTE_DIALECT_MIDI2 = 1 << 3;

struct clap_note_port_info {
  clap_id id;
  uint32_t supported_dialects;  // CLAP_NOTE_DIALECT_* bits
  uint32_t preferred_dialect;   // exactly one bit
  char name[CLAP_NAME_SIZE];
};

static_assert(sizeof(clap_note_port_info) == 268 && alignof(clap_note_port_info) == 4);
static_assert(offsetof(clap_note_port_info, id) == 0);
static_assert(offsetof(clap_note_port_info, supported_dialects) == 4);
static_assert(offsetof(clap_note_port_info, preferred_dialect) == 8);
static_assert(offsetof(clap_note_port_info, name) == 12);

struct clap_plugin_note_ports {
  // [main-thread]
  uint32_t (*count)(const clap_plugin* plugin, bool is_input) noexcept;

  // [main-thread]
  bool (*get)(const clap_plugin* plugin, uint32_t index, bool is_input,
              clap_note_port_info* info) noexcept;
};

static_assert(sizeof(clap_plugin_note_ports) == 16 && alignof(clap_plugin_note_ports) == 8);
static_assert(offsetof(clap_plugin_note_ports, count) == 0);
static_assert(offsetof(clap_plugin_note_ports, get) == 8);

// clap_host_note_ports::rescan flags.
inline constexpr uint32_t CLAP_NOTE_PORTS_RESCAN_ALL = 1 << 0;  // inactive only
inline constexpr uint32_t CLAP_NOTE_PORTS_RESCAN_NAMES = 1 << 1;

struct clap_host_note_ports {
  // [main-thread] CLAP_NOTE_DIALECT_* bits the host handles.
  uint32_t (*supported_dialects)(const clap_host* host) noexcept;

  // [main-thread]
  void (*rescan)(const clap_host* host, uint32_t flags) noexcept;
};

static_assert(sizeof(clap_host_note_ports) == 16 && alignof(clap_host_note_ports) == 8);
static_assert(offsetof(clap_host_note_ports, supported_dialects) == 0);
static_assert(offsetof(clap_host_note_ports, rescan) == 8);

}  // namespace arvexo::clap
