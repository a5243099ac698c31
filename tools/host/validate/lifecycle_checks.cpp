// Life-cycle checks: initialize/terminate, the set-up/activate/process/deactivate cycles of
// the standard validator at many sample rates, block sizes from 0 to 8192, zero-sample
// flushes, processing from a fresh thread, and the unusual orders real hosts use.
#include <thread>

#include "application.h"
#include "check.h"
#include "harness.h"

namespace arvexo::host::validate {

namespace {

void lifecycleInitTerminate(CheckEnv& env) {
  {
    Instance plug = NewInstance(env, false);
    for (int i = 0; i < 5; ++i) {
      Require(plug.Initialize(HostApplication()));
      Require(plug.Terminate());
    }
    Require(plug.Initialize(HostApplication()));
    Require(plug.Start(44100, 256));
    Audio audio(plug, 256, 44100);
    audio.Noise(env.rng());
    audio.Canary();
    if (vst3::tresult r = audio.Run(plug, 256); r != vst3::kResultOk)
      Failf("process after 5 initialize/terminate rounds returned %s", ResultName(r));
    audio.CheckOutputs(256, "after 5 initialize/terminate rounds");
    Require(plug.Stop());
    Require(plug.Terminate());
  }
  // Instances made and dropped one after another, and several alive at once.
  for (int i = 0; i < 10; ++i) Instance plug = NewInstance(env);
  std::vector<std::unique_ptr<Instance>> many;
  for (int i = 0; i < 8; ++i) many.push_back(std::make_unique<Instance>(NewInstance(env)));
  for (auto& p : many) Require(p->Start(48000, 64));
  many.clear();
}

void lifecycleTransitions(CheckEnv& env) {
  Instance plug = NewInstance(env);
  // The standard validator's state transitions: four rounds of set-up, activation and
  // re-initialisation; the main buses are switched back on after the first two only.
  auto buses = Require(plug.ScanBuses());
  auto mainBuses = [&](bool on) {
    for (auto [t, d, list] : {std::tuple{vst3::kAudio, vst3::kInput, &buses.audioIn},
                              std::tuple{vst3::kAudio, vst3::kOutput, &buses.audioOut}}) {
      if (!list->empty() && (*list)[0].busType == vst3::kMain)
        Call(plug.component(), &vst3::IComponentVtbl::activateBus, t, d, 0, on);
    }
  };
  mainBuses(true);
  for (int round = 0; round < 4; ++round) {
    Require(plug.Setup(44100, 1024));
    Require(plug.Activate(true));
    Require(plug.Activate(false));
    mainBuses(false);
    Require(plug.Terminate());
    Require(plug.Initialize(HostApplication()));
    if (round < 2) mainBuses(true);
  }
  mainBuses(true);
  // Suspend and resume, three times, with processing in between.
  Audio audio(plug, 512);
  for (int round = 0; round < 3; ++round) {
    Require(plug.Start(round == 1 ? 96000 : 48000, 512));
    audio.Noise(env.rng());
    audio.Canary();
    if (vst3::tresult r = audio.Run(plug, 512); r != vst3::kResultOk)
      Failf("process in resume round %d returned %s", round + 1, ResultName(r));
    audio.CheckOutputs(512, Textf("resume round %d", round + 1));
    Require(plug.Stop());
  }
  // Processing switched on and off without any process call in between.
  Require(plug.Setup(48000, 512));
  Require(plug.Activate(true));
  for (int i = 0; i < 4; ++i) {
    Require(plug.SetProcessing(true));
    Require(plug.SetProcessing(false));
  }
  Require(plug.Activate(false));
}

// Orders hosts are known to use although the call sequence says otherwise: nothing may
// crash, and the instance must work normally afterwards.
void lifecycleOddOrders(CheckEnv& env) {
  {
    // setProcessing(false) and setActive(false) on a never-activated instance (a scanner).
    Instance plug = NewInstance(env);
    Call(plug.processor(), &vst3::IAudioProcessorVtbl::setProcessing, 0);
    Call(plug.component(), &vst3::IComponentVtbl::setActive, 0);
  }
  {
    // process before setActive.
    Instance plug = NewInstance(env);
    Require(plug.Setup(48000, 256));
    Require(plug.SetProcessing(true));
    Audio audio(plug, 256);
    audio.Noise(env.rng());
    audio.Run(plug, 256);
    Require(plug.SetProcessing(false));
    Require(plug.Start(48000, 256));
    audio.Canary();
    if (vst3::tresult r = audio.Run(plug, 256); r != vst3::kResultOk)
      Failf("process after an early process returned %s", ResultName(r));
    audio.CheckOutputs(256, "after an early process");
  }
  {
    // setActive(true) twice, then processing.
    Instance plug = NewInstance(env);
    Require(plug.Setup(44100, 128));
    Require(plug.Activate(true));
    Call(plug.component(), &vst3::IComponentVtbl::setActive, 1);
    Require(plug.SetProcessing(true));
    Audio audio(plug, 128, 44100);
    audio.Noise(env.rng());
    audio.Canary();
    if (vst3::tresult r = audio.Run(plug, 128); r != vst3::kResultOk)
      Failf("process after a second setActive(true) returned %s", ResultName(r));
    audio.CheckOutputs(128, "after a second setActive(true)");
  }
  {
    // Released while active and processing, with neither setActive(false) nor terminate.
    auto plug = std::make_unique<Instance>(NewInstance(env));
    Require(plug->Start(48000, 64));
    Audio audio(*plug, 64);
    audio.Noise(env.rng());
    audio.Run(*plug, 64);
    plug->Forget();
    plug.reset();
    Instance other = NewInstance(env);
    Require(other.Start(48000, 64));
    Audio again(other, 64);
    again.Noise(env.rng());
    again.Canary();
    if (vst3::tresult r = again.Run(other, 64); r != vst3::kResultOk)
      Failf("process after dropping a live instance returned %s", ResultName(r));
    again.CheckOutputs(64, "after dropping a live instance");
  }
  {
    // Set-up while active (some hosts change the block size without deactivating).
    Instance plug = NewInstance(env);
    Require(plug.Start(48000, 256));
    vst3::ProcessSetup s{vst3::kRealtime, vst3::kSample32, 1024, 48000};
    Call(plug.processor(), &vst3::IAudioProcessorVtbl::setupProcessing, &s);
    Audio audio(plug, 1024);
    audio.Noise(env.rng());
    audio.Canary();
    if (vst3::tresult r = audio.Run(plug, 1024); r != vst3::kResultOk)
      Failf("process after a set-up while active returned %s", ResultName(r));
    audio.CheckOutputs(1024, "after a set-up while active");
  }
}

void processSampleRates(CheckEnv& env) {
  const double rates[] = {8000,   11025,     22050,     32000,     44100,     48000,
                          88200,  96000,     176400,    192000,    352800,    384000,
                          768000, 1234.5678, 12345.678, 45678.901, 123456.78, 1234567.8};
  Instance plug = NewInstance(env);
  for (double rate : rates) {
    Require(plug.Start(rate, 512));
    Audio audio(plug, 512, rate);
    for (int b = 0; b < 3; ++b) {
      audio.Noise(env.rng());
      audio.Canary();
      vst3::tresult r = audio.Run(plug, 512);
      if (r != vst3::kResultOk) Failf("process at %g Hz returned %s", rate, ResultName(r));
      audio.CheckOutputs(512, Textf("at %g Hz", rate));
    }
    Require(plug.Stop());
  }
  env.Note(Textf("%zu sample rates", std::size(rates)));
}

void processBlockSizes(CheckEnv& env) {
  Instance plug = NewInstance(env);
  // Fixed block sizes: each set up as the maximum and processed at that size.
  for (int32_t block : {1, 2, 10, 17, 64, 100, 512, 2027, 4096, 8192}) {
    Require(plug.Start(48000, block));
    Audio audio(plug, block);
    for (int b = 0; b < 3; ++b) {
      audio.Noise(env.rng());
      audio.Canary();
      vst3::tresult r = audio.Run(plug, block);
      if (r != vst3::kResultOk) Failf("process of %d samples returned %s", block, ResultName(r));
      audio.CheckOutputs(block, Textf("blocks of %d", block));
    }
    Require(plug.Stop());
  }
  // Variable sizes up to the maximum, starting with an empty call, with the ends included.
  Require(plug.Start(44100, 8192));
  Audio audio(plug, 8192, 44100);
  std::vector<int32_t> sizes = {0, 1, 8192, 0, 7};
  for (int i = 0; i < 40; ++i) sizes.push_back(static_cast<int32_t>(env.UniformInt(0, 8192)));
  const auto params = Require(plug.AutomatableParameters());
  for (size_t i = 0; i < sizes.size(); ++i) {
    const int32_t n = sizes[i];
    audio.Noise(env.rng());
    audio.Canary();
    if (!params.empty() && i % 3 == 0) {
      const auto& p = params[i % params.size()];
      audio.block.changes.AddPoint(p.id, 0, env.Uniform(0, 1));
      if (n > 1) audio.block.changes.AddPoint(p.id, n - 1, env.Uniform(0, 1));
    }
    vst3::tresult r = audio.Run(plug, n);
    if (r != vst3::kResultOk)
      Failf("process of %d samples (call %zu) returned %s", n, i + 1, ResultName(r));
    audio.CheckOutputs(n, Textf("a block of %d samples", n));
  }
}

// Zero-sample calls that only carry parameter changes, in the three forms hosts send.
void processFlush(CheckEnv& env) {
  Instance plug = NewInstance(env);
  Require(plug.Start(48000, 512));
  const auto params = Require(plug.AutomatableParameters());
  for (int form = 0; form < 3; ++form) {
    ProcessBlock block(512, Require(plug.AudioChannels(vst3::kInput)),
                       Require(plug.AudioChannels(vst3::kOutput)));
    double value = env.Uniform(0.05, 0.95);
    if (!params.empty() && form < 2) block.changes.AddPoint(params[0].id, 0, value);
    block.numSamples = 0;
    vst3::ProcessData* d = block.Data();
    const char* what = "";
    switch (form) {
      case 0:  // no buses at all
        d->numInputs = d->numOutputs = 0;
        d->inputs = d->outputs = nullptr;
        what = "a flush without buffers";
        break;
      case 1:  // the buses are there, with no channels
        for (auto& b : block.in.buses) b.numChannels = 0, b.channelBuffers32 = nullptr;
        for (auto& b : block.out.buses) b.numChannels = 0, b.channelBuffers32 = nullptr;
        what = "a flush with empty buses";
        break;
      default:  // no buffers and no parameter changes
        d->numInputs = d->numOutputs = 0;
        d->inputs = d->outputs = nullptr;
        d->inputParameterChanges = nullptr;
        d->processContext = nullptr;
        what = "a flush without buffers or changes";
        break;
    }
    vst3::tresult r = Process(plug, d);
    if (r != vst3::kResultOk) Failf("%s returned %s", what, ResultName(r));
    // A flush must apply its changes (hosts flush parameters this way while idle); the
    // controller of a single-object plug-in shows them at once.
    if (!params.empty() && form < 2 && plug.single()) {
      const double got =
          Call(plug.controller(), &vst3::IEditControllerVtbl::getParamNormalized, params[0].id);
      const bool ok = params[0].stepCount > 0 ? std::round(got * params[0].stepCount) ==
                                                    std::round(value * params[0].stepCount)
                                              : std::fabs(got - value) <= 1e-7;
      if (!ok) Failf("%s set parameter %u to %g, it reads %g", what, params[0].id, value, got);
    }
  }
  // And normal processing right after.
  Audio audio(plug, 512);
  audio.Noise(env.rng());
  audio.Canary();
  if (vst3::tresult r = audio.Run(plug, 512); r != vst3::kResultOk)
    Failf("process after the flushes returned %s", ResultName(r));
  audio.CheckOutputs(512, "after the flushes");
}

void processFreshThread(CheckEnv& env) {
  Instance plug = NewInstance(env);
  Require(plug.Setup(44100, 64));
  Require(plug.Activate(true));
  Audio audio(plug, 64, 44100);
  audio.Noise(env.rng());
  std::string problem;
  int calls = 0;
  // A thread the plug-in has never seen runs setProcessing and 9999 process calls.
  std::thread t([&] {
    if (Call(plug.processor(), &vst3::IAudioProcessorVtbl::setProcessing, 1) ==
        vst3::kResultFalse) {
      problem = "setProcessing(true) on a new thread returned kResultFalse";
      return;
    }
    for (; calls < 9999; ++calls) {
      vst3::tresult r = audio.Run(plug, 64);
      if (r != vst3::kResultOk) {
        problem = Textf("process call %d on a new thread returned %s", calls + 1, ResultName(r));
        return;
      }
      if (calls % 1000 == 0) {
        for (const auto& bus : audio.block.out.samples) {
          for (const auto& ch : bus) {
            if (auto p = SampleProblems(ch.data(), 64); !p.empty()) {
              problem = "call " + std::to_string(calls + 1) + ": " + p;
              return;
            }
          }
        }
      }
    }
    Call(plug.processor(), &vst3::IAudioProcessorVtbl::setProcessing, 0);
  });
  t.join();
  if (!problem.empty()) Failf("%s", problem.c_str());
  env.Note(Textf("%d process calls on a fresh thread", calls));
}

}  // namespace

void AddLifecycleChecks(std::vector<CheckDef>& out) {
  out.push_back({"lifecycle-init-terminate", Scope::Class, false, lifecycleInitTerminate});
  out.push_back({"lifecycle-transitions", Scope::Class, false, lifecycleTransitions});
  out.push_back({"lifecycle-odd-orders", Scope::Class, false, lifecycleOddOrders});
  out.push_back({"process-sample-rates", Scope::Class, false, processSampleRates});
  out.push_back({"process-block-sizes", Scope::Class, false, processBlockSizes});
  out.push_back({"process-flush", Scope::Class, false, processFlush});
  out.push_back({"process-fresh-thread", Scope::Class, false, processFreshThread});
}

}  // namespace arvexo::host::validate
