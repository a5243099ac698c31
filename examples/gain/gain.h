// Arvexo-Gain: one gain in decibels, smoothed per sample, and a bypass switch.
#pragma once

#include <arvexo/arvexo.h>

#include <memory>
#include <string>
#include <string_view>

namespace example::gain {

// Parameter IDs are part of saved projects: never renumber them.
inline constexpr uint32_t kGainID = 0;
inline constexpr uint32_t kBypassID = 1;

inline constexpr double kMinGainDB = -60;
inline constexpr double kMaxGainDB = 12;
// The length of a gain ramp, so that moving the gain does not click.
inline constexpr double kRampSeconds = 0.02;

// "-6.0 dB".
std::string FormatGain(double db);
// "-6 dB", "-6dB", "+3.5", " -12 db ": a number and an optional unit, any letter case.
arvexo::Result<double> ParseGain(std::string_view text);

// The bypass's texts: "Off" and "On" (any letter case), or a number.
std::string FormatSwitch(double plain);
arvexo::Result<double> ParseSwitch(std::string_view text);

class GainProcessor final : public arvexo::framework::BaseProcessor {
 public:
  GainProcessor();

  // [audio thread] no allocation, no lock.
  void ProcessAudio(arvexo::process::Context& ctx) override;

  arvexo::param::Parameter& Gain() const { return *gain_; }
  arvexo::param::Parameter& Bypass() const { return *bypass_; }

 private:
  std::shared_ptr<arvexo::param::Parameter> gain_;
  std::shared_ptr<arvexo::param::Parameter> bypass_;
};

class GainPlugin final : public arvexo::framework::Plugin {
 public:
  arvexo::framework::Info GetInfo() override;
  std::unique_ptr<arvexo::framework::Processor> CreateProcessor() override;
};

// What the bundle registers at start-up (named in CMakeLists.txt).
const arvexo::product::Product& Product();

}  // namespace example::gain
