#include "arvexo/formats/clap/process_block.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "arvexo/engine/instance_process.h"
#include "arvexo/formats/clap/plugin.h"
#include "arvexo/midi/event.h"

namespace arvexo::clap {

namespace {

bool IsCore(const clap_event_header* h) noexcept {
  return h && h->space_id == CLAP_CORE_EVENT_SPACE_ID;
}

// A note event of the core space as a NoteOn or NoteOff; a choke silences like a note-off.
// Wildcard or out-of-range addresses are skipped: the engine's notes are concrete.
bool ConvertNote(const clap_event_header* h, midi::Event& out) {
  if (h->size < sizeof(clap_event_note)) return false;
  const auto* n = reinterpret_cast<const clap_event_note*>(h);
  if (n->channel < 0 || n->channel > 15 || n->key < 0 || n->key > 127) return false;
  const auto channel = static_cast<uint8_t>(n->channel);
  const auto key = static_cast<uint8_t>(n->key);
  const uint8_t velocity = midi::velocityToMIDI(n->velocity);
  switch (h->type) {
    case CLAP_EVENT_NOTE_ON:
      out = midi::NewNoteOn(channel, key, velocity);
      break;
    case CLAP_EVENT_NOTE_OFF:
      out = midi::NewNoteOff(channel, key, velocity);
      break;
    case CLAP_EVENT_NOTE_CHOKE:
      out = midi::NewNoteOff(channel, key, 0);
      break;
    default:
      return false;
  }
  return true;
}

// A MIDI 1 channel or real-time message; sysex is not carried (its payload would allocate).
bool ConvertMIDI(const clap_event_header* h, midi::Event& out) {
  if (h->size < sizeof(clap_event_midi)) return false;
  const auto* m = reinterpret_cast<const clap_event_midi*>(h);
  const uint8_t status = m->data[0];
  const uint8_t d1 = m->data[1] & 0x7F, d2 = m->data[2] & 0x7F;
  out = midi::Event{};
  if (status >= 0xF0) {
    switch (status) {
      case 0xF8:
        out.Type = midi::EventType::Clock;
        return true;
      case 0xFA:
        out.Type = midi::EventType::Start;
        return true;
      case 0xFB:
        out.Type = midi::EventType::Continue;
        return true;
      case 0xFC:
        out.Type = midi::EventType::Stop;
        return true;
      case 0xFE:
        out.Type = midi::EventType::ActiveSensing;
        return true;
      case 0xFF:
        out.Type = midi::EventType::Reset;
        return true;
      default:
        return false;
    }
  }
  out.Channel = status & 0x0F;
  switch (status & 0xF0) {
    case 0x80:
      out = midi::NewNoteOff(status & 0x0F, d1, d2);
      return true;
    // A MIDI note-on with velocity 0 is a note-off by MIDI's own rule.
    case 0x90:
      out = d2 ? midi::NewNoteOn(status & 0x0F, d1, d2) : midi::NewNoteOff(status & 0x0F, d1, 0);
      return true;
    case 0xA0:
      out.Type = midi::EventType::PolyPressure;
      out.Data1 = d1;
      out.Data2 = d2;
      return true;
    case 0xB0:
      out.Type = midi::EventType::ControlChange;
      out.Data1 = d1;
      out.Data2 = d2;
      return true;
    case 0xC0:
      out.Type = midi::EventType::ProgramChange;
      out.Data1 = d1;
      return true;
    case 0xD0:
      out.Type = midi::EventType::ChannelPressure;
      out.Data1 = d1;
      return true;
    case 0xE0:
      out.Type = midi::EventType::PitchBend;
      out.Bend = static_cast<int16_t>(((d2 << 7) | d1) - 8192);
      return true;
    default:
      return false;
  }
}

int32_t OffsetOf(const clap_event_header& h) noexcept {
  return h.time > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())
             ? std::numeric_limits<int32_t>::max()
             : static_cast<int32_t>(h.time);
}

// A note or MIDI event of the core space into the sink; anything else is skipped. Kept out
// of the walk's loop, which then holds the parameter path's state in registers.
[[gnu::noinline]] void AddNoteOrMIDI(const clap_event_header* h, engine::EventSink& sink) {
  midi::Event e;
  bool ok = false;
  switch (h->type) {
    case CLAP_EVENT_NOTE_ON:
    case CLAP_EVENT_NOTE_OFF:
    case CLAP_EVENT_NOTE_CHOKE:
      ok = ConvertNote(h, e);
      break;
    case CLAP_EVENT_MIDI:
      ok = ConvertMIDI(h, e);
      break;
    default:
      break;
  }
  if (!ok) return;
  e.Offset = OffsetOf(*h);
  sink.Add(e);
}

engine::HostBus BusAt(const clap_audio_buffer* buses, uint32_t count, int32_t index) noexcept {
  if (!buses || index < 0 || static_cast<uint32_t>(index) >= count) return {};
  const clap_audio_buffer& b = buses[index];
  if (b.channel_count > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return {};
  return {static_cast<int32_t>(b.channel_count), b.data32};
}

}  // namespace

uint32_t EventCount(const clap_input_events* list) noexcept {
  return list && list->size ? list->size(list) : 0;
}

const clap_event_header* EventAt(const clap_input_events* list, uint32_t index) noexcept {
  return list && list->get ? list->get(list, index) : nullptr;
}

const clap_event_param_value* GlobalParamValue(const clap_event_header* h) noexcept {
  if (!IsCore(h) || h->type != CLAP_EVENT_PARAM_VALUE || h->size < sizeof(clap_event_param_value)) {
    return nullptr;
  }
  const auto* v = reinterpret_cast<const clap_event_param_value*>(h);
  // Per-voice values address parameters flagged per note, key, channel or port; ours are
  // all global, so such events are not ours to apply.
  if (v->note_id != -1 || v->port_index != -1 || v->channel != -1 || v->key != -1) return nullptr;
  return v;
}

int32_t ProcessBlock::NumSamples() const noexcept {
  const uint32_t n = p_.frames_count;
  return n > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())
             ? std::numeric_limits<int32_t>::max()
             : static_cast<int32_t>(n);
}

