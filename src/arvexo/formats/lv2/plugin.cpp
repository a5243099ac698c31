// The plug-in side of an LV2 instance: features, ports, activation and run(). run() reads
// the host's ports through a BlockIO the engine drives, exactly as a VST 3 process call.
#include "arvexo/formats/lv2/plugin.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "arvexo/core/fault.h"
#include "arvexo/engine/classes.h"
#include "arvexo/engine/instance_process.h"
#include "arvexo/formats/lv2/names.h"
#include "arvexo/framework/param/parameter.h"
#include "arvexo/framework/process/setup.h"

namespace arvexo::lv2 {

void URIDs::Map(const LV2_URID_Map& m) {
  auto u = [&](const char* uri) { return m.map(m.handle, uri); };
  atomChunk = u(LV2_ATOM__Chunk);
  atomSequence = u(LV2_ATOM__Sequence);
  atomObject = u(LV2_ATOM__Object);
  atomBlank = u(LV2_ATOM__Blank);
  atomFloat = u(LV2_ATOM__Float);
  atomDouble = u(LV2_ATOM__Double);
  atomInt = u(LV2_ATOM__Int);
  atomLong = u(LV2_ATOM__Long);
  atomFrameTime = u(LV2_ATOM__frameTime);
  midiEvent = u(LV2_MIDI__MidiEvent);
  timePosition = u(LV2_TIME__Position);
  timeFrame = u(LV2_TIME__frame);
  timeSpeed = u(LV2_TIME__speed);
  timeBpm = u(LV2_TIME__beatsPerMinute);
  timeBar = u(LV2_TIME__bar);
  timeBarBeat = u(LV2_TIME__barBeat);
  timeBeat = u(LV2_TIME__beat);
  timeBeatsPerBar = u(LV2_TIME__beatsPerBar);
  timeBeatUnit = u(LV2_TIME__beatUnit);
  state = u(kStateURI);
  maxBlockLength = u(LV2_BUF_SIZE__maxBlockLength);
}

namespace {

// A number atom of any of the four numeric types.
bool NumberOf(const URIDs& u, const LV2_Atom* a, double& out) noexcept {
  if (!a) return false;
  if (a->type == u.atomFloat && a->size >= sizeof(float)) {
    out = reinterpret_cast<const LV2_Atom_Float*>(a)->body;
  } else if (a->type == u.atomDouble && a->size >= sizeof(double)) {
    out = reinterpret_cast<const LV2_Atom_Double*>(a)->body;
  } else if (a->type == u.atomInt && a->size >= sizeof(int32_t)) {
    out = reinterpret_cast<const LV2_Atom_Int*>(a)->body;
  } else if (a->type == u.atomLong && a->size >= sizeof(int64_t)) {
    out = static_cast<double>(reinterpret_cast<const LV2_Atom_Long*>(a)->body);
  } else {
    return false;
  }
  return std::isfinite(out);
}

// The events of a frame-stamped sequence port; null when there are none to walk (an empty
// sequence, the common case, included).
const LV2_Atom_Sequence* SequenceAt(void* data, const URIDs& u) noexcept {
  auto* seq = static_cast<const LV2_Atom_Sequence*>(data);
  if (!seq || seq->atom.type != u.atomSequence || seq->atom.size <= sizeof(LV2_Atom_Sequence_Body))
    return nullptr;
  // Only frame-stamped sequences (the usual ones); beat time is not read.
  if (seq->body.unit != 0 && seq->body.unit != u.atomFrameTime) return nullptr;
  return seq;
}

// Stands for a control port the host has not connected: no value, so never applied.
constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();

// The channel tables of a later piece: the host's pointers moved on by `start` samples.
void MoveTables(const std::vector<std::vector<float*>>& from, std::vector<std::vector<float*>>& to,
                uint32_t start) noexcept {
  for (size_t b = 0; b < from.size(); ++b) {
    for (size_t c = 0; c < from[b].size(); ++c)
      to[b][c] = from[b][c] ? from[b][c] + start : nullptr;
  }
}

}  // namespace

// One piece of a run() call (the whole call unless it is longer than the largest block)
// behind the engine's BlockIO. The first piece reads the host's channel pointers as they
// were connected; later ones read them moved to the piece. [audio thread] no allocation,
// no lock.
class RunBlock final : public engine::BlockIO {
 public:
  RunBlock(PluginInstance& p, uint32_t start, uint32_t length, bool reapply,
           LV2_Atom_Forge* forge) noexcept
      : p_(p),
        in_(start == 0 ? p.inTables_ : p.inPiece_),
        out_(start == 0 ? p.outTables_ : p.outPiece_),
        start_(start),
        length_(length),
        reapply_(reapply),
        forge_(forge) {
    if (start == 0) return;
    MoveTables(p_.inTables_, p_.inPiece_, start);
    MoveTables(p_.outTables_, p_.outPiece_, start);
  }

