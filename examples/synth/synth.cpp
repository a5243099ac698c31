#include "synth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "editor.h"

namespace example::synth {

using namespace arvexo;

namespace {

// A text of the plain value with a unit, and its reader: "1200 Hz", "-12.0 dB", "5 ms".
param::FormatFunc formatWith(const char* format) {
  return [format](double plain) {
    char buf[32];
    std::snprintf(buf, sizeof buf, format, plain);
    // "-0.0" reads back as 0, which shows as "0.0": show that in the first place.
    if (std::strtod(buf, nullptr) == 0 && buf[0] == '-')
      std::snprintf(buf, sizeof buf, format, 0.0);
    return std::string(buf);
  };
}

param::ParseFunc parseWithUnit(std::string_view unit) {
  return [unit](std::string_view text) -> Result<double> {
    std::string_view s = param::TrimSpace(text);
    if (s.size() >= unit.size() && param::EqualFold(s.substr(s.size() - unit.size()), unit)) {
      s = param::TrimSpace(s.substr(0, s.size() - unit.size()));
    }
    return param::ParseNumber(s);
  };
}

double midiNoteHz(int note) { return 440.0 * std::exp2((note - 69) / 12.0); }

float oscillator(Waveform wave, double phase) {
  // Plain shapes: aliasing at high notes is left alone to keep the example short.
  switch (wave) {
    case Waveform::Sine:
      return static_cast<float>(std::sin(2 * std::numbers::pi * phase));
    case Waveform::Triangle:
      return static_cast<float>(4 * std::abs(phase - 0.5) - 1);
    case Waveform::Saw:
      return static_cast<float>(2 * phase - 1);
    case Waveform::Square:
      return phase < 0.5 ? 1.0f : -1.0f;
  }
  return 0;
}

// The envelope ends a release below -80 dB.
constexpr float kSilent = 1e-4f;
// Headroom: a few voices at full velocity stay below full scale.
constexpr float kVoiceGain = 0.25f;

}  // namespace

SynthProcessor::SynthProcessor()
    : BaseProcessor(bus::Configuration()
                        .AddAudioBus(bus::Output, 2, "Stereo Out")
                        .AddEventBus(bus::Input, "MIDI In", 16)) {
  auto volume = param::New(kVolumeID, "Volume")
                    .Range(-48, 0)
                    .Default(-12)
                    .Unit("dB")
                    .Formatter(formatWith("%.1f dB"), parseWithUnit("dB"))
                    .Build();
  // Logarithmic: most of the knob's travel goes to the low frequencies, as ears hear them.
  auto cutoff = param::New(kCutoffID, "Cutoff")
                    .Range(200, 16000)
                    .Default(6000)
                    .Unit("Hz")
                    .Logarithmic(40)
                    .Formatter(formatWith("%.0f Hz"), parseWithUnit("Hz"))
                    .Build();
  auto attack = param::New(kAttackID, "Attack")
                    .Range(1, 2000)
                    .Default(5)
                    .Unit("ms")
                    .Logarithmic(100)
                    .Formatter(formatWith("%.0f ms"), parseWithUnit("ms"))
                    .Build();
  auto release = param::New(kReleaseID, "Release")
                     .Range(5, 4000)
                     .Default(250)
                     .Unit("ms")
                     .Logarithmic(100)
                     .Formatter(formatWith("%.0f ms"), parseWithUnit("ms"))
                     .Build();
  auto waveform =
      param::Choice(
          kWaveformID, "Waveform",
          {{0, "Sine", {}}, {1, "Triangle", {}}, {2, "Saw", {"sawtooth"}}, {3, "Square", {}}})
          .Default(2)
          .Build();
  if (auto err = Parameters().Add(volume, cutoff, attack, release, waveform); err)
    Panic("synth: " + err.Message());
  // The audio thread reads the parameters through these, not through the registry's lock.
  volume_ = volume;
  cutoff_ = cutoff;
  attack_ = attack;
  release_ = release;
  waveform_ = waveform;
  // Switching off silences every voice, so a restart does not resume old notes.
  OnReset([this] { reset(); });
}

framework::MIDIAssignment SynthProcessor::MIDIControllerAssignment(int32_t busIndex, int16_t,
                                                                   int16_t controller) {
  if (busIndex != 0) return {};
  for (const auto& m : kControllers) {
    if (m.Controller == controller) return {m.ParameterID, true};
  }
  return {};
}

framework::FactoryProgramList SynthProcessor::FactoryPrograms() {
  framework::FactoryProgramList list{1, "Factory", kProgramID, {}, 0};
  for (const auto& p : kPrograms) list.Names.emplace_back(p.Name);
  return list;
}

void SynthProcessor::ApplyFactoryProgram(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= kPrograms.size()) return;
  // Called on the audio thread too: the parameters are set directly, without the registry.
  const Program& p = kPrograms[static_cast<size_t>(index)];
  volume_->SetPlain(p.VolumeDB);
  cutoff_->SetPlain(p.CutoffHz);
  attack_->SetPlain(p.AttackMs);
  release_->SetPlain(p.ReleaseMs);
  waveform_->SetPlain(static_cast<double>(p.Wave));
}

std::unique_ptr<framework::EditorView> SynthProcessor::CreateEditor(framework::EditorContext ctx) {
  return NewEditor(std::move(ctx));
}

int SynthProcessor::ActiveVoices() const {
  return static_cast<int>(
      std::count_if(voices_.begin(), voices_.end(), [](const Voice& v) { return v.note >= 0; }));
}

