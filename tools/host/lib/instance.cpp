/*
 * Takes one plug-in object through a host's life cycle and reads its buses, parameters and state
 * along the way. The constructor obtains the component and looks for a controller; the steps then
 * call through the interface tables and note in flags what the plug-in has accepted. The
 * destructor reads those flags to undo what is still on, in reverse order. Two styles of query
 * exist side by side: the Scan methods stop at the first refused record, while Buses and
 * Parameters skip it.
 */
#include "instance.h"

#include <algorithm>
#include <stdexcept>

#include "streams.h"
#include "text.h"

namespace arvexo::host {

namespace {

using C = vst3::IComponentVtbl;
using P = vst3::IAudioProcessorVtbl;
using E = vst3::IEditControllerVtbl;

Error failed(const char* call, vst3::tresult r) {
  return Errorf("%s returned %s", call, ResultName(r));
}

const char* onOff(bool on) { return on ? "true" : "false"; }

// The values are positional and must follow the field order of ParameterDescription. 128 is the
// capacity of the fixed UTF-16 arrays.
ParameterDescription describe(const vst3::ParameterInfo& pi) {
  return {pi.id,
          fromUTF16(pi.title, 128),
          fromUTF16(pi.shortTitle, 128),
          fromUTF16(pi.units, 128),
          pi.stepCount,
          pi.defaultNormalizedValue,
          pi.unitId,
          pi.flags};
}

}  // namespace

Instance::Instance(const Module& module, const ClassId& cid) {
  void* obj = nullptr;
  auto* f = module.factory();
  using F = vst3::IPluginFactoryVtbl;
  vst3::tresult r = Call(f, &F::createInstance, reinterpret_cast<const char*>(cid.data()),
                         vst3::tuidPtr(vst3::IID_IComponent), &obj);
  // A success code with no object counts as a failure too, because everything below relies on
  // component_.
  if (r != vst3::kResultOk || !obj) {
    throw std::runtime_error("createInstance failed with result " + std::to_string(r));
  }
  // createInstance hands over a reference, so it is adopted rather than counted a second time.
  component_ = Ref<vst3::IComponent>::adopt(static_cast<vst3::IComponent*>(obj));
  processor_ = component_.query<vst3::IAudioProcessor>(vst3::IID_IAudioProcessor);
  controller_ = component_.query<vst3::IEditController>(vst3::IID_IEditController);
  // Records that both interfaces live on one object, which must then be initialised and terminated
  // only once.
  single_ = static_cast<bool>(controller_);
  if (controller_) return;
  // A separate controller: the class the component names, created as a host does.
  char ctrlCid[16] = {};
  // A refused call or an ID left all zero means that there is no controller. This is not an error
  // here; SetHandler and SaveControllerState report it when one is needed.
  if (component_.Call(&C::getControllerClassId, ctrlCid) != vst3::kResultOk ||
      std::all_of(std::begin(ctrlCid), std::end(ctrlCid), [](char c) { return c == 0; })) {
    return;
  }
  // Cleared so that a call which succeeds without writing obj cannot pass the component pointer
  // off as a controller.
  obj = nullptr;
  if (Call(f, &F::createInstance, ctrlCid, vst3::tuidPtr(vst3::IID_IEditController), &obj) ==
          vst3::kResultOk &&
      obj) {
    controller_ = Ref<vst3::IEditController>::adopt(static_cast<vst3::IEditController*>(obj));
  }
}

Instance::Instance(Instance&& o) noexcept
    : component_(std::move(o.component_)),
      processor_(std::move(o.processor_)),
      controller_(std::move(o.controller_)),
      single_(o.single_),
      initialized_(o.initialized_),
      ctrlInitialized_(o.ctrlInitialized_),
      handlerSet_(o.handlerSet_),
      active_(o.active_),
      processing_(o.processing_) {
  // The flags now belong to the new object. Left set, they would make the old object's destructor
  // undo steps it no longer owns.
  o.Forget();
}

Instance::~Instance() {
  // Host order, results ignored: a failing check or command still cleans up.
  if (processing_) processor_.Call(&P::setProcessing, 0);
  if (active_) component_.Call(&C::setActive, 0);
  // The handler is detached before terminate, while the controller is still initialised.
  if (handlerSet_) controller_.Call(&E::setComponentHandler, nullptr);
  // ctrlInitialized_ is set only for a separate controller, so a single object is terminated once,
  // through the component.
  if (ctrlInitialized_) controller_.Call(&E::terminate);
  if (initialized_) component_.Call(&C::terminate);
  Release();
}

// The component goes last because it was obtained first and the processor is a face of it.
void Instance::Release() {
  controller_.reset();
  processor_.reset();
  component_.reset();
}

Error Instance::Initialize(vst3::FUnknown* context) {
  if (vst3::tresult r = component_.Call(&C::initialize, context); r != vst3::kResultOk) {
    return failed("IComponent::initialize", r);
  }
  // Set before the controller is tried: if the controller's initialize fails, the destructor still
  // terminates the component.
  initialized_ = true;
  if (controller_ && !single_) {
    if (vst3::tresult r = controller_.Call(&E::initialize, context); r != vst3::kResultOk) {
      return failed("IEditController::initialize", r);
    }
    ctrlInitialized_ = true;
  }
  return {};
}

Error Instance::Terminate() {
  if (ctrlInitialized_) {
    vst3::tresult r = controller_.Call(&E::terminate);
    // Cleared whatever the result, so the destructor does not call terminate a second time. If the
    // controller fails, the component is left for the destructor, as initialized_ is still true.
    ctrlInitialized_ = false;
    if (r != vst3::kResultOk) return failed("IEditController::terminate", r);
  }
  vst3::tresult r = component_.Call(&C::terminate);
  initialized_ = false;
  if (r != vst3::kResultOk) return failed("IComponent::terminate", r);
  return {};
}

Error Instance::SetHandler(vst3::IComponentHandler* handler) {
  if (!controller_) return NewError("the plug-in has no edit controller");
  if (vst3::tresult r = controller_.Call(&E::setComponentHandler, handler); r != vst3::kResultOk) {
    return failed("setComponentHandler", r);
  }
  // Passing null detaches the handler, which leaves nothing for the destructor to undo.
  handlerSet_ = handler != nullptr;
  return {};
}

Error Instance::Setup(double rate, int32_t maxBlock, int32_t mode, int32_t sampleSize) {
  // The struct's order is mode, sample size, block size, rate, unlike the order of the arguments.
  // No flag is kept, as a setup needs no undoing.
  vst3::ProcessSetup s{mode, sampleSize, maxBlock, rate};
  if (vst3::tresult r = processor_.Call(&P::setupProcessing, &s); r != vst3::kResultOk) {
    return Errorf("setupProcessing(%v Hz, %d samples) returned %s", rate, maxBlock, ResultName(r));
  }
  return {};
}

Error Instance::Activate(bool on) {
  if (vst3::tresult r = component_.Call(&C::setActive, on ? 1 : 0); r != vst3::kResultOk) {
    return Errorf("setActive(%s) returned %s", onOff(on), ResultName(r));
  }
  // Changed only on success: after a refused Activate(false) the flag stays true and the
  // destructor tries again.
  active_ = on;
  return {};
}

Error Instance::SetProcessing(bool on) {
  vst3::tresult r = processor_.Call(&P::setProcessing, on ? 1 : 0);
  if (r != vst3::kResultOk && r != vst3::kNotImplemented) {
    return Errorf("setProcessing(%s) returned %s", onOff(on), ResultName(r));
  }
  processing_ = on;
  return {};
}

// VST3 wants setupProcessing while the component is inactive, hence this order. An error stops the
// sequence but does not roll it back: if setProcessing fails, active_ stays true and Stop or the
// destructor deactivates.
Error Instance::Start(double rate, int32_t maxBlock, int32_t mode) {
  if (auto err = Setup(rate, maxBlock, mode)) return err;
  if (auto err = Activate(true)) return err;
  return SetProcessing(true);
}

Error Instance::Stop() {
  if (processing_) {
    // Processing must end before deactivation, so an error here returns with the component still
    // active. After a successful Stop both flags are false and a second call does nothing.
    if (auto err = SetProcessing(false)) return err;
  }
  if (active_) return Activate(false);
  return {};
}

Result<BusScan> Instance::ScanBuses() const {
  BusScan b;
  struct Kind {
    vst3::MediaType type;
    vst3::BusDirection dir;
    std::vector<vst3::BusInfo>* out;
  };
  // Each row ties one type and direction to the list it fills, so a single loop covers the four
  // kinds.
  for (const Kind& k : {Kind{vst3::kAudio, vst3::kInput, &b.audioIn},
                        Kind{vst3::kAudio, vst3::kOutput, &b.audioOut},
                        Kind{vst3::kEvent, vst3::kInput, &b.eventIn},
                        Kind{vst3::kEvent, vst3::kOutput, &b.eventOut}}) {
    const int32_t n = component_.Call(&C::getBusCount, k.type, k.dir);
    for (int32_t i = 0; i < n; ++i) {
      vst3::BusInfo bi{};
      if (vst3::tresult r = component_.Call(&C::getBusInfo, k.type, k.dir, i, &bi);
          r != vst3::kResultOk) {
        return Errorf("getBusInfo(%s, %s, %d) returned %s",
                      k.type == vst3::kAudio ? "audio" : "event",
                      k.dir == vst3::kInput ? "input" : "output", i, ResultName(r));
      }
      k.out->push_back(bi);
    }
  }
  return b;
}

Result<std::vector<int32_t>> Instance::AudioChannels(vst3::BusDirection dir) const {
  auto scan = ScanBuses();
  if (!scan.ok()) return scan.err;
  std::vector<int32_t> out;
  for (const auto& bi : dir == vst3::kInput ? scan.value.audioIn : scan.value.audioOut) {
    // A negative count becomes 0 but keeps its place, so -1, 2 gives 0, 2 and positions still
    // match bus indexes.
    out.push_back(std::max(0, bi.channelCount));
  }
  return out;
}

Result<std::vector<ParameterDescription>> Instance::ScanParameters() const {
  std::vector<ParameterDescription> out;
  const int32_t n = controller_.Call(&E::getParameterCount);
  for (int32_t i = 0; i < n; ++i) {
    vst3::ParameterInfo pi{};
    if (vst3::tresult r = controller_.Call(&E::getParameterInfo, i, &pi); r != vst3::kResultOk) {
      return Errorf("getParameterInfo(%d) returned %s", i, ResultName(r));
    }
    out.push_back(describe(pi));
  }
  return out;
}

Result<std::vector<ParameterDescription>> Instance::AutomatableParameters() const {
  auto all = ScanParameters();
  if (!all.ok()) return all;
  std::erase_if(all.value, [](const ParameterDescription& p) {
    // Drops a parameter that lacks kCanAutomate or carries any of the other three flags:
    // kCanAutomate alone stays, kCanAutomate with kIsBypass goes.
    return !(p.flags & vst3::kCanAutomate) ||
           (p.flags & (vst3::kIsReadOnly | vst3::kIsBypass | vst3::kIsProgramChange));
  });
  return all;
}

std::vector<BusDescription> Instance::Buses() const {
  std::vector<BusDescription> out;
  for (int32_t type : {vst3::kAudio, vst3::kEvent}) {
    for (int32_t dir : {vst3::kInput, vst3::kOutput}) {
      const int32_t n = component_.Call(&C::getBusCount, type, dir);
      for (int32_t i = 0; i < n; ++i) {
        vst3::BusInfo bi{};
        // Skipping shifts what follows: if bus 1 of three is refused, bus 2 lands at position 1,
        // so positions here are not bus indexes.
        if (component_.Call(&C::getBusInfo, type, dir, i, &bi) != vst3::kResultOk) continue;
        // Type and direction come from the plug-in's record, not from the loop, so a wrong answer
        // stays visible.
        out.push_back({bi.mediaType, bi.direction, bi.channelCount, bi.busType, bi.flags,
                       fromUTF16(bi.name, 128)});
      }
    }
  }
  return out;
}

std::vector<ParameterDescription> Instance::Parameters() const {
  std::vector<ParameterDescription> out;
  const int32_t n = controller_.Call(&E::getParameterCount);
  for (int32_t i = 0; i < n; ++i) {
    vst3::ParameterInfo pi{};
    if (controller_.Call(&E::getParameterInfo, i, &pi) != vst3::kResultOk) continue;
    out.push_back(describe(pi));
  }
  return out;
}

std::optional<std::string> Instance::ParamText(uint32_t id, double normalized) const {
  vst3::String128 s{};
  if (controller_.Call(&E::getParamStringByValue, id, normalized, s) != vst3::kResultOk)
    return std::nullopt;
  return fromUTF16(s, 128);
}

std::optional<double> Instance::ParamValueFromText(uint32_t id, const std::string& text) const {
  vst3::String128 s{};
  toUTF16(s, 128, text);
  double v = 0;
  if (controller_.Call(&E::getParamValueByString, id, s, &v) != vst3::kResultOk)
    return std::nullopt;
  return v;
}

std::vector<double> Instance::ParamValues() const {
  std::vector<double> out;
  // Values line up with Parameters(), so a refused parameter has no entry here either.
  for (const auto& p : Parameters()) out.push_back(controller_.Call(&E::getParamNormalized, p.id));
  return out;
}

Result<std::vector<uint8_t>> Instance::SaveState() const {
  HostStream s;
  if (vst3::tresult r = component_.Call(&C::getState, s.stream()); r != vst3::kResultOk) {
    return failed("IComponent::getState", r);
  }
  // The stream is a local that dies on return; a reference the plug-in kept would point at a dead
  // object, so it is reported as an error.
  if (s.ExtraRefs() != 0)
    return Errorf("IComponent::getState kept %d references on the host's stream", s.ExtraRefs());
  return s.data;
}

Result<std::vector<uint8_t>> Instance::SaveControllerState() const {
  if (!controller_) return NewError("the plug-in has no edit controller");
  HostStream s;
  if (vst3::tresult r = controller_.Call(&E::getState, s.stream()); r != vst3::kResultOk) {
    return failed("IEditController::getState", r);
  }
  return s.data;
}

// Hands back the raw result, so a caller can also expect a refusal. Only the component receives
// the bytes, not the controller.
vst3::tresult Instance::LoadState(const std::vector<uint8_t>& bytes) const {
  HostStream s(bytes);
  return component_.Call(&C::setState, s.stream());
}

// The name must match exactly, and the first of several equal names wins. The factory is described
// afresh on each call.
std::optional<ClassId> FindClass(const Module& module, const std::string& name) {
  for (const auto& c : module.Describe().classes) {
    if (c.name == name) return c.cid;
  }
  return std::nullopt;
}

std::string FormatCID(const ClassId& cid) { return hexBytes(cid.data(), 16); }

}  // namespace arvexo::host