  int32_t NumSamples() const noexcept override { return static_cast<int32_t>(length_); }
  bool Is32Bit() const noexcept override { return true; }
  int32_t NumInputBuses() const noexcept override { return static_cast<int32_t>(in_.size()); }
  int32_t NumOutputBuses() const noexcept override { return static_cast<int32_t>(out_.size()); }
  engine::HostBus InputBus(int32_t i) const noexcept override { return BusOf(in_, i); }
  engine::HostBus OutputBus(int32_t i) const noexcept override { return BusOf(out_, i); }

  void ReadTransport(process::TransportInfo& t) const noexcept override {
    // Copied from a constant when there is none: a temporary cleared on the spot (a string
    // store the next loads wait for) cost more than the rest of an empty block's call.
    static constexpr process::TransportInfo kNoTransport{};
    t = p_.hasTransport_ ? p_.transport_ : kNoTransport;
    if (p_.hasTransport_) t.ProjectTimeSamples += start_;
  }

  // The control ports that changed since the last block, at offset 0 of the first piece;
  // after a state restore every port with a value. Only a changed port is converted.
  void ReadChanges(engine::ChangeSink& sink) noexcept override {
    if (start_ != 0) return;
    for (ControlInput& c : p_.controls_) {
      const float value = *c.value;
      if (value == c.last && !reapply_) continue;
      if (std::isnan(value)) continue;
      c.last = value;
      sink.Add(c.id, NormalizedFromPort(*c.port, value), 0);
    }
  }

  // MIDI notes of the events input within this piece, at their frames.
  void ReadEvents(engine::EventSink& sink) override {
    if (!p_.layout_.midiIn || !p_.map_) return;
    const LV2_Atom_Sequence* seq = SequenceAt(p_.connected_[p_.layout_.eventsIn], p_.uris_);
    if (!seq) return;
    LV2_ATOM_SEQUENCE_FOREACH(seq, ev) {
      if (ev->body.type != p_.uris_.midiEvent || ev->body.size < 3) continue;
      const int64_t frame = ev->time.frames;
      if (frame < start_ || frame >= int64_t{start_} + length_) continue;
      const auto* msg = reinterpret_cast<const uint8_t*>(ev + 1);
      const uint8_t status = msg[0] & 0xF0, channel = msg[0] & 0x0F;
      const uint8_t pitch = msg[1] & 0x7F, velocity = msg[2] & 0x7F;
      midi::Event e;
      if (status == LV2_MIDI_MSG_NOTE_ON && velocity > 0) {
        e = midi::NewNoteOn(channel, pitch, velocity);
      } else if (status == LV2_MIDI_MSG_NOTE_OFF || status == LV2_MIDI_MSG_NOTE_ON) {
        e = midi::NewNoteOff(channel, pitch, velocity);
      } else {
        continue;
      }
      e.Offset = static_cast<int32_t>(frame - start_);
      sink.Add(e);
    }
  }

  bool CanSendNotes() const noexcept override { return forge_ != nullptr; }

  void SendNote(int32_t offset, uint8_t channel, uint8_t pitch, uint8_t velocity,
                bool noteOn) noexcept override {
    if (!forge_) return;
    const uint8_t msg[3] = {
        static_cast<uint8_t>((noteOn ? LV2_MIDI_MSG_NOTE_ON : LV2_MIDI_MSG_NOTE_OFF) |
                             (channel & 0x0F)),
        static_cast<uint8_t>(pitch & 0x7F), static_cast<uint8_t>(velocity & 0x7F)};
    // A full buffer drops the note: the forge answers 0 and writes nothing more.
    if (!lv2_atom_forge_frame_time(forge_, int64_t{start_} + offset)) return;
    if (!lv2_atom_forge_atom(forge_, sizeof msg, p_.uris_.midiEvent)) return;
    lv2_atom_forge_write(forge_, msg, sizeof msg);
  }

