// Audio checks: noise through the plug-in at every rate and block size gives valid samples;
// in-place processing works; inputs are left alone; the output does not depend on the
// block size for the same automation; dense sample-accurate automation.
#include <cmath>
#include <cstring>

#include "check.h"
#include "harness.h"

namespace arvexo::host::validate {

namespace {

// Gives each automatable parameter a random normalized value through the controller. An instance
// without a controller is left as it is.
void randomizeParams(CheckEnv& env, Instance& plug) {
  auto* c = plug.controller();
  if (!c) return;
  for (const auto& p : Require(plug.AutomatableParameters()))
    Call(c, &vst3::IEditControllerVtbl::setParamNormalized, p.id, env.Uniform(0, 1));
}

// One instance goes through 4 rates and 8 block sizes with 10 blocks each, 320 in all, so
// restarting with a new set-up is exercised as well. Each round must stop the plug-in before the
// next one starts it.
void audioNoise(CheckEnv& env) {
  Instance plug = NewInstance(env);
  int blocks = 0;
  for (double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
    for (int32_t block : {1, 16, 64, 128, 256, 512, 1024, 4096}) {
      randomizeParams(env, plug);
      Require(plug.Start(rate, block));
      Audio audio(plug, block, rate);
      for (int b = 0; b < 10; ++b) {
        audio.Noise(env.rng());
        audio.Canary();
        vst3::tresult r = audio.Run(plug, block);
        if (r != vst3::kResultOk)
          Failf("process at %g Hz, %d samples returned %s", rate, block, ResultName(r));
        // The text names the rate and block size, so a failure tells which of the 32 combinations
        // to repeat.
        audio.CheckOutputs(block, Textf("%g Hz, blocks of %d", rate, block));
        ++blocks;
      }
      Require(plug.Stop());
    }
  }
  env.Note(Textf("%d blocks of noise checked", blocks));
}

// Output channels that point at the input channels: the plug-in must read each sample
// before it writes it.
void audioInPlace(CheckEnv& env) {
  Instance plug = NewInstance(env);
  const auto ins = Require(plug.AudioChannels(vst3::kInput)),
             outs = Require(plug.AudioChannels(vst3::kOutput));
  // Skipf has to leave the function here, because ins[0] and outs[0] are read below.
  if (ins.empty() || outs.empty()) Skipf("no audio input and output bus");
  Require(plug.Start(48000, 512));
  Audio audio(plug, 512);
  randomizeParams(env, plug);
  for (int b = 0; b < 8; ++b) {
    audio.Noise(env.rng());
    audio.block.numSamples = 512;
    vst3::ProcessData* d = audio.block.Data();
    // Share the channels of the first bus pair.
    const int32_t shared = std::min(ins[0], outs[0]);
    // A copy of the output pointer table, in which only the shared channels are redirected to
    // input buffers. With two inputs and one output just channel 0 is shared; further output
    // channels keep their own buffers.
    std::vector<float*> table(audio.block.out.tables[0]);
    for (int32_t ch = 0; ch < shared; ++ch)
      table[static_cast<size_t>(ch)] = audio.block.in.tables[0][static_cast<size_t>(ch)];
    float** own = d->outputs[0].channelBuffers32;
    d->outputs[0].channelBuffers32 = table.data();
    vst3::tresult r = Process(plug, d);
    // The original table goes back before anything else happens, since `table` dies at the end of
    // this iteration and the block's data must not keep pointing at it.
    d->outputs[0].channelBuffers32 = own;
    if (r != vst3::kResultOk) Failf("in-place process returned %s", ResultName(r));
    for (int32_t ch = 0; ch < shared; ++ch) {
      // The result is read through the redirected table, that is, from the input buffers the
      // plug-in wrote into. An empty string means no problem was found.
      if (auto p = SampleProblems(table[static_cast<size_t>(ch)], 512); !p.empty())
        Failf("in place, channel %d: %s", ch, p.c_str());
    }
    // This check calls Process directly instead of audio.Run, and moves the block on itself.
    audio.block.NextBlock();
  }
}

void audioInputsUntouched(CheckEnv& env) {
  Instance plug = NewInstance(env);
  if (Require(plug.AudioChannels(vst3::kInput)).empty()) Skipf("no audio input bus");
  Require(plug.Start(48000, 1024));
  Audio audio(plug, 1024);
  randomizeParams(env, plug);
  // Set up for 1024, then run with that size and with shorter blocks.
  for (int32_t n : {1024, 1000, 1, 512}) {
    audio.Noise(env.rng());
    // The snapshot covers all 1024 samples even when n is smaller, so a write beyond the processed
    // part is caught too.
    const auto before = audio.Inputs(1024);
    vst3::tresult r = audio.Run(plug, n);
    if (r != vst3::kResultOk) Failf("process returned %s", ResultName(r));
    const auto after = audio.Inputs(1024);
    for (size_t i = 0; i < before.size(); ++i) {
      // Comparing bytes finds any change at all: 0 turning into -0 would pass a float comparison.
      if (std::memcmp(&before[i], &after[i], sizeof(float)) != 0) {
        Failf(
            "the input buffers were written to (sample %zu of the inputs, block of %d: %g became "
            "%g)",
            i, n, before[i], after[i]);
      }
    }
  }
}

struct StepPoint {
  // Counted from the start of the whole run, not from a block, so the same list serves every block
  // size.
  int64_t at;
  uint32_t id;
  double value;
};

// Runs `total` samples of a fixed input through a fresh instance in blocks of `block`,
// with the automation points at fixed absolute positions.
std::vector<float> render(CheckEnv& env, int32_t block, int64_t total,
                          const std::vector<std::vector<float>>& input,
                          const std::vector<StepPoint>& points) {
  // A fresh instance for each run, so no filter state or parameter value carries over from one
  // block size to the next.
  Instance plug = NewInstance(env);
  Require(plug.Start(48000, block));
  Audio audio(plug, block);
  std::vector<float> out;
  size_t next = 0;
  for (int64_t start = 0; start < total; start += block) {
    // The last block may be short: 6000 samples in blocks of 4096 are processed as 4096 and 1904.
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(block, total - start));
    size_t ch = 0;
    // `ch` counts through all buses in turn, so `input` needs one stream for each input channel of
    // the plug-in.
    for (auto& bus : audio.block.in.samples) {
      for (auto& c : bus) {
        std::copy(input[ch].begin() + start, input[ch].begin() + start + n, c.begin());
        ++ch;
      }
    }
    // Relies on the points being sorted, since `next` only moves forward. A point at 5000 becomes
    // offset 904 in the second block of 4096, and offset 8 in the block of 64 that starts at 4992.
    while (next < points.size() && points[next].at < start + n) {
      audio.block.changes.AddPoint(points[next].id, static_cast<int32_t>(points[next].at - start),
                                   points[next].value);
      ++next;
    }
    audio.Canary();
    vst3::tresult r = audio.Run(plug, n);
    if (r != vst3::kResultOk) Failf("process in blocks of %d returned %s", block, ResultName(r));
    audio.CheckOutputs(n, Textf("blocks of %d", block));
    auto o = audio.Outputs(n);
    out.insert(out.end(), o.begin(), o.end());
  }
  // Regroup channel-major per block into one stream per channel.
  const size_t channels = out.size() / static_cast<size_t>(total);
  // With 6000 samples, two channels and blocks of 4096, `out` holds 4096 left, 4096 right, 1904
  // left and 1904 right. Here the right channel starts at index 6000 and its second piece goes to
  // 10096. Without this step, runs with different block sizes could not be compared index by
  // index.
  std::vector<float> byChannel(out.size());
  size_t pos = 0;
  for (int64_t start = 0; start < total; start += block) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(block, total - start));
    for (size_t c = 0; c < channels; ++c) {
      std::copy(out.begin() + pos, out.begin() + pos + n, byChannel.begin() + c * total + start);
      pos += n;
    }
  }
  return byChannel;
}

