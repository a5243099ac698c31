// Arvexo-Transposer: moves every note by a number of semitones. A note's release is moved by
// the amount its start was moved by, so changing the amount while keys are held never leaves
// a note hanging. Notes moved outside 0..127 are left out, with their releases.
#pragma once

#include <arvexo/arvexo.h>

#include <array>
#include <cstdint>
#include <memory>

namespace example::transposer {

inline constexpr uint32_t kSemitonesID = 0;
inline constexpr int kMaxSemitones = 24;

class TransposerProcessor final : public arvexo::framework::BaseProcessor,
                                  public arvexo::framework::OutputEventCapacityProvider {
 public:
  TransposerProcessor();

  // [audio thread] no allocation, no lock of our own.
  void ProcessAudio(arvexo::process::Context& ctx) override;
  // Room for two output notes per input note (a key struck again ends its first note).
  int OutputEventCapacity(int32_t maxBlockSize) override;

  arvexo::param::Parameter& Semitones() const { return *semitones_; }

 private:
  // The note each held key was sent as, per channel and key; -1: not sounding.
  using KeyMap = std::array<std::array<int16_t, 128>, 16>;

  std::shared_ptr<arvexo::param::Parameter> semitones_;
  KeyMap sent_{};
};

class TransposerPlugin final : public arvexo::framework::Plugin {
 public:
  arvexo::framework::Info GetInfo() override;
  std::unique_ptr<arvexo::framework::Processor> CreateProcessor() override;
};

const arvexo::product::Product& Product();

}  // namespace example::transposer
