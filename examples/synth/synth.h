// Arvexo-Synth: sixteen voices of one oscillator with an attack-release envelope, a low-pass
// filter over the mix, factory programs, MIDI controllers mapped to parameters, and an editor.
#pragma once

#include <arvexo/arvexo.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace example::synth {

// Parameter IDs are part of saved projects: never renumber them.
inline constexpr uint32_t kVolumeID = 0;
inline constexpr uint32_t kCutoffID = 1;
inline constexpr uint32_t kAttackID = 2;
inline constexpr uint32_t kReleaseID = 3;
inline constexpr uint32_t kWaveformID = 4;
// The program-change parameter the framework makes for the factory programs.
inline constexpr uint32_t kProgramID = 100;

inline constexpr int kVoiceCount = 16;

enum class Waveform : int { Sine = 0, Triangle = 1, Saw = 2, Square = 3 };

// One factory program: plain values of the sound's parameters.
struct Program {
  const char* Name;
  double VolumeDB, CutoffHz, AttackMs, ReleaseMs;
  Waveform Wave;
};
inline constexpr std::array<Program, 4> kPrograms = {{
    {"Init", -12, 6000, 5, 250, Waveform::Saw},
    {"Soft Pad", -14, 1200, 600, 1800, Waveform::Triangle},
    {"Bright Lead", -10, 12000, 2, 150, Waveform::Square},
    {"Pluck", -9, 3000, 1, 90, Waveform::Saw},
}};

// MIDI controllers mapped to parameters, on every channel: volume (7), release (72),
// attack (73), brightness (74).
struct ControllerMapping {
  int16_t Controller;
  uint32_t ParameterID;
};
inline constexpr std::array<ControllerMapping, 4> kControllers = {
    {{7, kVolumeID}, {72, kReleaseID}, {73, kAttackID}, {74, kCutoffID}}};

class SynthProcessor final : public arvexo::framework::BaseProcessor,
                             public arvexo::framework::MIDIControllerMapper,
                             public virtual arvexo::framework::FactoryProgramProvider,
                             public arvexo::framework::EditorProvider {
 public:
  SynthProcessor();

  // [audio thread] no allocation, no lock. Notes start and end at their sample offsets.
  void ProcessAudio(arvexo::process::Context& ctx) override;

  arvexo::framework::MIDIAssignment MIDIControllerAssignment(int32_t busIndex, int16_t channel,
                                                             int16_t controller) override;
  arvexo::framework::FactoryProgramList FactoryPrograms() override;
  void ApplyFactoryProgram(int32_t index) override;
  std::unique_ptr<arvexo::framework::EditorView> CreateEditor(
      arvexo::framework::EditorContext ctx) override;

  // Voices sounding now (attack, hold or release).
  int ActiveVoices() const;

 private:
  struct Voice {
    int note = -1;  // -1: free
    uint8_t channel = 0;
    float velocity = 0;
    double phase = 0;  // 0..1
    double increment = 0;
    float level = 0;  // envelope
    bool releasing = false;
    uint64_t started = 0;  // for stealing the oldest voice
  };
  // The block's parameter values, read once per block or chunk.
  struct Settings {
    Waveform wave = Waveform::Saw;
    float attackStep = 1;
    float releaseFactor = 0;
    float filter = 1;  // one-pole coefficient
    float gain = 1;
  };

  Settings settings(double sampleRate) const;
  void noteOn(uint8_t channel, uint8_t note, uint8_t velocity, double sampleRate);
  void noteOff(uint8_t channel, uint8_t note);
  void render(float* mix, size_t from, size_t to, const Settings& s);
  void reset();

  std::shared_ptr<arvexo::param::Parameter> volume_, cutoff_, attack_, release_, waveform_;
  std::array<Voice, kVoiceCount> voices_{};
  uint64_t noteCounter_ = 0;
  float filterState_ = 0;
};

class SynthPlugin final : public arvexo::framework::Plugin {
 public:
  arvexo::framework::Info GetInfo() override;
  std::unique_ptr<arvexo::framework::Processor> CreateProcessor() override;
};

const arvexo::product::Product& Product();

}  // namespace example::synth