// Draws the input and automation once, renders them in blocks of 4096 as the reference, then
// repeats the run with other block sizes and compares sample by sample.
void audioBlockSizeIndependence(CheckEnv& env) {
  constexpr int64_t kTotal = 6000;
  std::vector<std::vector<float>> input;
  std::vector<StepPoint> points;
  {
    Instance plug = NewInstance(env);
    size_t channels = 0;
    for (int32_t c : Require(plug.AudioChannels(vst3::kInput))) channels += static_cast<size_t>(c);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    input.assign(channels, std::vector<float>(kTotal));
    for (auto& ch : input) {
      for (auto& s : ch) s = d(env.rng());
    }
    for (const auto& p : Require(plug.AutomatableParameters())) {
      // Each parameter gets its own series of points, with steps between 1 and 400 samples, so
      // positions within a series always rise.
      for (int64_t at = env.UniformInt(0, 40); at < kTotal; at += env.UniformInt(1, 400)) {
        points.push_back({at, p.id, env.Uniform(0, 1)});
      }
    }
    // Merges the per-parameter series into one time order, as render needs. Points on the same
    // sample keep their order, so every run queues them alike.
    std::stable_sort(points.begin(), points.end(),
                     [](const StepPoint& a, const StepPoint& b) { return a.at < b.at; });
  }
  const auto reference = render(env, 4096, kTotal, input, points);
  double worst = 0;
  // The sizes include some that do not divide the total: 1031 gives five full blocks and a last
  // one of 845.
  for (int32_t block : {1, 7, 64, 100, 512, 1031}) {
    const auto got = render(env, block, kTotal, input, points);
    if (got.size() != reference.size())
      Failf("blocks of %d gave %zu samples, blocks of 4096 %zu", block, got.size(),
            reference.size());
    for (size_t i = 0; i < got.size(); ++i) {
      const double diff = std::fabs(static_cast<double>(got[i]) - reference[i]);
      worst = std::max(worst, diff);
      // The tolerance grows with the signal: 1e-6 around silence and 2e-6 at a reference of 1.
      if (diff > 1e-6 * (1 + std::fabs(reference[i]))) {
        Failf(
            "sample %lld of channel %lld is %.9g in blocks of %d but %.9g in blocks of 4096 (same "
            "input and automation)",
            static_cast<long long>(i % kTotal), static_cast<long long>(i / kTotal), got[i], block,
            reference[i]);
      }
    }
  }
  env.Note(Textf("%zu automation points; largest difference %g", points.size(), worst));
}