  void SilenceOutputs() noexcept override {
    for (const auto& table : out_) {
      for (float* ch : table) {
        if (ch) std::memset(ch, 0, sizeof(float) * length_);
      }
    }
  }

 private:
  static engine::HostBus BusOf(const std::vector<std::vector<float*>>& tables, int32_t i) noexcept {
    if (i < 0 || static_cast<size_t>(i) >= tables.size()) return {};
    return {static_cast<int32_t>(tables[i].size()), tables[i].data()};
  }

  PluginInstance& p_;
  const std::vector<std::vector<float*>>& in_;
  const std::vector<std::vector<float*>>& out_;
  uint32_t start_, length_;
  bool reapply_;
  LV2_Atom_Forge* forge_;
};

PluginInstance::PluginInstance(std::unique_ptr<engine::Instance> instance, PortLayout layout,
                               double sampleRate)
    : instance_(std::move(instance)), layout_(std::move(layout)), sampleRate_(sampleRate) {
  connected_.assign(layout_.ports.size(), nullptr);
  slot_.assign(layout_.ports.size(), 0);
  for (int32_t n : layout_.inputBusChannels)
    inTables_.emplace_back(static_cast<size_t>(n), nullptr);
  for (int32_t n : layout_.outputBusChannels)
    outTables_.emplace_back(static_cast<size_t>(n), nullptr);
  inPiece_ = inTables_;
  outPiece_ = outTables_;
  for (uint32_t i = 0; i < layout_.ports.size(); ++i) {
    const PortInfo& port = layout_.ports[i];
    switch (port.kind) {
      case PortKind::ControlIn:
      case PortKind::Enabled:
        slot_[i] = static_cast<uint32_t>(controls_.size());
        controls_.push_back({&kNoValue, &port, port.param->ID(), kNoValue});
        break;
      case PortKind::ControlOut:
        slot_[i] = static_cast<uint32_t>(readOnly_.size());
        readOnly_.push_back({nullptr, &port});
        break;
      default:
        break;
    }
  }
}

Error PluginInstance::ReadFeatures(const LV2_Feature* const* features) {
  const LV2_Options_Option* options = nullptr;
  for (const LV2_Feature* const* f = features; f && *f; ++f) {
    if (std::strcmp((*f)->URI, LV2_URID__map) == 0)
      map_ = static_cast<const LV2_URID_Map*>((*f)->data);
    if (std::strcmp((*f)->URI, LV2_OPTIONS__options) == 0)
      options = static_cast<const LV2_Options_Option*>((*f)->data);
  }
  // Notes arrive as mapped MIDI events, so a plug-in with event buses cannot work without
  // the URID map; everything else only loses transport and state without it.
  if (!map_ && (layout_.midiIn || layout_.midiOut)) {
    return Errorf("lv2: the host does not provide the required feature %s", LV2_URID__map);
  }
  if (map_) {
    uris_.Map(*map_);
    lv2_atom_forge_init(&forge_, const_cast<LV2_URID_Map*>(map_));
  }
  if (options && map_) {
    for (const LV2_Options_Option* o = options; o->key; ++o) {
      if (o->key == uris_.maxBlockLength && o->type == uris_.atomInt && o->value) {
        const int32_t n = *static_cast<const int32_t*>(o->value);
        if (n > 0 && n <= engine::kMaxSamplesPerBlock) maxBlock_ = n;
      }
    }
  }
  return Error();
}

// Hosts may connect any port between runs (on the audio thread), so this only stores the
// pointer where run() reads it.
void PluginInstance::ConnectPort(uint32_t port, void* data) noexcept {
  if (port >= connected_.size()) return;
  connected_[port] = data;
  const PortInfo& info = layout_.ports[port];
  switch (info.kind) {
    case PortKind::AudioIn:
      inTables_[static_cast<size_t>(info.bus)][static_cast<size_t>(info.channel)] =
          static_cast<float*>(data);
      break;
    case PortKind::AudioOut:
      outTables_[static_cast<size_t>(info.bus)][static_cast<size_t>(info.channel)] =
          static_cast<float*>(data);
      break;
    case PortKind::ControlIn:
    case PortKind::Enabled:
      controls_[slot_[port]].value = data ? static_cast<const float*>(data) : &kNoValue;
      break;
    case PortKind::ControlOut:
      readOnly_[slot_[port]].out = static_cast<float*>(data);
      break;
    default:
      break;
  }
}

Error PluginInstance::Activate() {
  process::ProcessSetup setup;
  setup.ProcessMode = 0;         // real time
  setup.SymbolicSampleSize = 0;  // 32-bit floats
  setup.MaxSamplesPerBlock = maxBlock_;
  setup.SampleRate = sampleRate_;
  if (auto err = instance_->SetupProcessing(setup); err) return err;
  if (auto err = instance_->SetActive(true); err) return err;
  // A new activation starts from the ports: every one is applied by the first block.
  for (ControlInput& c : controls_) c.last = kNoValue;
  return instance_->SetProcessing(true);
}

Error PluginInstance::Deactivate() {
  auto err = instance_->SetProcessing(false);
  if (auto e = instance_->SetActive(false); e && !err) err = e;
  return err;
}

void PluginInstance::ReadTransportEvents(const LV2_Atom_Sequence& events) noexcept {
  // Positions are taken at the start of the block that carries them.
  LV2_ATOM_SEQUENCE_FOREACH(&events, ev) {
    if (ev->body.type != uris_.atomObject && ev->body.type != uris_.atomBlank) continue;
    const auto* obj = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
    if (obj->body.otype != uris_.timePosition) continue;
    const LV2_Atom *frame = nullptr, *speed = nullptr, *bpm = nullptr, *bar = nullptr,
                   *barBeat = nullptr, *beat = nullptr, *beatsPerBar = nullptr, *beatUnit = nullptr;
    lv2_atom_object_get(obj, uris_.timeFrame, &frame, uris_.timeSpeed, &speed, uris_.timeBpm, &bpm,
                        uris_.timeBar, &bar, uris_.timeBarBeat, &barBeat, uris_.timeBeat, &beat,
                        uris_.timeBeatsPerBar, &beatsPerBar, uris_.timeBeatUnit, &beatUnit, 0);
    process::TransportInfo& t = transport_;
    hasTransport_ = true;
    double v = 0;
    if (NumberOf(uris_, frame, v)) t.ProjectTimeSamples = static_cast<int64_t>(v);
    if (NumberOf(uris_, speed, v)) {
      speed_ = v;
      t.IsPlaying = v != 0;
    }
    if (NumberOf(uris_, bpm, v) && v > 0) {
      t.Tempo = v;
      t.HasTempo = true;
    }
    double perBar = 0, unit = 0;
    if (NumberOf(uris_, beatsPerBar, perBar) && NumberOf(uris_, beatUnit, unit) && perBar > 0 &&
        unit > 0) {
      t.TimeSigNumerator = static_cast<int32_t>(std::lround(perBar));
      t.TimeSigDenominator = static_cast<int32_t>(std::lround(unit));
      t.HasTimeSignature = true;
    }
    // Musical positions in quarter notes, as the process context keeps them.
    const double quarters = t.HasTimeSignature ? 4.0 / t.TimeSigDenominator : 1.0;
    double b = 0, bb = 0;
    if (t.HasTimeSignature && NumberOf(uris_, bar, b) && NumberOf(uris_, barBeat, bb)) {
      t.BarPositionMusic = b * t.TimeSigNumerator * quarters;
      t.ProjectTimeMusic = t.BarPositionMusic + bb * quarters;
      t.HasBarPosition = t.HasMusicalTime = true;
    } else if (NumberOf(uris_, beat, b)) {
      t.ProjectTimeMusic = b * quarters;
      t.HasMusicalTime = true;
    }
  }
}

void PluginInstance::AdvanceTransport(uint32_t frames) noexcept {
  process::TransportInfo& t = transport_;
  t.ProjectTimeSamples += static_cast<int64_t>(std::llround(frames * speed_));
  if (t.HasMusicalTime && t.HasTempo && sampleRate_ > 0) {
    const double quarters = t.HasTimeSignature ? 4.0 / t.TimeSigDenominator : 1.0;
    t.ProjectTimeMusic += frames * speed_ / sampleRate_ * t.Tempo / 60.0 * quarters;
    if (t.HasBarPosition && t.TimeSigNumerator > 0) {
      const double bar = t.TimeSigNumerator * quarters;
      while (t.ProjectTimeMusic - t.BarPositionMusic >= bar) t.BarPositionMusic += bar;
      while (t.ProjectTimeMusic < t.BarPositionMusic) t.BarPositionMusic -= bar;
    }
  }
}

void PluginInstance::WriteOutputs() {
  if (auto* latency = static_cast<float*>(connected_[layout_.latency])) {
    *latency = static_cast<float>(instance_->GetProcessor()->GetLatencySamples());
  }
  // Written every block (a host may have overwritten them), converted only on a change.
  for (ControlOutput& o : readOnly_) {
    if (!o.out) continue;
    const double normalized = o.port->param->GetNormalized();
    const auto bits = std::bit_cast<uint64_t>(normalized);
    if (!o.known || bits != o.normalizedBits) {
      o.value = PortValue(*o.port, normalized);
      o.normalizedBits = bits;
      o.known = true;
    }
    *o.out = o.value;
  }
}

Error PluginInstance::Run(uint32_t frames) {
  // Most blocks carry no events: an empty sequence is not walked.
  if (map_) {
    if (const LV2_Atom_Sequence* events = SequenceAt(connected_[layout_.eventsIn], uris_))
      ReadTransportEvents(*events);
  }
  // Only a restore sets the flag: the common block reads it without a locked exchange.
  const bool reapply = reapply_.load() && reapply_.exchange(false);

  // The events output: a sequence within the capacity the host wrote into it.
  LV2_Atom_Forge_Frame sequence;
  LV2_Atom_Forge* out = nullptr;
  auto* outSeq = layout_.eventsOut != UINT32_MAX
                     ? static_cast<LV2_Atom_Sequence*>(connected_[layout_.eventsOut])
                     : nullptr;
  if (outSeq && map_) {
    const uint32_t capacity = outSeq->atom.size;
    lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(outSeq), capacity);
    if (lv2_atom_forge_sequence_head(&forge_, &sequence, 0)) out = &forge_;
  }

