// Events: the common header, the core event space's types and records, note
// expressions, transport flags, and the input and output event lists of
// process and params flush.
//
// An event is one block of header.size bytes that may be copied with memcpy.
#pragma once

#ifndef ARVEXO_CLAP_ABI
#error "CLAP declarations are for the CLAP front-end only: link arvexo_clap_abi"
#endif

#include "arvexo/formats/clap/abi/types.h"

namespace arvexo::clap {

struct clap_event_header {
  uint32_t size;      // of the whole event, header included
  uint32_t time;      // frame offset in the block: 0 <= time < frames_count
  uint16_t space_id;  // CLAP_CORE_EVENT_SPACE_ID for the types below; ignore unknown spaces
  uint16_t type;      // CLAP_EVENT_*
  uint32_t flags;     // CLAP_EVENT_IS_LIVE | CLAP_EVENT_DONT_RECORD
};

static_assert(sizeof(clap_event_header) == 16 && alignof(clap_event_header) == 4);
static_assert(offsetof(clap_event_header, size) == 0);
static_assert(offsetof(clap_event_header, time) == 4);
static_assert(offsetof(clap_event_header, space_id) == 8);
static_assert(offsetof(clap_event_header, type) == 10);
static_assert(offsetof(clap_event_header, flags) == 12);

// The event space of every type below. Other spaces come from the
// event-registry extension.
inline constexpr uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

// clap_event_header::flags.
inline constexpr uint32_t CLAP_EVENT_IS_LIVE = 1 << 0;      // a live user action
inline constexpr uint32_t CLAP_EVENT_DONT_RECORD = 1 << 1;  // the host should not record it

// clap_event_header::type in the core space.
inline constexpr uint16_t CLAP_EVENT_NOTE_ON = 0;
inline constexpr uint16_t CLAP_EVENT_NOTE_OFF = 1;
inline constexpr uint16_t CLAP_EVENT_NOTE_CHOKE = 2;
inline constexpr uint16_t CLAP_EVENT_NOTE_END = 3;  // plug-in to host: a voice ended
inline constexpr uint16_t CLAP_EVENT_NOTE_EXPRESSION = 4;
inline constexpr uint16_t CLAP_EVENT_PARAM_VALUE = 5;
inline constexpr uint16_t CLAP_EVENT_PARAM_MOD = 6;
inline constexpr uint16_t CLAP_EVENT_PARAM_GESTURE_BEGIN = 7;
inline constexpr uint16_t CLAP_EVENT_PARAM_GESTURE_END = 8;
inline constexpr uint16_t CLAP_EVENT_TRANSPORT = 9;
inline constexpr uint16_t CLAP_EVENT_MIDI = 10;
inline constexpr uint16_t CLAP_EVENT_MIDI_SYSEX = 11;
inline constexpr uint16_t CLAP_EVENT_MIDI2 = 12;

// Note addresses (port_index, channel, key, note_id) use -1 as a wildcard.

// NOTE_ON, NOTE_OFF, NOTE_CHOKE, NOTE_END. Velocity 0 on NOTE_ON is a note-on.
struct clap_event_note {
  clap_event_header header;
  int32_t note_id;     // host-given >= 0, or -1
  int16_t port_index;  // note port index
  int16_t channel;     // 0-15
  int16_t key;         // 0-127, 60 = middle C
  double velocity;     // 0-1
};

static_assert(sizeof(clap_event_note) == 40 && alignof(clap_event_note) == 8);
static_assert(offsetof(clap_event_note, header) == 0);
static_assert(offsetof(clap_event_note, note_id) == 16);
static_assert(offsetof(clap_event_note, port_index) == 20);
static_assert(offsetof(clap_event_note, channel) == 22);
static_assert(offsetof(clap_event_note, key) == 24);
static_assert(offsetof(clap_event_note, velocity) == 32);

// clap_event_note_expression::expression_id. Values are absolute, relative to
// the voice's default: VOLUME 0 < x <= 4 (gain 20*log(x) dB), PAN 0 left,
// 0.5 centre, 1 right, TUNING in semitones -120 ... +120, the others 0 ... 1.
inline constexpr clap_note_expression CLAP_NOTE_EXPRESSION_VOLUME = 0;
inline constexpr clap_note_expression CLAP_NOTE_EXPRESSION_PAN = 1;
inline constexpr clap_note_expression CLAP_NOTE_EXPRESSION_TUNING = 2;
inline constexpr clap_note_expression CLAP_NOTE_EXPRESSION_VIBRATO = 3;
inline constexpr clap_note_expression CLAP_NOTE_EXPRESSION_EXPRESSION = 4;
inline constexpr clap_note_expression CLAP_NOTE_EXPRESSION_BRIGHTNESS = 5;
inline constexpr clap_note_expression CLAP_NOTE_EXPRESSION_PRESSURE = 6;

struct clap_event_note_expression {
  clap_event_header header;
  clap_note_expression expression_id;  // CLAP_NOTE_EXPRESSION_*
  int32_t note_id;
  int16_t port_index;
  int16_t channel;
  int16_t key;
  double value;
};

static_assert(sizeof(clap_event_note_expression) == 40 && alignof(clap_event_note_expression) == 8);
static_assert(offsetof(clap_event_note_expression, header) == 0);
static_assert(offsetof(clap_event_note_expression, expression_id) == 16);
static_assert(offsetof(clap_event_note_expression, note_id) == 20);
static_assert(offsetof(clap_event_note_expression, port_index) == 24);
static_assert(offsetof(clap_event_note_expression, channel) == 26);
static_assert(offsetof(clap_event_note_expression, key) == 28);
static_assert(offsetof(clap_event_note_expression, value) == 32);

// A parameter's plain value. With note_id, port_index, channel and key all -1
// the change is global; otherwise it addresses voices.
struct clap_event_param_value {
  clap_event_header header;
  clap_id param_id;
  void* cookie;  // clap_param_info::cookie as the host echoes it, or null
  int32_t note_id;
  int16_t port_index;
  int16_t channel;
  int16_t key;
  double value;  // plain, in [min_value, max_value]
};

static_assert(sizeof(clap_event_param_value) == 56 && alignof(clap_event_param_value) == 8);
static_assert(offsetof(clap_event_param_value, header) == 0);
static_assert(offsetof(clap_event_param_value, param_id) == 16);
static_assert(offsetof(clap_event_param_value, cookie) == 24);
static_assert(offsetof(clap_event_param_value, note_id) == 32);
static_assert(offsetof(clap_event_param_value, port_index) == 36);
static_assert(offsetof(clap_event_param_value, channel) == 38);
static_assert(offsetof(clap_event_param_value, key) == 40);
static_assert(offsetof(clap_event_param_value, value) == 48);

// Modulation added to a parameter's value, in plain units.
struct clap_event_param_mod {
  clap_event_header header;
  clap_id param_id;
  void* cookie;
  int32_t note_id;
  int16_t port_index;
  int16_t channel;
  int16_t key;
  double amount;
};

static_assert(sizeof(clap_event_param_mod) == 56 && alignof(clap_event_param_mod) == 8);
static_assert(offsetof(clap_event_param_mod, header) == 0);
static_assert(offsetof(clap_event_param_mod, param_id) == 16);
static_assert(offsetof(clap_event_param_mod, cookie) == 24);
static_assert(offsetof(clap_event_param_mod, note_id) == 32);
static_assert(offsetof(clap_event_param_mod, port_index) == 36);
static_assert(offsetof(clap_event_param_mod, channel) == 38);
static_assert(offsetof(clap_event_param_mod, key) == 40);
static_assert(offsetof(clap_event_param_mod, amount) == 48);

// PARAM_GESTURE_BEGIN / PARAM_GESTURE_END; they alternate per parameter.
struct clap_event_param_gesture {
  clap_event_header header;
  clap_id param_id;
};

static_assert(sizeof(clap_event_param_gesture) == 20 && alignof(clap_event_param_gesture) == 4);
static_assert(offsetof(clap_event_param_gesture, header) == 0);
static_assert(offsetof(clap_event_param_gesture, param_id) == 16);

// clap_event_transport::flags. A field whose HAS_ flag is clear is meaningless.
inline constexpr uint32_t CLAP_TRANSPORT_HAS_TEMPO = 1 << 0;
inline constexpr uint32_t CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1 << 1;
inline constexpr uint32_t CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1 << 2;
inline constexpr uint32_t CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1 << 3;
inline constexpr uint32_t CLAP_TRANSPORT_IS_PLAYING = 1 << 4;
inline constexpr uint32_t CLAP_TRANSPORT_IS_RECORDING = 1 << 5;
inline constexpr uint32_t CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1 << 6;
inline constexpr uint32_t CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1 << 7;

// The transport at sample 0 of a block (clap_process::transport), or a
// sample-accurate change as an event.
struct clap_event_transport {
  clap_event_header header;
  uint32_t flags;  // CLAP_TRANSPORT_*
  clap_beattime song_pos_beats;
  clap_sectime song_pos_seconds;
  double tempo;      // BPM
  double tempo_inc;  // tempo change per sample until the next transport event
  clap_beattime loop_start_beats;
  clap_beattime loop_end_beats;
  clap_sectime loop_start_seconds;
  clap_sectime loop_end_seconds;
  clap_beattime bar_start;  // start of the current bar
  int32_t bar_number;       // the bar at song position 0 is bar 0
  uint16_t tsig_num;
  uint16_t tsig_denom;
};

static_assert(sizeof(clap_event_transport) == 104 && alignof(clap_event_transport) == 8);
static_assert(offsetof(clap_event_transport, header) == 0);
static_assert(offsetof(clap_event_transport, flags) == 16);
static_assert(offsetof(clap_event_transport, song_pos_beats) == 24);
static_assert(offsetof(clap_event_transport, song_pos_seconds) == 32);
static_assert(offsetof(clap_event_transport, tempo) == 40);
static_assert(offsetof(clap_event_transport, tempo_inc) == 48);
static_assert(offsetof(clap_event_transport, loop_start_beats) == 56);
static_assert(offsetof(clap_event_transport, loop_end_beats) == 64);
static_assert(offsetof(clap_event_transport, loop_start_seconds) == 72);
static_assert(offsetof(clap_event_transport, loop_end_seconds) == 80);
static_assert(offsetof(clap_event_transport, bar_start) == 88);
static_assert(offsetof(clap_event_transport, bar_number) == 96);
static_assert(offsetof(clap_event_transport, tsig_num) == 100);
static_assert(offsetof(clap_event_transport, tsig_denom) == 102);

// A MIDI 1 channel message on a note port with the MIDI dialect.
struct clap_event_midi {
  clap_event_header header;
  uint16_t port_index;
  uint8_t data[3];  // status, data1, data2
};

static_assert(sizeof(clap_event_midi) == 24 && alignof(clap_event_midi) == 4);
static_assert(offsetof(clap_event_midi, header) == 0);
static_assert(offsetof(clap_event_midi, port_index) == 16);
static_assert(offsetof(clap_event_midi, data) == 18);

// buffer is valid only during the process call that delivered it (host to
// plug-in) or during try_push (plug-in to host); keeping it means copying.
struct clap_event_midi_sysex {
  clap_event_header header;
  uint16_t port_index;
  const uint8_t* buffer;
  uint32_t size;
};

static_assert(sizeof(clap_event_midi_sysex) == 40 && alignof(clap_event_midi_sysex) == 8);
static_assert(offsetof(clap_event_midi_sysex, header) == 0);
static_assert(offsetof(clap_event_midi_sysex, port_index) == 16);
static_assert(offsetof(clap_event_midi_sysex, buffer) == 24);
static_assert(offsetof(clap_event_midi_sysex, size) == 32);

// One MIDI 2 universal MIDI packet, on a note port with the MIDI2 dialect.
struct clap_event_midi2 {
  clap_event_header header;
  uint16_t port_index;
  uint32_t data[4];
};

static_assert(sizeof(clap_event_midi2) == 36 && alignof(clap_event_midi2) == 4);
static_assert(offsetof(clap_event_midi2, header) == 0);
static_assert(offsetof(clap_event_midi2, port_index) == 16);
static_assert(offsetof(clap_event_midi2, data) == 20);

// Host to plug-in, sorted by time, read-only. The slots run on the thread of
// the call that handed the list over (process, or params flush).
struct clap_input_events {
  void* ctx;  // the host's

  // [caller's thread] Number of events.
  uint32_t (*size)(const clap_input_events* list) noexcept;

  // [caller's thread] Owned by the list; valid during the call that handed
  // the list over.
  const clap_event_header* (*get)(const clap_input_events* list, uint32_t index) noexcept;
};

static_assert(sizeof(clap_input_events) == 24 && alignof(clap_input_events) == 8);
static_assert(offsetof(clap_input_events, ctx) == 0);
static_assert(offsetof(clap_input_events, size) == 8);
static_assert(offsetof(clap_input_events, get) == 16);

// Plug-in to host, pushed in time order during process or params flush.
struct clap_output_events {
  void* ctx;  // the host's

  // [caller's thread] The host copies header.size bytes; false: not stored.
  bool (*try_push)(const clap_output_events* list, const clap_event_header* event) noexcept;
};

static_assert(sizeof(clap_output_events) == 16 && alignof(clap_output_events) == 8);
static_assert(offsetof(clap_output_events, ctx) == 0);
static_assert(offsetof(clap_output_events, try_push) == 8);

}  // namespace arvexo::clap
