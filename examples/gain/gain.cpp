#include "gain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace example::gain {

using namespace arvexo;

namespace {

float dbToFactor(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

// True when `s` ends with `suffix` in any letter case.
bool endsWithFold(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && param::EqualFold(s.substr(s.size() - suffix.size()), suffix);
}

}  // namespace

std::string FormatGain(double db) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f dB", db);
  // "-0.0 dB" reads back as 0, which shows as "0.0 dB": show that in the first place.
  if (std::strcmp(buf, "-0.0 dB") == 0) return "0.0 dB";
  return buf;
}

Result<double> ParseGain(std::string_view text) {
  std::string_view s = param::TrimSpace(text);
  if (endsWithFold(s, "dB")) s = param::TrimSpace(s.substr(0, s.size() - 2));
  // ParseNumber takes a leading '-' but not '+'.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  return param::ParseNumber(s);
}

std::string FormatSwitch(double plain) { return plain >= 0.5 ? "On" : "Off"; }

Result<double> ParseSwitch(std::string_view text) {
  std::string_view s = param::TrimSpace(text);
  if (param::EqualFold(s, "On")) return 1.0;
  if (param::EqualFold(s, "Off")) return 0.0;
  return param::ParseNumber(s);
}

GainProcessor::GainProcessor() {
  gain_ = param::New(kGainID, "Gain")
              .Range(kMinGainDB, kMaxGainDB)
              .Default(0)
              .Unit("dB")
              .Formatter(FormatGain, ParseGain)
              .Build();
  // A two-state switch flagged as the bypass: hosts show it as their own bypass button. The
  // bypass carries no flag besides automation (not even the list flag), as hosts expect.
  bypass_ = param::New(kBypassID, "Bypass")
                .Range(0, 1)
                .Steps(1)
                .AddFlags(param::kIsBypass)
                .Formatter(FormatSwitch, ParseSwitch)
                .Build();
  if (auto err = Parameters().Add(gain_, bypass_); err) Panic("gain: " + err.Message());

  // The ramp length depends on the sample rate, so the smoother is made at set-up.
  OnInitialize([this](double sampleRate, int32_t) {
    gain_->AttachSmoother(std::make_shared<param::Smoother>(param::SmoothingType::kLinear,
                                                            kRampSeconds * sampleRate));
    return Error();
  });
}

void GainProcessor::ProcessAudio(process::Context& ctx) {
  const auto& in = ctx.Input;
  const auto& out = ctx.Output;
  // Never run past a buffer the host gave us, nor past the scratch buffer.
  auto n = static_cast<size_t>(ctx.NumSamples());
  for (const auto* list : {&in, &out}) {
    for (const auto& ch : *list) n = std::min(n, ch.size());
  }
  std::span<float> gains = ctx.WorkBuffer();
  n = std::min(n, gains.size());

  param::Smoother* smoother = gain_->GetSmoother();
  if (bypass_->GetPlain() >= 0.5) {
    // Input to output unchanged; outputs without an input (a switched-off input bus) are
    // silent. The ramp restarts from the current gain when bypass ends.
    ctx.PassThrough();
    if (smoother) smoother->Reset(gain_->GetPlain());
    return;
  }

  // One gain factor per sample, shared by every channel.
  if (smoother && smoother->IsSmoothing()) {
    for (size_t i = 0; i < n; ++i) gains[i] = dbToFactor(gain_->Advance());
  } else {
    std::fill_n(gains.begin(), n, dbToFactor(gain_->SmoothedValue()));
  }

  for (size_t c = 0; c < out.size(); ++c) {
    float* dst = out[c].data();
    if (c >= in.size()) {
      // No input for this channel (the input bus is switched off): write silence, never
      // leave what the host's buffer held.
      std::memset(dst, 0, out[c].size_bytes());
      continue;
    }
    const float* src = in[c].data();  // may be the same buffer as dst
    for (size_t i = 0; i < n; ++i) dst[i] = src[i] * gains[i];
  }
}

framework::Info GainPlugin::GetInfo() {
  // The ID is stable: hosts store the class ID derived from it.
  return {"com.example.arvexo.gain", "Arvexo Gain", "1.0.0",
          "Example Audio",           "Fx|Dynamics", "http://opensource.org/licenses/isc"};
}

std::unique_ptr<framework::Processor> GainPlugin::CreateProcessor() {
  return std::make_unique<GainProcessor>();
}

const product::Product& Product() {
  // Never destroyed: hosts may call into the library from exit handlers.
  static auto* plugin = new GainPlugin();
  static const auto& product =
      *new product::Product{"Arvexo-Gain", {"Example Audio", "https://example.com", ""}, {plugin}};
  return product;
}

}  // namespace example::gain