int32_t ProcessBlock::NumInputBuses() const noexcept {
  return p_.audio_inputs ? static_cast<int32_t>(std::min<uint32_t>(p_.audio_inputs_count, 1u << 16))
                         : 0;
}

int32_t ProcessBlock::NumOutputBuses() const noexcept {
  return p_.audio_outputs
             ? static_cast<int32_t>(std::min<uint32_t>(p_.audio_outputs_count, 1u << 16))
             : 0;
}

engine::HostBus ProcessBlock::InputBus(int32_t index) const noexcept {
  return BusAt(p_.audio_inputs, p_.audio_inputs_count, index);
}

engine::HostBus ProcessBlock::OutputBus(int32_t index) const noexcept {
  return BusAt(p_.audio_outputs, p_.audio_outputs_count, index);
}

// Every field is written once, the host's value or zero, instead of clearing the whole
// record first and writing it again.
void ProcessBlock::ReadTransport(process::TransportInfo& t) const noexcept {
  constexpr double kBeat = static_cast<double>(CLAP_BEATTIME_FACTOR);
  constexpr double kSecond = static_cast<double>(CLAP_SECTIME_FACTOR);
  t.HasContinuousTime = p_.steady_time >= 0;
  t.ContinuousTimeSamples = t.HasContinuousTime ? p_.steady_time : 0;
  const clap_event_transport* tr = p_.transport;
  const uint32_t f = tr ? tr->flags : 0;
  t.IsPlaying = (f & CLAP_TRANSPORT_IS_PLAYING) != 0;
  t.IsRecording = (f & CLAP_TRANSPORT_IS_RECORDING) != 0;
  t.IsCycling = (f & CLAP_TRANSPORT_IS_LOOP_ACTIVE) != 0;
  t.HasTempo = (f & CLAP_TRANSPORT_HAS_TEMPO) != 0;
  t.Tempo = t.HasTempo ? tr->tempo : 0;
  t.HasTimeSignature = (f & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) != 0;
  t.TimeSigNumerator = t.HasTimeSignature ? tr->tsig_num : 0;
  t.TimeSigDenominator = t.HasTimeSignature ? tr->tsig_denom : 0;
  const bool beats = (f & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) != 0;
  t.HasMusicalTime = beats;
  t.ProjectTimeMusic = beats ? static_cast<double>(tr->song_pos_beats) / kBeat : 0;
  t.HasBarPosition = beats;
  t.BarPositionMusic = beats ? static_cast<double>(tr->bar_start) / kBeat : 0;
  t.HasCycle = beats && t.IsCycling;
  t.CycleStartMusic = t.HasCycle ? static_cast<double>(tr->loop_start_beats) / kBeat : 0;
  t.CycleEndMusic = t.HasCycle ? static_cast<double>(tr->loop_end_beats) / kBeat : 0;
  t.ProjectTimeSamples = 0;
  if ((f & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE) && std::isfinite(sampleRate_)) {
    const double samples =
        std::round(static_cast<double>(tr->song_pos_seconds) / kSecond * sampleRate_);
    if (std::abs(samples) < 9.0e18) t.ProjectTimeSamples = static_cast<int64_t>(samples);
  }
  t.SamplesToNextClock = 0;
}

