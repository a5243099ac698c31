/*
 * Turns failed results into thrown check failures and drives a plug-in's process call on buffers
 * sized from its own buses. NewInstance and RequireController give a check what it needs or end
 * it, and the Error form of Require is the one the Result template goes through. A typical round
 * is Noise, Canary, Run, then CheckOutputs, all sharing the one ProcessBlock. The order matters,
 * because Run overwrites the outputs Canary has marked.
 */
#include "harness.h"

#include <cmath>
#include <limits>

#include "application.h"
#include "rt.h"

namespace arvexo::host::validate {

void Require(const Error& err) {
  if (err) throw CheckFailed(err.Message());
}

Instance NewInstance(CheckEnv& env, bool initialize) {
  std::optional<Instance> inst;
  try {
    // Construction sits inside the optional so that an exception becomes a check failure with its
    // reason, while inst stays usable after the try block.
    inst.emplace(env.module(), env.target().cid);
  } catch (const std::exception& e) {
    Failf("cannot create an instance: %s", e.what());
  }
  if (!inst->processor()) Failf("the component does not offer IAudioProcessor");
  if (initialize) Require(inst->Initialize(HostApplication()));
  return std::move(*inst);
}

vst3::IEditController* RequireController(const Instance& plug) {
  if (!plug.controller()) Failf("the plug-in has no edit controller");
  return plug.controller();
}

vst3::tresult Process(Instance& plug, vst3::ProcessData* data) {
  // The scope lasts until the call has returned, so it covers the plug-in's work and not the
  // caller's preparation of buffers.
  rt::AudioScope scope;
  return Call(plug.processor(), &vst3::IAudioProcessorVtbl::process, data);
}

// ---- Audio ----

Audio::Audio(const Instance& plug, int32_t maxBlock_, double rate)
    : block(maxBlock_, Require(plug.AudioChannels(vst3::kInput)),
            Require(plug.AudioChannels(vst3::kOutput))),
      maxBlock(maxBlock_) {
  block.context.sampleRate = rate;
  block.context.state =
      vst3::kPlaying | vst3::kTempoValid | vst3::kTimeSigValid | vst3::kProjectTimeMusicValid;
  block.context.tempo = 120;
  block.context.timeSigNumerator = 4;
  block.context.timeSigDenominator = 4;
  // Room made here lets up to 4096 events be appended without the vector allocating during a
  // process call.
  block.outputEvents.events.reserve(4096);
}

void Audio::Noise(std::mt19937_64& rng) {
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  for (auto& bus : block.in.samples) {
    for (auto& ch : bus) {
      for (auto& s : ch) s = d(rng);
    }
  }
}

void Audio::Canary() { block.out.Fill(std::numeric_limits<float>::quiet_NaN()); }

vst3::tresult Audio::Run(Instance& plug, int32_t n) {
  block.numSamples = n;
  vst3::ProcessData* d = block.Data();
  vst3::tresult r = Process(plug, d);
  block.context.projectTimeSamples += n;
  // Seconds times beats per second: 24000 samples at 48000 Hz are 0.5 s, and at tempo 120 that
  // adds 1 quarter note. The transport moves on even when the call failed.
  block.context.projectTimeMusic += n / block.context.sampleRate * (block.context.tempo / 60.0);
  block.NextBlock();
  return r;
}

std::string SampleProblems(const float* s, size_t n) {
  size_t nan = 0, inf = 0, sub = 0;
  for (size_t i = 0; i < n; ++i) {
    switch (std::fpclassify(s[i])) {
      case FP_NAN:
        ++nan;
        break;
      case FP_INFINITE:
        ++inf;
        break;
      case FP_SUBNORMAL:
        ++sub;
        break;
      default:
        break;
    }
  }
  if (nan + inf + sub == 0) return {};
  return Textf("%zu NaN, %zu infinite, %zu subnormal of %zu samples", nan, inf, sub, n);
}

void Audio::CheckOutputs(int32_t n, const std::string& where) const {
  for (size_t b = 0; b < block.out.samples.size(); ++b) {
    for (size_t c = 0; c < block.out.samples[b].size(); ++c) {
      // Samples past n are left out, since after Canary a short block still has NaN there.
      std::string p = SampleProblems(block.out.samples[b][c].data(), static_cast<size_t>(n));
      if (!p.empty()) Failf("%s: output bus %zu channel %zu: %s", where.c_str(), b, c, p.c_str());
    }
  }
}

std::vector<float> Audio::Outputs(int32_t n) const {
  std::vector<float> out;
  for (const auto& bus : block.out.samples) {
    // n must not exceed the channel length. Two stereo buses with n = 256 give 1024 floats.
    for (const auto& ch : bus) out.insert(out.end(), ch.begin(), ch.begin() + n);
  }
  return out;
}

std::vector<float> Audio::Inputs(int32_t n) const {
  std::vector<float> out;
  for (const auto& bus : block.in.samples) {
    for (const auto& ch : bus) out.insert(out.end(), ch.begin(), ch.begin() + n);
  }
  return out;
}

}  // namespace arvexo::host::validate
