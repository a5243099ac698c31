// What every check uses: an instance of the check's class created and initialised as a
// host does, steps that fail the check unless they succeed, and buffers for every audio
// bus with the output tests.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "arvexo/core/error.h"
#include "arvexo/formats/vst3/abi.h"
#include "call.h"
#include "check.h"
#include "handler.h"
#include "instance.h"
#include "process_data.h"
#include "ref.h"
#include "text.h"

namespace arvexo::host::validate {

// Fails the check with the error's message.
void Require(const Error& err);
template <typename T>
T Require(Result<T> r) {
  Require(r.err);
  return std::move(r.value);
}

// One instance of the check's class, initialised with the host's context unless asked not
// to. The component must offer IAudioProcessor.
[[nodiscard]] Instance NewInstance(CheckEnv& env, bool initialize = true);

// The instance's edit controller; fails the check when there is none.
vst3::IEditController* RequireController(const Instance& plug);

// [audio thread] the process call, marked for the real-time accounting.
vst3::tresult Process(Instance& plug, vst3::ProcessData* data);

// Buffers for every audio bus of a plug-in at a maximum block size, a transport that runs
// on, and the parameter changes of the next call.
class Audio {
 public:
  Audio(const Instance& plug, int32_t maxBlock, double rate = 48000);

  ProcessBlock block;
  int32_t maxBlock;

  void Noise(std::mt19937_64& rng);  // inputs: white noise in [-1, 1]
  void Canary();                     // outputs: NaN, so unwritten samples show
  // One process call of n samples with the queued changes; the changes are cleared after.
  vst3::tresult Run(Instance& plug, int32_t n);
  // Fails the check when an output sample of the first n is NaN, infinite or subnormal.
  void CheckOutputs(int32_t n, const std::string& where) const;
  // The outputs' first n samples, channel after channel, bus after bus.
  std::vector<float> Outputs(int32_t n) const;
  std::vector<float> Inputs(int32_t n) const;
};

// NaN, infinite and subnormal counts of samples; empty when all are normal or zero.
[[nodiscard]] std::string SampleProblems(const float* s, size_t n);

}  // namespace arvexo::host::validate