SynthProcessor::Settings SynthProcessor::settings(double sampleRate) const {
  const double rate = sampleRate > 0 ? sampleRate : 48000;
  Settings s;
  s.wave = static_cast<Waveform>(std::clamp(static_cast<int>(waveform_->GetPlain()), 0, 3));
  s.attackStep = static_cast<float>(1000.0 / (attack_->GetPlain() * rate));
  s.releaseFactor =
      static_cast<float>(std::exp(std::log(kSilent) * 1000.0 / (release_->GetPlain() * rate)));
  const double cutoff = std::min(cutoff_->GetPlain(), 0.45 * rate);
  s.filter = static_cast<float>(1 - std::exp(-2 * std::numbers::pi * cutoff / rate));
  s.gain = static_cast<float>(std::pow(10.0, volume_->GetPlain() / 20));
  return s;
}

void SynthProcessor::noteOn(uint8_t channel, uint8_t note, uint8_t velocity, double sampleRate) {
  // The same key again restarts its voice; otherwise a free voice, else the oldest one.
  Voice* v = nullptr;
  for (auto& cand : voices_) {
    if (cand.note == note && cand.channel == channel) v = &cand;
  }
  if (!v) {
    auto free =
        std::find_if(voices_.begin(), voices_.end(), [](const Voice& c) { return c.note < 0; });
    v = free != voices_.end() ? &*free
                              : &*std::min_element(voices_.begin(), voices_.end(),
                                                   [](const Voice& a, const Voice& b) {
                                                     return a.started < b.started;
                                                   });
    v->level = 0;
    v->phase = 0;
  }
  v->note = note;
  v->channel = channel;
  v->velocity = velocity / 127.0f;
  v->increment = midiNoteHz(note) / (sampleRate > 0 ? sampleRate : 48000);
  v->releasing = false;
  v->started = ++noteCounter_;
}

void SynthProcessor::noteOff(uint8_t channel, uint8_t note) {
  for (auto& v : voices_) {
    if (v.note == note && v.channel == channel) v.releasing = true;
  }
}

void SynthProcessor::render(float* mix, size_t from, size_t to, const Settings& s) {
  for (auto& v : voices_) {
    if (v.note < 0) continue;
    for (size_t i = from; i < to; ++i) {
      // The envelope moves first, so a note is heard from its own sample on.
      if (v.releasing) {
        v.level *= s.releaseFactor;
        if (v.level < kSilent) {
          v.note = -1;
          break;
        }
      } else {
        v.level = std::min(1.0f, v.level + s.attackStep);
      }
      mix[i] += oscillator(s.wave, v.phase) * v.level * v.velocity * kVoiceGain;
      v.phase += v.increment;
      if (v.phase >= 1) v.phase -= 1;
    }
  }
}

void SynthProcessor::reset() {
  for (auto& v : voices_) v = Voice{};
  filterState_ = 0;
}

void SynthProcessor::ProcessAudio(process::Context& ctx) {
  if (ctx.Output.empty()) return;
  auto n = static_cast<size_t>(ctx.NumSamples());
  for (const auto& ch : ctx.Output) n = std::min(n, ch.size());
  for (const auto& ch : ctx.Output) std::memset(ch.data(), 0, ch.size_bytes());
  float* mix = ctx.Output[0].data();

  const Settings s = settings(ctx.SampleRate);
  // Render up to each event's offset, then apply it: notes start and stop on their sample.
  size_t pos = 0;
  ctx.ForEachInputEvent([&](const midi::Event& e) {
    const size_t at = std::clamp<int64_t>(e.Offset, 0, static_cast<int64_t>(n));
    render(mix, pos, at, s);
    pos = at;
    switch (e.Type) {
      case midi::EventType::NoteOn:
        if (e.Velocity() > 0) {
          noteOn(e.Channel, e.Note(), e.Velocity(), ctx.SampleRate);
        } else {
          noteOff(e.Channel, e.Note());  // velocity 0 means note off
        }
        break;
      case midi::EventType::NoteOff:
        noteOff(e.Channel, e.Note());
        break;
      case midi::EventType::ControlChange:
        if (e.Data1 == 120 || e.Data1 == 123) {  // all sound off, all notes off
          for (auto& v : voices_) v.releasing = v.releasing || v.note >= 0;
        }
        break;
      default:
        break;
    }
  });
  render(mix, pos, n, s);

  // The filter and the volume over the mono mix, then the mix into every channel.
  float y = filterState_;
  for (size_t i = 0; i < n; ++i) {
    y += s.filter * (mix[i] - y);
    mix[i] = y * s.gain;
  }
  filterState_ = std::abs(y) < 1e-20f ? 0 : y;  // no denormals in silence
  for (size_t c = 1; c < ctx.Output.size(); ++c)
    std::memcpy(ctx.Output[c].data(), mix, n * sizeof(float));
}

framework::Info SynthPlugin::GetInfo() {
  return {"com.example.arvexo.synth",
          "Arvexo Synth",
          "1.0.0",
          "Example Audio",
          "Instrument|Synth",
          "http://opensource.org/licenses/isc"};
}

std::unique_ptr<framework::Processor> SynthPlugin::CreateProcessor() {
  return std::make_unique<SynthProcessor>();
}

const product::Product& Product() {
  static auto* plugin = new SynthPlugin();
  static const auto& product =
      *new product::Product{"Arvexo-Synth", {"Example Audio", "https://example.com", ""}, {plugin}};
  return product;
}

}  // namespace example::synth
