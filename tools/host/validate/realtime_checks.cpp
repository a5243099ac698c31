// Real-time safety: no heap call and no lock inside process(). The audio thread
// processes at several rates and block sizes with dense automation and zero-sample flushes
// while a UI thread sets and reads parameters, reads texts and saves the state; every heap
// and lock call the audio thread makes inside process() is counted (interposer.cpp).
#include <atomic>
#include <thread>

#include "check.h"
#include "harness.h"
#include "rt.h"
#include "rt_checks.h"
#include "streams.h"

namespace arvexo::host::validate {

namespace {

void rtProcess(CheckEnv& env) {
  RequireRealtimeCounting();
  Instance plug = NewInstance(env);
  auto* ctrl = plug.controller();
  // Dense automation on up to 16 parameters is enough to reach every path of the call.
  auto params = Require(plug.AutomatableParameters());
  if (params.size() > 16) params.resize(16);
  const auto all = Require(plug.ScanParameters());

  // The UI thread stops and is joined however the audio side ends.
  struct UiThread {
    std::atomic<bool> stop{false};
    std::thread t;
    ~UiThread() {
      stop = true;
      if (t.joinable()) t.join();
    }
  } ui;
  std::atomic<uint64_t> uiCalls{0};
  ui.t = std::thread([&] {
    std::mt19937_64 rng(env.seed() + 1);
    std::uniform_real_distribution<double> u(0, 1);
    while (!ui.stop.load()) {
      if (ctrl) {
        for (const auto& p : all) {
          Call(ctrl, &vst3::IEditControllerVtbl::setParamNormalized, p.id, u(rng));
          Call(ctrl, &vst3::IEditControllerVtbl::getParamNormalized, p.id);
          vst3::String128 s{};
          Call(ctrl, &vst3::IEditControllerVtbl::getParamStringByValue, p.id, u(rng), s);
        }
      }
      HostStream st;
      Call(plug.component(), &vst3::IComponentVtbl::getState, st.stream());
      uiCalls.fetch_add(1);
    }
  });

  rt::Reset();
  uint64_t calls = 0, samples = 0;
  std::string failure;
  auto run = [&](Audio& audio, int32_t n) {
    vst3::tresult r = audio.Run(plug, n);
    ++calls;
    samples += static_cast<uint64_t>(n);
    if (r != vst3::kResultOk && failure.empty())
      failure = Textf("process returned %s", ResultName(r));
  };
  for (double rate : {44100.0, 96000.0}) {
    for (int32_t block : {64, 512, 4096}) {
      Require(plug.Start(rate, block));
      Audio audio(plug, block, rate);
      for (int32_t every : {0, 1, 50, 100}) {
        for (int b = 0; b < 6; ++b) {
          audio.Noise(env.rng());
          if (every > 0) {
            for (const auto& p : params) {
              for (int32_t at = 0; at < block; at += every)
                audio.block.changes.AddPoint(p.id, at, env.Uniform(0, 1));
            }
          }
          run(audio, block);
        }
      }
      // Shorter blocks than the maximum, and zero-sample flushes with and without buffers.
      audio.Noise(env.rng());
      run(audio, block / 2 + 1);
      if (!params.empty()) audio.block.changes.AddPoint(params[0].id, 0, env.Uniform(0, 1));
      run(audio, 0);
      if (!params.empty()) audio.block.changes.AddPoint(params[0].id, 0, env.Uniform(0, 1));
      audio.block.numSamples = 0;
      vst3::ProcessData* d = audio.block.Data();
      d->numInputs = d->numOutputs = 0;
      d->inputs = d->outputs = nullptr;
      Process(plug, d);
      ++calls;
      audio.block.NextBlock();
      Require(plug.Stop());
    }
  }
  const rt::Counts n = rt::Read();
  ui.stop = true;
  ui.t.join();
  if (!failure.empty()) Failf("%s", failure.c_str());
  env.Note(Textf("%llu process calls, %llu samples, %llu UI rounds alongside",
                 static_cast<unsigned long long>(calls), static_cast<unsigned long long>(samples),
                 static_cast<unsigned long long>(uiCalls.load())));
  JudgeRealtime(env, n);
}

}  // namespace

void AddRealtimeChecks(std::vector<CheckDef>& out) {
  out.push_back({"rt-process", Scope::Class, false, rtProcess});
}

}  // namespace arvexo::host::validate