  Error err;
  const auto maxBlock = static_cast<uint32_t>(maxBlock_);
  if (frames <= maxBlock) {
    // The usual call: one block as the host gave it (an empty one too).
    RunBlock block(*this, 0, frames, reapply, out);
    // On the block's own type, so the engine reads the ports without indirect calls.
    err = instance_->ProcessWith(block);
  } else {
    for (uint32_t start = 0; start < frames;) {
      const uint32_t length = std::min(frames - start, maxBlock);
      RunBlock block(*this, start, length, reapply, out);
      if (auto e = instance_->ProcessWith(block); e && !err) err = e;
      start += length;
    }
  }

  if (out) lv2_atom_forge_pop(&forge_, &sequence);
  WriteOutputs();
  if (hasTransport_ && speed_ != 0) AdvanceTransport(frames);
  return err;
}

std::unique_ptr<PluginInstance> Instantiate(const engine::RegisteredClass& cls, double sampleRate,
                                            const LV2_Feature* const* features) {
  auto instance = engine::CreateInstance(cls);
  if (!instance) {
    Log("arvexo: lv2: " + cls.name + " gives no instance\n");
    return nullptr;
  }
  if (auto err = instance->Initialize(nullptr); err) {
    Log("arvexo: lv2: initialize " + cls.name + ": " + err.Message() + "\n");
    return nullptr;
  }
  auto layout = BuildPortLayout(*instance);
  if (layout.err) {
    Log("arvexo: lv2: " + cls.name + ": " + layout.err.Message() + "\n");
    return nullptr;
  }
  auto p =
      std::make_unique<PluginInstance>(std::move(instance), std::move(layout.value), sampleRate);
  if (auto err = p->ReadFeatures(features); err) {
    Log("arvexo: " + err.Message() + " (" + cls.name + ")\n");
    return nullptr;
  }
  return p;
}

}  // namespace arvexo::lv2
