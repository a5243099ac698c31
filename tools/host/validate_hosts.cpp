// The call orders real Linux hosts use, each as one scenario: Ardour 7 (its scanner, then an
// instance through a session), a JUCE-based host and Carla. The editor parts of these and
// the SDK's editor host are in validate_editor.cpp.
#include <atomic>
#include <cmath>
#include <thread>

#include "streams.h"
#include "validate_check.h"
#include "validate_plug.h"

namespace arvexo::host::validate {

namespace {

// Compares for exact equality, so each caller names the one result it accepts. kResultOk and
// kResultTrue are the same value in VST3, which is why the scenarios use either for a plain
// success.
void require(vst3::tresult r, vst3::tresult want, const char* call) {
  if (r != want) Failf("%s returned %s", call, ResultName(r));
}

// Asks the plug-in for the arrangement of each audio bus in index order, so entry i belongs to bus
// i and the list can be handed straight back to setBusArrangements. A direction without buses
// gives an empty vector, whose data() may be null.
std::vector<vst3::SpeakerArrangement> ownArrangements(Plug& plug, vst3::BusDirection dir) {
  std::vector<vst3::SpeakerArrangement> out;
  auto* p = plug.proc();
  const auto n = plug.AudioChannels(dir).size();
  for (size_t i = 0; i < n; ++i) {
    vst3::SpeakerArrangement a = 0;
    require(p->lpVtbl->getBusArrangement(p, dir, static_cast<int32_t>(i), &a), vst3::kResultOk, "getBusArrangement");
    out.push_back(a);
  }
  return out;
}

// Covers both directions of one media type. A direction with no buses makes no activateBus call,
// so a pure effect or a pure instrument passes without special cases.
void setAllBuses(Plug& plug, vst3::MediaType type, bool on) {
  auto* c = plug.comp();
  for (vst3::BusDirection d : {vst3::kInput, vst3::kOutput}) {
    const int32_t n = c->lpVtbl->getBusCount(c, type, d);
    for (int32_t i = 0; i < n; ++i) require(c->lpVtbl->activateBus(c, type, d, i, on), vst3::kResultOk, "activateBus");
  }
}

// The handler must hold no reference once the instance is gone.
void checkHandlerReleased(const ComponentHandler& h, const char* host) {
  // The handler's own count is 1, so a count of 3 is reported as 2 references still held.
  // Over-release is tested first because the count means little once more references were given
  // back than taken.
  if (h.OverReleased()) Failf("%s: the plug-in released the component handler more often than it took it", host);
  if (h.RefCount() != 1) Failf("%s: the plug-in still holds %u references on the component handler", host, h.RefCount() - 1);
}

// Every block gets fresh noise at the inputs and NaN at the outputs before the call, so a sample
// the plug-in leaves unwritten is caught by CheckOutputs just like a bad one it computed.
void processBlocks(CheckEnv& env, Plug& plug, Audio& audio, int blocks, int32_t n, bool automate, const char* host) {
  const auto params = plug.AutomatableParams();
  for (int b = 0; b < blocks; ++b) {
    audio.Noise(env.rng());
    audio.Canary();
    if (automate && !params.empty()) {
      // Takes the parameters in turn, one per block: with 3 parameters, block 4 automates index 1.
      // Blocks beyond the last parameter start over.
      const auto& p = params[static_cast<size_t>(b) % params.size()];
      // Two points in one block make the value change inside it: for n = 1024 they lie at offsets
      // 0 and 512. They are added in rising offset order.
      audio.block.changes.AddPoint(p.id, 0, env.Uniform(0, 1));
      audio.block.changes.AddPoint(p.id, n / 2, env.Uniform(0, 1));
    }
    vst3::tresult r = audio.Run(plug, n);
    if (r != vst3::kResultOk) Failf("%s: process returned %s", host, ResultName(r));
    audio.CheckOutputs(n, host);
  }
}

void ardour7(CheckEnv& env) {
  // The scanner (a process of its own in Ardour): no controller, and switching off an
  // instance that was never switched on.
  {
    // With false, Plug makes no initialize call and its flags stay unset. The scenario therefore
    // makes each lifecycle call itself, and the destructor does not repeat terminate.
    Plug plug(env, false);
    require(plug.comp()->lpVtbl->initialize(plug.comp(), HostContext()), vst3::kResultOk, "scanner: initialize");
    require(plug.proc()->lpVtbl->canProcessSampleSize(plug.proc(), vst3::kSample32), vst3::kResultTrue,
            "scanner: canProcessSampleSize(kSample32)");
    // The returned lists are dropped; the point is that every getBusInfo call must succeed.
    plug.ScanBuses();
    // Called through the vtable instead of Plug::Processing and Plug::Activate, which would fail
    // the check on a refusal. Here the plug-in only has to survive the calls, whatever it answers.
    plug.proc()->lpVtbl->setProcessing(plug.proc(), 0);
    plug.comp()->lpVtbl->setActive(plug.comp(), 0);
    require(plug.comp()->lpVtbl->terminate(plug.comp()), vst3::kResultOk, "scanner: terminate");
  }
  // The session.
  Plug plug(env, false);
  auto* comp = plug.comp();
  auto* proc = plug.proc();
  require(comp->lpVtbl->initialize(comp, HostContext()), vst3::kResultOk, "initialize");
  auto* ctrl = plug.RequireController();
  // Ardour initialises the controller even when it is the component; the result is ignored.
  ctrl->lpVtbl->initialize(ctrl, HostContext());
  // Set directly and not through InstallHandler, so Plug does not record it; the teardown below
  // has to clear it.
  require(ctrl->lpVtbl->setComponentHandler(ctrl, plug.handler().handler()), vst3::kResultOk, "setComponentHandler");
  plug.Params();
  {
    HostStream s;
    require(comp->lpVtbl->getState(comp, s.stream()), vst3::kResultTrue, "getState (synchronising the controller)");
    // Writing left the position behind the last byte, and the controller must read from the first.
    s.pos = 0;
    ctrl->lpVtbl->setComponentState(ctrl, s.stream());
  }
  // Event buses are switched on before setupProcessing and audio buses after it, both while the
  // component is inactive. The JUCE scenario uses another order, so a plug-in must not depend on
  // either.
  setAllBuses(plug, vst3::kEvent, true);
  plug.Setup(48000, 1024);
  setAllBuses(plug, vst3::kAudio, true);
  auto ins = ownArrangements(plug, vst3::kInput), outs = ownArrangements(plug, vst3::kOutput);
  // The plug-in is offered the arrangements it just reported. The result is ignored here, and with
  // no buses the pointer may be null beside a count of 0; the JUCE scenario is stricter on the
  // result and passes a real pointer.
  proc->lpVtbl->setBusArrangements(proc, ins.data(), static_cast<int32_t>(ins.size()), outs.data(), static_cast<int32_t>(outs.size()));
  plug.Activate(true);
  plug.Processing(true);
  Audio audio(plug, 1024);
  ParameterChanges outChanges;
  processBlocks(env, plug, audio, 20, 1024, true, "Ardour 7");
  // A change from the GUI arrives at offset 0 of the next cycle; output changes are always offered.
  const auto params = plug.AutomatableParams();
  // Builds the call by hand because Audio::Run sets no outputParameterChanges. NextBlock must then
  // be called here too, or the point queued for this cycle would be sent again in the next.
  for (int b = 0; b < 10; ++b) {
    audio.Noise(env.rng());
    if (!params.empty()) audio.block.changes.AddPoint(params[0].id, 0, env.Uniform(0, 1));
    audio.block.numSamples = 1024;
    vst3::ProcessData* d = audio.block.Data();
    d->outputParameterChanges = outChanges.get();
    vst3::tresult r = plug.Process(d);
    audio.block.NextBlock();
    if (r != vst3::kResultOk) Failf("Ardour 7: process with output changes returned %s", ResultName(r));
    audio.CheckOutputs(1024, "Ardour 7, output changes offered");
  }
  // Save as a session does, then restore: every parameter by ID, component setState,
  // controller setComponentState with the same bytes, controller setState.
  const auto comState = plug.SaveState();
  const auto ctlState = plug.SaveControllerState();
  const auto saved = plug.ParamValues();
  const auto all = plug.Params();
  // The first loop moves the parameters to random values so that the second has something to undo.
  // Both lists are in getParameterInfo order, which is what lets saved[i] go with all[i].id.
  for (const auto& p : all) ctrl->lpVtbl->setParamNormalized(ctrl, p.id, env.Uniform(0, 1));
  for (size_t i = 0; i < all.size(); ++i) ctrl->lpVtbl->setParamNormalized(ctrl, all[i].id, saved[i]);
  {
    HostStream s(comState);
    require(comp->lpVtbl->setState(comp, s.stream()), vst3::kResultOk, "restore: IComponent::setState");
    // Without the rewind the controller would start where the component stopped reading, which is
    // the case the Carla scenario covers on purpose.
    s.pos = 0;
    require(ctrl->lpVtbl->setComponentState(ctrl, s.stream()), vst3::kResultOk, "restore: setComponentState");
    HostStream c(ctlState);
    require(ctrl->lpVtbl->setState(ctrl, c.stream()), vst3::kResultOk, "restore: IEditController::setState");
  }
  const auto restored = plug.ParamValues();
  for (size_t i = 0; i < saved.size(); ++i) {
    // Written as a negated <= so that NaN fails as well: a comparison with NaN is false, and a
    // plain > 1e-12 would let it through.
    if (!(std::fabs(restored[i] - saved[i]) <= 1e-12)) Failf("restore: parameter %u is %g, saved %g", all[i].id, restored[i], saved[i]);
  }
  // Compares byte for byte, so a plug-in must write the same state for the same settings, with
  // nothing in it that varies from save to save.
  if (plug.SaveState() != comState) Failf("restore: the state saved again differs");
  processBlocks(env, plug, audio, 5, 1024, false, "Ardour 7 after restore");
  // Teardown in Ardour's order; terminate reaches a single object twice.
  setAllBuses(plug, vst3::kEvent, false);
  plug.Processing(false);
  plug.Activate(false);
  require(ctrl->lpVtbl->setComponentHandler(ctrl, nullptr), vst3::kResultOk, "setComponentHandler(null)");
  // The result is ignored because for a single object this is already the component's terminate,
  // and the call that follows is a second one on the same object.
  ctrl->lpVtbl->terminate(ctrl);
  require(comp->lpVtbl->terminate(comp), vst3::kResultOk, "terminate");
  // The teardown above went partly past Plug's own methods, so Plug is told that nothing is left
  // for its destructor to undo but dropping the references.
  plug.Forget();
  // Checked while Plug still holds the plug-in objects: the handler must be given up by
  // setComponentHandler(null) or terminate, not only when the objects are destroyed.
  checkHandlerReleased(plug.handler(), "Ardour 7");
}

// Differs from the Ardour order in three ways: a separate controller alone gets its own
// initialize, the plug-in is set up a second time with another rate and block size, and the state
// is restored on this thread while another one runs process.
void juce(CheckEnv& env) {
  Plug plug(env, false);
  auto* comp = plug.comp();
  auto* proc = plug.proc();
  require(comp->lpVtbl->initialize(comp, HostContext()), vst3::kResultOk, "initialize");
  auto* ctrl = plug.RequireController();
  if (!plug.single()) require(ctrl->lpVtbl->initialize(ctrl, HostContext()), vst3::kResultOk, "controller initialize");
  require(ctrl->lpVtbl->setComponentHandler(ctrl, plug.handler().handler()), vst3::kResultOk, "setComponentHandler");
  plug.Params();
  {
    HostStream s;
    require(comp->lpVtbl->getState(comp, s.stream()), vst3::kResultOk, "getState");
    s.pos = 0;
    require(ctrl->lpVtbl->setComponentState(ctrl, s.stream()), vst3::kResultOk, "setComponentState");
  }
  // Works from any state: the first call finds both flags false and goes straight to Setup, the
  // second first stops processing and deactivates, since VST3 allows setupProcessing only on an
  // inactive component.
  auto prepare = [&](double rate, int32_t block) {
    if (plug.processing()) plug.Processing(false);
    if (plug.active()) plug.Activate(false);
    plug.Setup(rate, block);
    auto ins = ownArrangements(plug, vst3::kInput), outs = ownArrangements(plug, vst3::kOutput);
    // Gives setBusArrangements a non-null pointer when a direction has no buses; the count passed
    // with it is 0.
    vst3::SpeakerArrangement none = 0;
    require(proc->lpVtbl->setBusArrangements(proc, ins.empty() ? &none : ins.data(), static_cast<int32_t>(ins.size()),
                                             outs.empty() ? &none : outs.data(), static_cast<int32_t>(outs.size())),
            vst3::kResultTrue, "setBusArrangements");
    setAllBuses(plug, vst3::kAudio, true);
    proc->lpVtbl->getLatencySamples(proc);
    setAllBuses(plug, vst3::kEvent, true);
    plug.Activate(true);
    plug.Processing(true);
  };
  prepare(44100, 512);
  {
    // Lives only until the next prepare, because its buffers and its transport are made for this
    // block size and rate.
    Audio audio(plug, 512, 44100);
    processBlocks(env, plug, audio, 20, 512, true, "JUCE host");
  }
  prepare(96000, 256);
  Audio audio(plug, 256, 96000);
  processBlocks(env, plug, audio, 10, 256, true, "JUCE host after a new prepare");
  // State from the message thread while the audio thread keeps processing.
  const auto comState = plug.SaveState();
  const auto ctlState = plug.SaveControllerState();
  const auto saved = plug.ParamValues();
  std::atomic<bool> stop{false};
  std::string audioProblem;
  // Problems leave the thread as text, since an exception escaping a thread function ends the
  // process. That is also why the samples are tested in place and not with CheckOutputs. The
  // string needs no lock: it is read after join, which orders the write before the read.
  std::thread audioThread([&, seed = env.rng()()] {
    std::mt19937_64 rng(seed);  // the thread's own: env's belongs to this thread
    while (!stop.load()) {
      audio.Noise(rng);
      vst3::tresult r = audio.Run(plug, 256);
      if (r != vst3::kResultOk) {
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
  for (const auto& p : plug.Params()) ctrl->lpVtbl->setParamNormalized(ctrl, p.id, env.Uniform(0, 1));
  for (int i = 0; i < 5; ++i) {
    HostStream s(comState);
    vst3::tresult r1 = comp->lpVtbl->setState(comp, s.stream());
    s.pos = 0;
    vst3::tresult r2 = ctrl->lpVtbl->setComponentState(ctrl, s.stream());
    HostStream c(ctlState);
    vst3::tresult r3 = ctrl->lpVtbl->setState(ctrl, c.stream());
    // Results are collected and judged here instead of through require, because the thread must be
    // stopped and joined before Failf leaves the function: destroying a joinable std::thread ends
    // the process.
    if (r1 != vst3::kResultOk || r2 != vst3::kResultOk || r3 != vst3::kResultOk) {
      stop = true;
      audioThread.join();
      Failf("restoring the state while processing returned %s, %s, %s", ResultName(r1), ResultName(r2), ResultName(r3));
    }
  }
  stop = true;
  audioThread.join();
  if (!audioProblem.empty()) Failf("JUCE host: %s", audioProblem.c_str());
  // Exact equality, without the tolerance of the Ardour scenario: the five restores must bring
  // back the very same doubles.
  if (plug.ParamValues() != saved) Failf("JUCE host: the restored parameter values differ from the saved ones");
  // releaseResources, then destruction.
  plug.Processing(false);
  plug.Activate(false);
  require(ctrl->lpVtbl->setComponentHandler(ctrl, nullptr), vst3::kResultOk, "setComponentHandler(null)");
  // A single object is terminated once, by the component call that follows; a separate controller
  // goes first.
  if (!plug.single()) ctrl->lpVtbl->terminate(ctrl);
  require(comp->lpVtbl->terminate(comp), vst3::kResultOk, "terminate");
  plug.Forget();
}

// The view exists from before setup until after processing stops, and neither event buses nor bus
// arrangements are touched, so the plug-in has to run on its defaults for both.
void carla(CheckEnv& env) {
  Plug plug(env, false);
  auto* comp = plug.comp();
  require(comp->lpVtbl->initialize(comp, HostContext()), vst3::kResultOk, "initialize");
  auto* ctrl = plug.RequireController();
  if (!plug.single()) require(ctrl->lpVtbl->initialize(ctrl, HostContext()), vst3::kResultOk, "controller initialize");
  require(ctrl->lpVtbl->setComponentHandler(ctrl, plug.handler().handler()), vst3::kResultOk, "setComponentHandler");
  // Carla creates the view at once and keeps it for the instance's life, attached or not.
  vst3::IPlugView* view = ctrl->lpVtbl->createView(ctrl, vst3::ViewType::kEditor);
  // A plug-in without an editor is allowed, so a null view is noted and not failed.
  env.Note(view ? "createView gave a view" : "createView gave no view");
  if (view) {
    vst3::ViewRect r{};
    require(view->lpVtbl->getSize(view, &r), vst3::kResultOk, "getSize of an unattached view");
    view->lpVtbl->isPlatformTypeSupported(view, vst3::kPlatformTypeX11EmbedWindowID);
  }
  plug.Setup(48000, 512);
  setAllBuses(plug, vst3::kAudio, true);
  plug.Activate(true);
  plug.Processing(true);
  Audio audio(plug, 512);
  processBlocks(env, plug, audio, 20, 512, true, "Carla");
  // Chunk save and restore: the controller is handed the stream the component already read.
  const auto comState = plug.SaveState();
  const auto saved = plug.ParamValues();
  for (const auto& p : plug.Params()) ctrl->lpVtbl->setParamNormalized(ctrl, p.id, env.Uniform(0, 1));
  {
    HostStream s(comState);
    require(comp->lpVtbl->setState(comp, s.stream()), vst3::kResultOk, "IComponent::setState");
    // The stream is deliberately not rewound: if the component read all of it, the controller
    // meets the end at once. Its result is ignored, but the two comparisons below require that it
    // changed nothing.
    ctrl->lpVtbl->setState(ctrl, s.stream());
  }
  if (plug.ParamValues() != saved) Failf("Carla: the consumed stream given to the controller changed parameter values");
  if (plug.SaveState() != comState) Failf("Carla: the consumed stream given to the controller changed the state");
  processBlocks(env, plug, audio, 5, 512, true, "Carla after restore");
  plug.Processing(false);
  plug.Activate(false);
  if (view) {
    // release returns the count that remains, so 0 shows that the host held the last reference.
    // Done before the handler is cleared and the component terminated, while the controller behind
    // the view still works.
    uint32_t left = view->lpVtbl->release(view);
    if (left != 0) Failf("Carla: the view has %u references left after the host's release", left);
  }
  require(ctrl->lpVtbl->setComponentHandler(ctrl, nullptr), vst3::kResultOk, "setComponentHandler(null)");
  require(comp->lpVtbl->terminate(comp), vst3::kResultOk, "terminate");
  plug.Forget();
}

}  // namespace

// Appends to the caller's list and leaves its entries alone. The scenarios share no state with one
// another; each creates its own Plug, so their order here carries no meaning.
void AddHostOrderChecks(std::vector<CheckDef>& out) {
  out.push_back({"host-ardour7", Scope::Class, false, ardour7});
  out.push_back({"host-juce", Scope::Class, false, juce});
  out.push_back({"host-carla", Scope::Class, false, carla});
}

}  // namespace arvexo::host::validate
