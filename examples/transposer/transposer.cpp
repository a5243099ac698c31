/*
 * Shifts MIDI notes by a rounded number of semitones while remembering, per channel and key, the
 * pitch that was sent. ProcessAudio reads the amount once per call and then takes the events in
 * turn: a start stores its pitch in sent_, and a release reads that pitch back and resets the
 * entry to -1. Releases therefore do not depend on the current amount. The constructor and the
 * reset callback fill the map with -1, since 0 is a valid note. The two text functions are the
 * parameter's formatter and parser.
 */
#include "transposer.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace example::transposer {

using namespace arvexo;

namespace {

// The sign is added for positive values alone, since %d writes the minus itself: 7 gives "+7 st"
// and 0 gives "0 st".
std::string formatSemitones(double plain) {
  const int v = static_cast<int>(std::lround(plain));
  char buf[32];
  std::snprintf(buf, sizeof buf, v > 0 ? "+%d st" : "%d st", v);
  return buf;
}

Result<double> parseSemitones(std::string_view text) {
  std::string_view s = param::TrimSpace(text);
  // Removes at most one unit from the end, ignoring case, and trims again: "7 semitones" becomes
  // "7". Text without a unit passes unchanged.
  for (std::string_view unit : {"semitones", "st"}) {
    if (s.size() >= unit.size() && param::EqualFold(s.substr(s.size() - unit.size()), unit)) {
      s = param::TrimSpace(s.substr(0, s.size() - unit.size()));
      break;
    }
  }
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  return param::ParseNumber(s);
}

}  // namespace

TransposerProcessor::TransposerProcessor()
    : BaseProcessor(bus::Configuration()
                        .AddEventBus(bus::Input, "MIDI In", 16)
                        .AddEventBus(bus::Output, "MIDI Out", 16)) {
  semitones_ = param::New(kSemitonesID, "Semitones")
                   .Range(-kMaxSemitones, kMaxSemitones)
                   .Steps(2 * kMaxSemitones)
                   .Default(0)
                   .Unit("st")
                   .Formatter(formatSemitones, parseSemitones)
                   .Build();
  if (auto err = Parameters().Add(semitones_); err) Panic("transposer: " + err.Message());
  for (auto& channel : sent_) channel.fill(-1);
  // Switching off forgets the held keys: the host ends its notes itself when it stops us.
  OnReset([this] {
    for (auto& channel : sent_) channel.fill(-1);
  });
}

int TransposerProcessor::OutputEventCapacity(int32_t) {
  return static_cast<int>(2 * midi::EventQueue::kDefaultRoom);
}

void TransposerProcessor::ProcessAudio(process::Context& ctx) {
  // The chunk's amount: with sample-accurate automation a change takes effect at its offset.
  const int shift = static_cast<int>(std::lround(semitones_->GetPlain()));
  ctx.ForEachInputEvent([&](const midi::Event& e) {
    if (e.Channel > 15) return;
    const bool on = e.Type == midi::EventType::NoteOn && e.Velocity() > 0;
    const bool off = e.Type == midi::EventType::NoteOff ||
                     (e.Type == midi::EventType::NoteOn && e.Velocity() == 0);
    if (!on && !off) return;  // only notes leave a plug-in
    // A reference into the map, so assigning to sent below updates the entry. The channel check
    // above keeps the index within the 16 rows.
    int16_t& sent = sent_[e.Channel][e.Note()];
    if (on) {
      // A key struck again while held: end the note it sounded first.
      if (sent >= 0) {
        midi::Event stop = midi::NewNoteOff(e.Channel, static_cast<uint8_t>(sent), 0);
        stop.Offset = e.Offset;
        ctx.AddOutputEvent(stop);
        // Cleared before the range check: if the new pitch is dropped there, the key must count as
        // not sounding, or its release would end the old note twice.
        sent = -1;
      }
      const int note = e.Note() + shift;
      if (note < 0 || note > 127) return;
      midi::Event out = midi::NewNoteOn(e.Channel, static_cast<uint8_t>(note), e.Velocity());
      out.Offset = e.Offset;
      ctx.AddOutputEvent(out);
      sent = static_cast<int16_t>(note);
      return;
    }
    if (sent < 0) return;  // its start was left out
    midi::Event out = midi::NewNoteOff(e.Channel, static_cast<uint8_t>(sent), e.Velocity());
    out.Offset = e.Offset;
    ctx.AddOutputEvent(out);
    sent = -1;
  });
}

framework::Info TransposerPlugin::GetInfo() {
  return {"com.example.arvexo.transposer",
          "Arvexo Transposer",
          "1.0.0",
          "Example Audio",
          "Fx|Event",
          "http://opensource.org/licenses/isc"};
}

std::unique_ptr<framework::Processor> TransposerPlugin::CreateProcessor() {
  return std::make_unique<TransposerProcessor>();
}

const product::Product& Product() {
  // Allocated once and not deleted, so the plugin and product remain valid for callers until the
  // process ends.
  static auto* plugin = new TransposerPlugin();
  static const auto& product = *new product::Product{
      "Arvexo-Transposer", {"Example Audio", "https://example.com", ""}, {plugin}};
  return product;
}

}  // namespace example::transposer