// Inlined into each caller, so a sink it does not fill costs no test per event.
[[gnu::always_inline]] inline void ProcessBlock::Walk(uint32_t n, engine::EventSink* events,
                                                      engine::ChangeSink* changes) {
  const clap_input_events* list = p_.in_events;
  if (!list->get) return;
  // The list and its functions are the host's constants for the call: read once.
  auto* const get = list->get;
  ParamTable::Reader table = table_.Read();
  for (uint32_t i = 0; i < n; ++i) {
    const clap_event_header* h = get(list, i);
    if (!IsCore(h)) continue;  // other spaces are not ours to read
    if (h->type == CLAP_EVENT_PARAM_VALUE) {
      const clap_event_param_value* v = GlobalParamValue(h);
      if (!v || !changes) continue;
      double normalized;
      if (table.Normalize(v->param_id, v->value, normalized)) {
        changes->Add(v->param_id, normalized, OffsetOf(*h));
      } else {
        // A parameter the table does not hold takes the engine's own conversion.
        changes->AddPlain(v->param_id, v->value, OffsetOf(*h));
      }
      continue;
    }
    if (events) AddNoteOrMIDI(h, *events);
  }
}

void ProcessBlock::ReadChanges(engine::ChangeSink& sink) noexcept {
  // Without an event sink nothing can allocate.
  if (const uint32_t n = EventCount(p_.in_events)) Walk(n, nullptr, &sink);
}

void ProcessBlock::ReadEvents(engine::EventSink& sink) {
  if (const uint32_t n = EventCount(p_.in_events)) Walk(n, &sink, nullptr);
}

// Most blocks bring no events: the count alone decides that, and the walk is a call of its
// own, so a block without events does not set it up.
void ProcessBlock::ReadInput(engine::EventSink& events, engine::ChangeSink& changes) {
  if (const uint32_t n = EventCount(p_.in_events)) WalkAll(n, events, changes);
}

[[gnu::noinline]] void ProcessBlock::WalkAll(uint32_t n, engine::EventSink& events,
                                             engine::ChangeSink& changes) {
  Walk(n, &events, &changes);
}

bool ProcessBlock::CanSendNotes() const noexcept {
  return p_.out_events && p_.out_events->try_push;
}

void ProcessBlock::SendNote(int32_t sampleOffset, uint8_t channel, uint8_t pitch, uint8_t velocity,
                            bool noteOn) noexcept {
  if (!CanSendNotes()) return;
  clap_event_note e;
  std::memset(&e, 0, sizeof e);
  e.header.size = sizeof e;
  e.header.time = static_cast<uint32_t>(sampleOffset < 0 ? 0 : sampleOffset);
  e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
  e.header.type = noteOn ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF;
  e.note_id = -1;
  e.port_index = 0;
  e.channel = channel;
  e.key = pitch;
  e.velocity = velocity / 127.0;
  // A full host list drops the note; nothing else can be done on the audio thread.
  p_.out_events->try_push(p_.out_events, &e.header);
}

void ProcessBlock::SilenceOutputs() noexcept {
  if (!p_.audio_outputs) return;
  const size_t n = p_.frames_count;
  for (uint32_t b = 0; b < p_.audio_outputs_count; ++b) {
    clap_audio_buffer& bus = p_.audio_outputs[b];
    for (uint32_t c = 0; c < bus.channel_count; ++c) {
      if (bus.data32 && bus.data32[c])
        std::memset(bus.data32[c], 0, n * sizeof(float));
      else if (bus.data64 && bus.data64[c])
        std::memset(bus.data64[c], 0, n * sizeof(double));
    }
  }
}

inline void ProcessBlock::ScanBuses() noexcept {
  // Our ports never offer 64-bit samples; a port the host passes as 64-bit only is refused.
  auto only64 = [](const clap_audio_buffer& b) noexcept {
    return !b.data32 && b.data64 && b.channel_count > 0;
  };
  bool refused = false;
  if (const clap_audio_buffer* in = p_.audio_inputs) {
    for (uint32_t i = 0; i < p_.audio_inputs_count; ++i) refused |= only64(in[i]);
  }
  if (clap_audio_buffer* out = p_.audio_outputs) {
    for (uint32_t i = 0; i < p_.audio_outputs_count; ++i) {
      out[i].constant_mask = 0;
      refused |= only64(out[i]);
    }
  }
  is32Bit_ = !refused;
}

Error ProcessBlock::ProcessOn(engine::Instance& instance) {
  ScanBuses();
  return instance.ProcessWith(*this);
}

// The instance's process call lives beside the block it builds, so the engine's call and
// every read of the host's record are inlined into it.
clap_process_status PluginInstance::Process(const clap_process* process) {
  if (!process) return CLAP_PROCESS_ERROR;
  ProcessBlock block(*process, sampleRate_, params_);
  if (CurrentPhase() != Phase::Processing) {
    // Outside processing the host hears silence, and learns the call was out of order.
    block.ScanBuses();
    block.SilenceOutputs();
    return CLAP_PROCESS_ERROR;
  }
  // The editor's edits come first, at the block's start, so automation recording sees the
  // gesture begin before any value.
  if (process->out_events && edits_.Pending()) DrainEdits(process->out_events, 0);
  if (auto err = block.ProcessOn(*instance_); err) {
    block.SilenceOutputs();
    return CLAP_PROCESS_ERROR;
  }
  return CLAP_PROCESS_CONTINUE;
}

}  // namespace arvexo::clap
