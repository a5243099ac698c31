/*
 * Drives one VST3 plug-in instance for the checks and turns unexpected results into check failures
 * that name the call. The constructor finds the component, its processor and the controller;
 * setup, activation and processing follow in that order and are undone in reverse. Flags record
 * the steps taken through Plug's own methods, and the destructor undoes just those. Audio owns the
 * buffers and the transport: its Run sends one block through Plug::Process, after which the sample
 * tests read the outputs. LoadState and Process return the plug-in's result for the caller to
 * judge.
 */
#include "validate_plug.h"

#include <cmath>
#include <cstring>

#include "streams.h"
#include "text.h"
#include "validate_rt.h"

namespace arvexo::host::validate {

namespace {

// ---- The host context ----

struct hostApp {
  // The vtable pointer has to be the first member: a COM-style interface pointer is a pointer to
  // exactly this layout.
  const vst3::IHostApplicationVtbl* vtbl;
};

// Clears the output before looking at the ID, so a failed query never leaves an old pointer
// behind. Both accepted IDs lead to the same object, and no count is raised because the object is
// not counted.
vst3::tresult appQuery(vst3::IHostApplication* self, const char* iid, void** obj) {
  if (!obj) return vst3::kInvalidArgument;
  *obj = nullptr;
  if (!iid) return vst3::kInvalidArgument;
  if (vst3::iidEquals(iid, vst3::IID_FUnknown) || vst3::iidEquals(iid, vst3::IID_IHostApplication)) {
    *obj = self;
    return vst3::kResultOk;
  }
  return vst3::kNoInterface;
}
// Serves as both addRef and release. The object is static and never freed, so a constant 1 is
// enough, however unevenly a plug-in calls the two.
vst3::uint32 appRef(vst3::IHostApplication*) { return 1; }
vst3::tresult appName(vst3::IHostApplication*, char16_t* name) {
  if (!name) return vst3::kInvalidArgument;
  toUTF16(name, 128, "arvexo-host");
  return vst3::kResultOk;
}
// Creates nothing and says so with kResultFalse, so a plug-in has to cope with a host that
// supplies no message or attribute objects.
vst3::tresult appCreate(vst3::IHostApplication*, const char*, const char*, void** obj) {
  if (obj) *obj = nullptr;
  return vst3::kResultFalse;
}

// The order is the interface's binary layout: query, addRef, release, then the two
// IHostApplication calls. Swapping entries would compile where the types agree and call the wrong
// function.
constexpr vst3::IHostApplicationVtbl kAppTable = {appQuery, appRef, appRef, appName, appCreate};
hostApp gApp{&kAppTable};

}  // namespace

// The cast holds because the IHostApplication table begins with the three FUnknown entries.
vst3::FUnknown* HostContext() { return reinterpret_cast<vst3::FUnknown*>(&gApp); }

// kResultTrue has no case because it equals kResultOk and a second label would not compile;
// messages show it as kResultOk.
const char* ResultName(vst3::tresult r) {
  switch (r) {
    case vst3::kNoInterface: return "kNoInterface";
    case vst3::kResultOk: return "kResultOk";
    case vst3::kResultFalse: return "kResultFalse";
    case vst3::kInvalidArgument: return "kInvalidArgument";
    case vst3::kNotImplemented: return "kNotImplemented";
    case vst3::kInternalError: return "kInternalError";
    case vst3::kNotInitialized: return "kNotInitialized";
    case vst3::kOutOfMemory: return "kOutOfMemory";
    default: return "an unknown result";
  }
}

// ---- Plug ----

namespace {
// Needed as a function because the instance is built in Plug's initialiser list, ahead of the
// constructor body. The missing return after the catch relies on Failf not returning.
Instance makeInstance(CheckEnv& env) {
  try {
    return Instance(env.module(), env.target().cid);
  } catch (const std::exception& e) {
    Failf("cannot create an instance: %s", e.what());
  }
}
}  // namespace

Plug::Plug(CheckEnv& env, bool initialize) : inst_(makeInstance(env)) {
  comp_ = inst_.componentRef();
  if (!inst_.processor()) Failf("the component does not offer IAudioProcessor");
  proc_ = comp_.query<vst3::IAudioProcessor>(vst3::IID_IAudioProcessor);
  ctrl_ = comp_.query<vst3::IEditController>(vst3::IID_IEditController);
  // Decided by the query alone: a component that answers IEditController is its own controller,
  // and its getControllerClassId is not asked.
  single_ = static_cast<bool>(ctrl_);
  if (!ctrl_) {
    char cid[16] = {};
    if (comp_->lpVtbl->getControllerClassId(comp_.get(), cid) == vst3::kResultOk) {
      bool zero = true;
      // An ID of sixteen zero bytes is taken as no controller named; one byte other than zero is
      // enough to try the factory.
      for (char c : cid) zero = zero && c == 0;
      if (!zero) {
        void* obj = nullptr;
        auto* f = env.module().factory();
        // A factory that cannot create the controller is no failure at this point: ctrl_ stays
        // empty, and a check that needs it fails in RequireController.
        if (f->lpVtbl->createInstance(f, cid, vst3::tuidPtr(vst3::IID_IEditController), &obj) == vst3::kResultOk &&
            obj) {
          // createInstance hands over a reference of its own, so it is adopted without adding
          // another, which would keep the controller alive for good.
          ctrl_ = Ref<vst3::IEditController>::adopt(static_cast<vst3::IEditController*>(obj));
        }
      }
    }
  }
  inst_.Release();
  if (initialize) Initialize();
}

Plug::~Plug() {
  // Uses the vtables and not Processing or Activate, since those call Failf on a refusal and an
  // exception must not leave a destructor.
  if (processing_) proc_->lpVtbl->setProcessing(proc_.get(), 0);
  if (active_) comp_->lpVtbl->setActive(comp_.get(), 0);
  if (handlerSet_ && ctrl_) ctrl_->lpVtbl->setComponentHandler(ctrl_.get(), nullptr);
  if (ctrlInitialized_ && ctrl_) ctrl_->lpVtbl->terminate(ctrl_.get());
  if (initialized_) comp_->lpVtbl->terminate(comp_.get());
  // Dropped by hand because members die in reverse order of declaration, which would destroy
  // handler_ before these references. This way a plug-in that still holds the handler can release
  // it from its own destructor.
  ctrl_.reset();
  proc_.reset();
  comp_.reset();
}

vst3::IEditController* Plug::RequireController() const {
  if (!ctrl_) Failf("the plug-in has no edit controller");
  return ctrl_.get();
}

void Plug::Initialize() {
  vst3::tresult r = comp_->lpVtbl->initialize(comp_.get(), HostContext());
  if (r != vst3::kResultOk) Failf("IComponent::initialize returned %s", ResultName(r));
  initialized_ = true;
  // A single object was initialised by the call above. ctrlInitialized_ stays false for it, so
  // terminate will reach it once as well.
  if (ctrl_ && !single_) {
    r = ctrl_->lpVtbl->initialize(ctrl_.get(), HostContext());
    if (r != vst3::kResultOk) Failf("IEditController::initialize returned %s", ResultName(r));
    ctrlInitialized_ = true;
  }
}

void Plug::Terminate() {
  if (ctrlInitialized_) {
    vst3::tresult r = ctrl_->lpVtbl->terminate(ctrl_.get());
    // Cleared before the result is judged, so that the destructor does not terminate the same
    // object again after a failure.
    ctrlInitialized_ = false;
    if (r != vst3::kResultOk) Failf("IEditController::terminate returned %s", ResultName(r));
  }
  vst3::tresult r = comp_->lpVtbl->terminate(comp_.get());
  initialized_ = false;
  if (r != vst3::kResultOk) Failf("IComponent::terminate returned %s", ResultName(r));
}

void Plug::InstallHandler() {
  auto* c = RequireController();
  vst3::tresult r = c->lpVtbl->setComponentHandler(c, handler_.handler());
  if (r != vst3::kResultOk) Failf("setComponentHandler returned %s", ResultName(r));
  handlerSet_ = true;
}

Plug::Buses Plug::ScanBuses() const {
  Buses b;
  // Stops at the first bus that cannot be described, so a list that is returned has one entry for
  // every index below getBusCount.
  auto scan = [this](vst3::MediaType t, vst3::BusDirection d, std::vector<vst3::BusInfo>& out) {
    int32_t n = comp_->lpVtbl->getBusCount(comp_.get(), t, d);
    for (int32_t i = 0; i < n; ++i) {
      vst3::BusInfo bi{};
      vst3::tresult r = comp_->lpVtbl->getBusInfo(comp_.get(), t, d, i, &bi);
      if (r != vst3::kResultOk) {
        Failf("getBusInfo(%s, %s, %d) returned %s", t == vst3::kAudio ? "audio" : "event",
              d == vst3::kInput ? "input" : "output", i, ResultName(r));
      }
      out.push_back(bi);
    }
  };
  scan(vst3::kAudio, vst3::kInput, b.audioIn);
  scan(vst3::kAudio, vst3::kOutput, b.audioOut);
  scan(vst3::kEvent, vst3::kInput, b.eventIn);
  scan(vst3::kEvent, vst3::kOutput, b.eventOut);
  return b;
}

std::vector<int32_t> Plug::AudioChannels(vst3::BusDirection dir) const {
  std::vector<int32_t> out;
  auto b = ScanBuses();
  // A negative count becomes 0 but keeps its place, so index i is still bus i: counts of 2 and -1
  // give {2, 0}.
  for (const auto& bi : dir == vst3::kInput ? b.audioIn : b.audioOut) out.push_back(std::max(0, bi.channelCount));
  return out;
}

std::vector<ParameterDescription> Plug::Params() const {
  std::vector<ParameterDescription> out;
  if (!ctrl_) return out;
  int32_t n = ctrl_->lpVtbl->getParameterCount(ctrl_.get());
  for (int32_t i = 0; i < n; ++i) {
    vst3::ParameterInfo pi{};
    vst3::tresult r = ctrl_->lpVtbl->getParameterInfo(ctrl_.get(), i, &pi);
    if (r != vst3::kResultOk) Failf("getParameterInfo(%d) returned %s", i, ResultName(r));
    out.push_back({pi.id, fromUTF16(pi.title, 128), fromUTF16(pi.shortTitle, 128), fromUTF16(pi.units, 128),
                   pi.stepCount, pi.defaultNormalizedValue, pi.unitId, pi.flags});
  }
  return out;
}

std::vector<ParameterDescription> Plug::AutomatableParams() const {
  std::vector<ParameterDescription> out;
  for (const auto& p : Params()) {
    // Program changes are left out too, beside read-only parameters and the bypass, so random
    // automation does not switch programs or silence the effect under test.
    if ((p.flags & vst3::kCanAutomate) && !(p.flags & (vst3::kIsReadOnly | vst3::kIsBypass | vst3::kIsProgramChange))) {
      out.push_back(p);
    }
  }
  return out;
}

// Samples are always 32-bit. Must be called while inactive, and changes none of the flags.
void Plug::Setup(double rate, int32_t maxBlock, int32_t mode) {
  vst3::ProcessSetup s{mode, vst3::kSample32, maxBlock, rate};
  vst3::tresult r = proc_->lpVtbl->setupProcessing(proc_.get(), &s);
  if (r != vst3::kResultOk) Failf("setupProcessing(%g Hz, %d samples) returned %s", rate, maxBlock, ResultName(r));
}

void Plug::Activate(bool on) {
  vst3::tresult r = comp_->lpVtbl->setActive(comp_.get(), on ? 1 : 0);
  if (r != vst3::kResultOk) Failf("setActive(%s) returned %s", on ? "true" : "false", ResultName(r));
  // Changed only on success, so after a refused deactivation the destructor still tries once more.
  active_ = on;
}

void Plug::Processing(bool on) {
  vst3::tresult r = proc_->lpVtbl->setProcessing(proc_.get(), on ? 1 : 0);
  // Hosts differ on what they make of this result (some plug-ins answer kNotImplemented);
  // anything but an outright refusal counts as switched.
  if (r != vst3::kResultOk && r != vst3::kNotImplemented) {
    Failf("setProcessing(%s) returned %s", on ? "true" : "false", ResultName(r));
  }
  processing_ = on;
}

void Plug::Start(double rate, int32_t maxBlock) {
  Setup(rate, maxBlock);
  Activate(true);
  Processing(true);
}

// Switches off only what is on, in the reverse order of Start, so a second call does nothing.
void Plug::Stop() {
  if (processing_) Processing(false);
  if (active_) Activate(false);
}

vst3::tresult Plug::Process(vst3::ProcessData* data) {
  // Lives until the function returns, so the marking covers the process call and nothing the check
  // does around it.
  rt::AudioScope scope;
  return proc_->lpVtbl->process(proc_.get(), data);
}

std::vector<uint8_t> Plug::SaveState() {
  HostStream s;
  vst3::tresult r = comp_->lpVtbl->getState(comp_.get(), s.stream());
  if (r != vst3::kResultOk) Failf("IComponent::getState returned %s", ResultName(r));
  // The stream is a local variable; a reference the plug-in kept would point to a dead object
  // after the return.
  if (s.ExtraRefs() != 0) Failf("IComponent::getState kept %d references on the host's stream", s.ExtraRefs());
  return s.data;
}

std::vector<uint8_t> Plug::SaveControllerState() {
  auto* c = RequireController();
  HostStream s;
  vst3::tresult r = c->lpVtbl->getState(c, s.stream());
  if (r != vst3::kResultOk) Failf("IEditController::getState returned %s", ResultName(r));
  return s.data;
}

vst3::tresult Plug::LoadState(const std::vector<uint8_t>& bytes) {
  HostStream s(bytes);
  return comp_->lpVtbl->setState(comp_.get(), s.stream());
}

std::vector<double> Plug::ParamValues() const {
  std::vector<double> out;
  if (!ctrl_) return out;
  for (const auto& p : Params()) out.push_back(ctrl_->lpVtbl->getParamNormalized(ctrl_.get(), p.id));
  return out;
}

// ---- Audio ----

Audio::Audio(const Plug& plug, int32_t maxBlock_, double rate)
    : block(maxBlock_, plug.AudioChannels(vst3::kInput), plug.AudioChannels(vst3::kOutput)), maxBlock(maxBlock_) {
  // Run divides by this rate to advance the musical position, so it should match the rate given to
  // Setup.
  block.context.sampleRate = rate;
  block.context.state = vst3::kPlaying | vst3::kTempoValid | vst3::kTimeSigValid | vst3::kProjectTimeMusicValid;
  block.context.tempo = 120;
  block.context.timeSigNumerator = 4;
  block.context.timeSigDenominator = 4;
  // Reserved up front so that the first 4096 output events of a block need no allocation inside
  // the process call.
  block.outputEvents.events.reserve(4096);
}

// Fills the channels over their full length, not just the frames of the next call. The same
// generator state gives the same noise, which makes runs repeatable from a seed.
void Audio::Noise(std::mt19937_64& rng) {
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  for (auto& bus : block.in.samples) {
    for (auto& ch : bus) {
      for (auto& s : ch) s = d(rng);
    }
  }
}

void Audio::Canary() { block.out.Fill(std::numeric_limits<float>::quiet_NaN()); }

vst3::tresult Audio::Run(Plug& plug, int32_t n) {
  block.numSamples = n;
  vst3::ProcessData* d = block.Data();
  vst3::tresult r = plug.Process(d);
  block.context.projectTimeSamples += n;
  // Counts quarter notes: at 48000 Hz and 120 bpm, 24000 samples are 0.5 s times 2, so 1.0.
  // Advanced after the call, so the plug-in sees the position of the block's first sample.
  block.context.projectTimeMusic += n / block.context.sampleRate * (block.context.tempo / 60.0);
  block.NextBlock();
  return r;
}

// Zero and normal values count as good. For example {0, NaN, 1e-40, 1} gives "1 NaN, 0 infinite, 1
// subnormal of 4 samples".
std::string SampleProblems(const float* s, size_t n) {
  size_t nan = 0, inf = 0, sub = 0;
  for (size_t i = 0; i < n; ++i) {
    switch (std::fpclassify(s[i])) {
      case FP_NAN: ++nan; break;
      case FP_INFINITE: ++inf; break;
      case FP_SUBNORMAL: ++sub; break;
      default: break;
    }
  }
  if (nan + inf + sub == 0) return {};
  return Textf("%zu NaN, %zu infinite, %zu subnormal of %zu samples", nan, inf, sub, n);
}

// Ends at the first bad channel. n must not exceed the block size the buffers were made for, as in
// Outputs and Inputs.
void Audio::CheckOutputs(int32_t n, const std::string& where) const {
  for (size_t b = 0; b < block.out.samples.size(); ++b) {
    for (size_t c = 0; c < block.out.samples[b].size(); ++c) {
      std::string p = SampleProblems(block.out.samples[b][c].data(), static_cast<size_t>(n));
      if (!p.empty()) Failf("%s: output bus %zu channel %zu: %s", where.c_str(), b, c, p.c_str());
    }
  }
}

// One stereo bus with n = 256 gives 512 values, the whole left channel before the right, not
// interleaved.
std::vector<float> Audio::Outputs(int32_t n) const {
  std::vector<float> out;
  for (const auto& bus : block.out.samples) {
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