// Sends many points for several parameters in each block, then checks that the final value of each
// one sticks.
void automationSampleAccurate(CheckEnv& env) {
  Instance plug = NewInstance(env);
  auto params = Require(plug.AutomatableParameters());
  if (params.empty()) Skipf("no automatable parameter");
  // Limits the load, since a spacing of 1 puts a point on nearly every sample for each parameter.
  if (params.size() > 16) params.resize(16);
  int points = 0;
  for (int32_t every : {1, 50, 100}) {
    Require(plug.Start(48000, 512));
    Audio audio(plug, 512);
    // -1 lies outside the normalized range and is only a placeholder: each block adds points at 0
    // and 1, which overwrite it.
    std::vector<double> last(params.size(), -1);
    for (int b = 0; b < 12; ++b) {
      audio.Noise(env.rng());
      audio.Canary();
      for (size_t k = 0; k < params.size(); ++k) {
        // Sample accurate: points at 0 and 1, then every `every` samples from a random start.
        for (int32_t at : {0, 1}) {
          last[k] = env.Uniform(0, 1);
          audio.block.changes.AddPoint(params[k].id, at, last[k]);
          ++points;
        }
        // Starting at 2 or later keeps the offsets of a parameter rising after the fixed points at
        // 0 and 1.
        for (int32_t at = static_cast<int32_t>(env.UniformInt(2, 2 + every)); at < 512;
             at += every) {
          last[k] = env.Uniform(0, 1);
          audio.block.changes.AddPoint(params[k].id, at, last[k]);
          ++points;
        }
      }
      vst3::tresult r = audio.Run(plug, 512);
      if (r != vst3::kResultOk)
        Failf("process with a change every %d samples returned %s", every, ResultName(r));
      audio.CheckOutputs(512, Textf("a change every %d samples", every));
    }
    // The last point of each queue is the value the parameter keeps.
    if (plug.single()) {
      // Runs after the 12 blocks, so `last` holds the final point of the last block for each
      // parameter.
      for (size_t k = 0; k < params.size(); ++k) {
        const double got =
            Call(plug.controller(), &vst3::IEditControllerVtbl::getParamNormalized, params[k].id);
        // A stepped parameter may snap to its nearest step, so step numbers are compared: with a
        // stepCount of 4, a last point of 0.6 and a reading of 0.5 both round to step 2.
        // Continuous values must agree within 1e-7.
        const bool ok = params[k].stepCount > 0 ? std::round(got * params[k].stepCount) ==
                                                      std::round(last[k] * params[k].stepCount)
                                                : std::fabs(got - last[k]) <= 1e-7;
        if (!ok)
          Failf("parameter %u ends at %g, its last automation point was %g", params[k].id, got,
                last[k]);
      }
    }
    // The next spacing starts the same instance again, so it has to be stopped first.
    Require(plug.Stop());
  }
  env.Note(Textf("%d automation points over %zu parameters", points, params.size()));
}

}  // namespace

// Appends to the caller's list without touching what is already there. The check functions are
// local to this file, so a new one has to be added here to be run.
void AddAudioChecks(std::vector<CheckDef>& out) {
  out.push_back({"audio-noise", Scope::Class, false, audioNoise});
  out.push_back({"audio-in-place", Scope::Class, false, audioInPlace});
  out.push_back({"audio-inputs-untouched", Scope::Class, false, audioInputsUntouched});
  out.push_back({"audio-block-size-independence", Scope::Class, false, audioBlockSizeIndependence});
  out.push_back({"automation-sample-accurate", Scope::Class, false, automationSampleAccurate});
}

}  // namespace arvexo::host::validate
