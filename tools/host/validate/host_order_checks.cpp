// The call orders real Linux hosts use, each as one scenario: Ardour 7 (its scanner, then an
// instance through a session), a JUCE-based host and Carla. The editor parts of these and
// the SDK's editor host are in editor_checks.cpp.
#include <atomic>
#include <cmath>
#include <thread>

#include "application.h"
#include "check.h"
#include "harness.h"
#include "streams.h"

namespace arvexo::host::validate {

namespace {

// The match is exact, so kResultFalse fails a call that wants kResultOk just as an error code
// does.
void expectResult(vst3::tresult r, vst3::tresult want, const char* call) {
  if (r != want) Failf("%s returned %s", call, ResultName(r));
}

// Asks the plug-in for the arrangement of each bus in index order, so that a later
// setBusArrangements proposes only what the plug-in itself reported. The result is empty when
// there is no bus in that direction.
std::vector<vst3::SpeakerArrangement> ownArrangements(Instance& plug, vst3::BusDirection dir) {
  std::vector<vst3::SpeakerArrangement> out;
  auto* p = plug.processor();
  const auto n = Require(plug.AudioChannels(dir)).size();
  for (size_t i = 0; i < n; ++i) {
    vst3::SpeakerArrangement a = 0;
    expectResult(
        Call(p, &vst3::IAudioProcessorVtbl::getBusArrangement, dir, static_cast<int32_t>(i), &a),
        vst3::kResultOk, "getBusArrangement");
    out.push_back(a);
  }
  return out;
}

// Covers inputs and outputs of one media type. A count of zero makes no call, so a plug-in without
// event buses passes, but the first bus that refuses ends the check.
void setAllBuses(Instance& plug, vst3::MediaType type, bool on) {
  auto* c = plug.component();
  for (vst3::BusDirection d : {vst3::kInput, vst3::kOutput}) {
    const int32_t n = Call(c, &vst3::IComponentVtbl::getBusCount, type, d);
    for (int32_t i = 0; i < n; ++i)
      expectResult(Call(c, &vst3::IComponentVtbl::activateBus, type, d, i, on), vst3::kResultOk,
                   "activateBus");
  }
}

// The handler must hold no reference once the instance is gone.
void checkHandlerReleased(const ComponentHandler& h, const char* host) {
  // Over-release is tested first, because the message below only makes sense for a count above 1.
  // The host's own reference is the 1 that is taken off: a count of 3 is reported as 2 still held.
  if (h.OverReleased())
    Failf("%s: the plug-in released the component handler more often than it took it", host);
  if (h.RefCount() != 1)
    Failf("%s: the plug-in still holds %u references on the component handler", host,
          h.RefCount() - 1);
}

// Runs the given number of blocks of n samples with fresh noise and fails at the first bad result
// or bad output sample. The plug-in must already be active and processing, and n must fit the
// block size audio was built with.
void processBlocks(CheckEnv& env, Instance& plug, Audio& audio, int blocks, int32_t n,
                   bool automate, const char* host) {
  const auto params = Require(plug.AutomatableParameters());
  for (int b = 0; b < blocks; ++b) {
    audio.Noise(env.rng());
    // Marking again before each block matters: otherwise valid samples from the previous block
    // would hide a channel the plug-in did not write this time.
    audio.Canary();
    if (automate && !params.empty()) {
      // One parameter per block, in turn: with 3 parameters, blocks 0 to 3 use 0, 1, 2 and 0
      // again. With more parameters than blocks, the later ones are not reached.
      const auto& p = params[static_cast<size_t>(b) % params.size()];
      audio.block.changes.AddPoint(p.id, 0, env.Uniform(0, 1));
      // The second point falls mid-block, at offset 512 for n = 1024, so the value changes inside
      // the block as well as at its start. Points go in by rising offset, the order VST3 expects
      // within a queue.
      audio.block.changes.AddPoint(p.id, n / 2, env.Uniform(0, 1));
    }
    vst3::tresult r = audio.Run(plug, n);
    if (r != vst3::kResultOk) Failf("%s: process returned %s", host, ResultName(r));
    audio.CheckOutputs(n, host);
  }
}

// Plays two lives of the plug-in: a short scan that never activates it, then a full session with
// processing, save, restore and teardown. Both create the instance uninitialised and call
// initialize directly, so that its result and its place in the order are part of the test.
void ardour7(CheckEnv& env) {
  // The scanner (a process of its own in Ardour): no controller, and switching off an
  // instance that was never switched on.
  {
    Instance plug = NewInstance(env, false);
    expectResult(Call(plug.component(), &vst3::IComponentVtbl::initialize, HostApplication()),
                 vst3::kResultOk, "scanner: initialize");
    expectResult(
        Call(plug.processor(), &vst3::IAudioProcessorVtbl::canProcessSampleSize, vst3::kSample32),
        vst3::kResultTrue, "scanner: canProcessSampleSize(kSample32)");
    Require(plug.ScanBuses());
    // The results of both calls are ignored: what counts is that an instance that was never on
    // survives them and still terminates with kResultOk.
    Call(plug.processor(), &vst3::IAudioProcessorVtbl::setProcessing, 0);
    Call(plug.component(), &vst3::IComponentVtbl::setActive, 0);
    expectResult(Call(plug.component(), &vst3::IComponentVtbl::terminate), vst3::kResultOk,
                 "scanner: terminate");
  }
  // The session.
  ComponentHandler handler;
  // Declared after the handler, so it is destroyed first. When a step below fails, the plug-in can
  // still release a handler that exists.
  Instance plug = NewInstance(env, false);
  auto* comp = plug.component();
  auto* proc = plug.processor();
  expectResult(Call(comp, &vst3::IComponentVtbl::initialize, HostApplication()), vst3::kResultOk,
               "initialize");
  auto* ctrl = RequireController(plug);
  // Ardour initialises the controller even when it is the component; the result is ignored.
  Call(ctrl, &vst3::IEditControllerVtbl::initialize, HostApplication());
  expectResult(Call(ctrl, &vst3::IEditControllerVtbl::setComponentHandler, handler.handler()),
               vst3::kResultOk, "setComponentHandler");
  Require(plug.ScanParameters());
  {
    HostStream s;
    expectResult(Call(comp, &vst3::IComponentVtbl::getState, s.stream()), vst3::kResultTrue,
                 "getState (synchronising the controller)");
    // getState left the position at the end of what it wrote. Without the rewind the controller
    // would find nothing to read.
    s.pos = 0;
    Call(ctrl, &vst3::IEditControllerVtbl::setComponentState, s.stream());
  }
  // This host switches event buses on before the setup and audio buses after it, but both before
  // activation.
  setAllBuses(plug, vst3::kEvent, true);
  Require(plug.Setup(48000, 1024));
  setAllBuses(plug, vst3::kAudio, true);
  auto ins = ownArrangements(plug, vst3::kInput), outs = ownArrangements(plug, vst3::kOutput);
  // The result is ignored here, whereas the JUCE scenario insists on kResultTrue for the same
  // proposal.
  Call(proc, &vst3::IAudioProcessorVtbl::setBusArrangements, ins.data(),
       static_cast<int32_t>(ins.size()), outs.data(), static_cast<int32_t>(outs.size()));
  Require(plug.Activate(true));
  Require(plug.SetProcessing(true));
  // Built once the arrangements have been proposed, because the constructor takes its channel
  // counts from the plug-in and keeps them.
  Audio audio(plug, 1024);
  ParameterChanges outChanges;
  processBlocks(env, plug, audio, 20, 1024, true, "Ardour 7");
  // A change from the GUI arrives at offset 0 of the next cycle; output changes are always offered.
  const auto params = Require(plug.AutomatableParameters());
  // Audio::Run fetches the process data and makes the call in one go, which leaves no chance to
  // set outputParameterChanges. This loop therefore takes the steps itself and, like Run, ends
  // each cycle with NextBlock.
  for (int b = 0; b < 10; ++b) {
    audio.Noise(env.rng());
    if (!params.empty()) audio.block.changes.AddPoint(params[0].id, 0, env.Uniform(0, 1));
    audio.block.numSamples = 1024;
    vst3::ProcessData* d = audio.block.Data();
    d->outputParameterChanges = outChanges.get();
    vst3::tresult r = Process(plug, d);
    audio.block.NextBlock();
    if (r != vst3::kResultOk)
      Failf("Ardour 7: process with output changes returned %s", ResultName(r));
    audio.CheckOutputs(1024, "Ardour 7, output changes offered");
  }
  // Save as a session does, then restore: every parameter by ID, component setState,
  // controller setComponentState with the same bytes, controller setState.
  const auto comState = Require(plug.SaveState());
  const auto ctlState = Require(plug.SaveControllerState());
  // These values are matched to parameters by index further down, so ParamValues and
  // ScanParameters must agree in order and length.
  const auto saved = plug.ParamValues();
  const auto all = Require(plug.ScanParameters());
  // Random values first, so that writing the saved ones back has something to undo.
  for (const auto& p : all)
    Call(ctrl, &vst3::IEditControllerVtbl::setParamNormalized, p.id, env.Uniform(0, 1));
  for (size_t i = 0; i < all.size(); ++i)
    Call(ctrl, &vst3::IEditControllerVtbl::setParamNormalized, all[i].id, saved[i]);
  {
    HostStream s(comState);
    expectResult(Call(comp, &vst3::IComponentVtbl::setState, s.stream()), vst3::kResultOk,
                 "restore: IComponent::setState");
    // The component has read to its end of the stream, and the controller must get the same bytes
    // from the start.
    s.pos = 0;
    expectResult(Call(ctrl, &vst3::IEditControllerVtbl::setComponentState, s.stream()),
                 vst3::kResultOk, "restore: setComponentState");
    HostStream c(ctlState);
    expectResult(Call(ctrl, &vst3::IEditControllerVtbl::setState, c.stream()), vst3::kResultOk,
                 "restore: IEditController::setState");
  }
  const auto restored = plug.ParamValues();
  for (size_t i = 0; i < saved.size(); ++i) {
    // Written as a negated comparison so that a NaN fails too: NaN <= 1e-12 is false, and the
    // negation makes it an error. The tolerance leaves room for rounding only.
    if (!(std::fabs(restored[i] - saved[i]) <= 1e-12))
      Failf("restore: parameter %u is %g, saved %g", all[i].id, restored[i], saved[i]);
  }
  // Comparing the whole state catches what the parameter values do not show. It comes before any
  // further processing, which could change the state.
  if (Require(plug.SaveState()) != comState) Failf("restore: the state saved again differs");
  processBlocks(env, plug, audio, 5, 1024, false, "Ardour 7 after restore");
  // Teardown in Ardour's order; terminate reaches a single object twice.
  setAllBuses(plug, vst3::kEvent, false);
  Require(plug.SetProcessing(false));
  Require(plug.Activate(false));
  // Clearing the handler before terminate gives the plug-in its chance to drop the reference that
  // is counted at the end.
  expectResult(Call(ctrl, &vst3::IEditControllerVtbl::setComponentHandler, nullptr),
               vst3::kResultOk, "setComponentHandler(null)");
  Call(ctrl, &vst3::IEditControllerVtbl::terminate);
  // For a single object this is the second terminate, and it must still return kResultOk. The
  // result of the first is ignored.
  expectResult(Call(comp, &vst3::IComponentVtbl::terminate), vst3::kResultOk, "terminate");
  plug.Forget();
  // The handler has been cleared and the plug-in terminated by now, so only the host's own
  // reference may remain.
  checkHandlerReleased(handler, "Ardour 7");
}

// Prepares the plug-in twice with different rates and block sizes, then restores its state on this
// thread while another keeps processing. The parameter values must come out exactly as saved.
void juce(CheckEnv& env) {
  ComponentHandler handler;
  Instance plug = NewInstance(env, false);
  auto* comp = plug.component();
  auto* proc = plug.processor();
  expectResult(Call(comp, &vst3::IComponentVtbl::initialize, HostApplication()), vst3::kResultOk,
               "initialize");
  auto* ctrl = RequireController(plug);
  // With a single object the component's initialize has already reached the controller, so only a
  // separate controller gets a call of its own.
  if (!plug.single())
    expectResult(Call(ctrl, &vst3::IEditControllerVtbl::initialize, HostApplication()),
                 vst3::kResultOk, "controller initialize");
  expectResult(Call(ctrl, &vst3::IEditControllerVtbl::setComponentHandler, handler.handler()),
               vst3::kResultOk, "setComponentHandler");
  Require(plug.ScanParameters());
  {
    HostStream s;
    expectResult(Call(comp, &vst3::IComponentVtbl::getState, s.stream()), vst3::kResultOk,
                 "getState");
    s.pos = 0;
    expectResult(Call(ctrl, &vst3::IEditControllerVtbl::setComponentState, s.stream()),
                 vst3::kResultOk, "setComponentState");
  }
  // Serves the first preparation and any later one. On the first call neither condition holds; on
  // the next, processing stops before deactivation, because VST3 allows a new setup only while the
  // component is inactive.
  auto prepare = [&](double rate, int32_t block) {
    if (plug.processing()) Require(plug.SetProcessing(false));
    if (plug.active()) Require(plug.Activate(false));
    Require(plug.Setup(rate, block));
    auto ins = ownArrangements(plug, vst3::kInput), outs = ownArrangements(plug, vst3::kOutput);
    // data() of an empty vector may be null. A plug-in without inputs, for example, gets a count
    // of 0 with a pointer that is still valid.
    vst3::SpeakerArrangement none = 0;
    expectResult(Call(proc, &vst3::IAudioProcessorVtbl::setBusArrangements,
                      ins.empty() ? &none : ins.data(), static_cast<int32_t>(ins.size()),
                      outs.empty() ? &none : outs.data(), static_cast<int32_t>(outs.size())),
                 vst3::kResultTrue, "setBusArrangements");
    setAllBuses(plug, vst3::kAudio, true);
    // Asked at this point only because the host does so; the value is not used.
    Call(proc, &vst3::IAudioProcessorVtbl::getLatencySamples);
    setAllBuses(plug, vst3::kEvent, true);
    Require(plug.Activate(true));
    Require(plug.SetProcessing(true));
  };
  prepare(44100, 512);
  {
    Audio audio(plug, 512, 44100);
    processBlocks(env, plug, audio, 20, 512, true, "JUCE host");
  }
  prepare(96000, 256);
  // A new Audio is needed, as block size, rate and channel buffers are fixed when it is built. The
  // one for 512 samples ended with its scope above.
  Audio audio(plug, 256, 96000);
  processBlocks(env, plug, audio, 10, 256, true, "JUCE host after a new prepare");
  // State from the message thread while the audio thread keeps processing.
  const auto comState = Require(plug.SaveState());
  const auto ctlState = Require(plug.SaveControllerState());
  const auto saved = plug.ParamValues();
  std::atomic<bool> stop{false};
  // Needs no lock: only the audio thread writes it, and this thread reads it after join.
  std::string audioProblem;
  // The seed is drawn in the capture, which runs on this thread before the new one starts, so
  // env's generator is never used from two threads here.
  std::thread audioThread([&, seed = env.rng()()] {
    std::mt19937_64 rng(seed);  // the thread's own: env's belongs to this thread
    while (!stop.load()) {
      audio.Noise(rng);
      vst3::tresult r = audio.Run(plug, 256);
      if (r != vst3::kResultOk) {
        // The problem is stored rather than raised, since an exception that leaves a thread's
        // function ends the whole program through std::terminate. For the same reason the samples
        // go through SampleProblems and not CheckOutputs.
        audioProblem = Textf("process while the state was restored returned %s", ResultName(r));
        return;
      }
      for (const auto& bus : audio.block.out.samples) {
        for (const auto& ch : bus) {
          if (auto p = SampleProblems(ch.data(), 256); !p.empty()) {
            audioProblem = "while the state was restored: " + p;
            return;
          }
        }
      }
    }
  });
  for (const auto& p : Require(plug.ScanParameters()))
    Call(ctrl, &vst3::IEditControllerVtbl::setParamNormalized, p.id, env.Uniform(0, 1));
  // Five rounds give the restore several chances to overlap with a process call. Each starts with
  // fresh streams, and the three results are judged together so that the message shows them all.
  for (int i = 0; i < 5; ++i) {
    HostStream s(comState);
    vst3::tresult r1 = Call(comp, &vst3::IComponentVtbl::setState, s.stream());
    s.pos = 0;
    vst3::tresult r2 = Call(ctrl, &vst3::IEditControllerVtbl::setComponentState, s.stream());
    HostStream c(ctlState);
    vst3::tresult r3 = Call(ctrl, &vst3::IEditControllerVtbl::setState, c.stream());
    if (r1 != vst3::kResultOk || r2 != vst3::kResultOk || r3 != vst3::kResultOk) {
      stop = true;
      // The thread must be joined before Failf throws, because destroying a std::thread that is
      // still joinable also ends the program.
      audioThread.join();
      Failf("restoring the state while processing returned %s, %s, %s", ResultName(r1),
            ResultName(r2), ResultName(r3));
    }
  }
  stop = true;
  audioThread.join();
  if (!audioProblem.empty()) Failf("JUCE host: %s", audioProblem.c_str());
  // Compared only after the join, when nothing is processing any more. The match is exact, with no
  // tolerance as in the session scenario above.
  if (plug.ParamValues() != saved)
    Failf("JUCE host: the restored parameter values differ from the saved ones");
  // releaseResources, then destruction.
  Require(plug.SetProcessing(false));
  Require(plug.Activate(false));
  expectResult(Call(ctrl, &vst3::IEditControllerVtbl::setComponentHandler, nullptr),
               vst3::kResultOk, "setComponentHandler(null)");
  // Mirrors the start: only a controller that was initialised separately is terminated separately.
  if (!plug.single()) Call(ctrl, &vst3::IEditControllerVtbl::terminate);
  expectResult(Call(comp, &vst3::IComponentVtbl::terminate), vst3::kResultOk, "terminate");
  plug.Forget();
}

// Keeps an unattached editor view alive through setup, processing and restore. It proposes no
// arrangements and activates audio buses only, so the plug-in has to run on its defaults for the
// rest.
void carla(CheckEnv& env) {
  ComponentHandler handler;
  Instance plug = NewInstance(env, false);
  auto* comp = plug.component();
  expectResult(Call(comp, &vst3::IComponentVtbl::initialize, HostApplication()), vst3::kResultOk,
               "initialize");
  auto* ctrl = RequireController(plug);
  if (!plug.single())
    expectResult(Call(ctrl, &vst3::IEditControllerVtbl::initialize, HostApplication()),
                 vst3::kResultOk, "controller initialize");
  expectResult(Call(ctrl, &vst3::IEditControllerVtbl::setComponentHandler, handler.handler()),
               vst3::kResultOk, "setComponentHandler");
  // Carla creates the view at once and keeps it for the instance's life, attached or not.
  vst3::IPlugView* view =
      Call(ctrl, &vst3::IEditControllerVtbl::createView, vst3::ViewType::kEditor);
  // Having no editor is no failure. It is noted, and the view steps here and at the end are
  // skipped.
  env.Note(view ? "createView gave a view" : "createView gave no view");
  if (view) {
    vst3::ViewRect r{};
    expectResult(Call(view, &vst3::IPlugViewVtbl::getSize, &r), vst3::kResultOk,
                 "getSize of an unattached view");
    // Only the call itself matters; either answer is accepted.
    Call(view, &vst3::IPlugViewVtbl::isPlatformTypeSupported, vst3::kPlatformTypeX11EmbedWindowID);
  }
  Require(plug.Setup(48000, 512));
  setAllBuses(plug, vst3::kAudio, true);
  Require(plug.Activate(true));
  Require(plug.SetProcessing(true));
  Audio audio(plug, 512);
  processBlocks(env, plug, audio, 20, 512, true, "Carla");
  // Chunk save and restore: the controller is handed the stream the component already read.
  const auto comState = Require(plug.SaveState());
  const auto saved = plug.ParamValues();
  for (const auto& p : Require(plug.ScanParameters()))
    Call(ctrl, &vst3::IEditControllerVtbl::setParamNormalized, p.id, env.Uniform(0, 1));
  {
    HostStream s(comState);
    expectResult(Call(comp, &vst3::IComponentVtbl::setState, s.stream()), vst3::kResultOk,
                 "IComponent::setState");
    // There is deliberately no rewind, unlike in the other scenarios: the controller gets the
    // stream at the position where the component stopped reading. It may refuse it, so the result
    // is ignored, but the tests below demand that nothing has changed.
    Call(ctrl, &vst3::IEditControllerVtbl::setState, s.stream());
  }
  // This also fails when any random value set before the restore is still in place.
  if (plug.ParamValues() != saved)
    Failf("Carla: the consumed stream given to the controller changed parameter values");
  if (Require(plug.SaveState()) != comState)
    Failf("Carla: the consumed stream given to the controller changed the state");
  processBlocks(env, plug, audio, 5, 512, true, "Carla after restore");
  Require(plug.SetProcessing(false));
  Require(plug.Activate(false));
  if (view) {
    // createView handed the host one reference, so giving it back must leave 0. The view goes
    // before the handler is cleared and the component terminated, while the controller behind it
    // is still working.
    uint32_t left = Call(view, &vst3::IPlugViewVtbl::release);
    if (left != 0) Failf("Carla: the view has %u references left after the host's release", left);
  }
  expectResult(Call(ctrl, &vst3::IEditControllerVtbl::setComponentHandler, nullptr),
               vst3::kResultOk, "setComponentHandler(null)");
  expectResult(Call(comp, &vst3::IComponentVtbl::terminate), vst3::kResultOk, "terminate");
  plug.Forget();
}

}  // namespace

// Appends to the list and leaves earlier entries alone. The scenarios can run in any order, since
// each creates its own handler and instance.
void AddHostOrderChecks(std::vector<CheckDef>& out) {
  out.push_back({"host-ardour7", Scope::Class, false, ardour7});
  out.push_back({"host-juce", Scope::Class, false, juce});
  out.push_back({"host-carla", Scope::Class, false, carla});
}

}  // namespace arvexo::host::validate
