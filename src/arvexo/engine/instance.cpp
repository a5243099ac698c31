/*
 * Wraps one processor as an instance that a format front-end drives, and creates such instances
 * from the published classes. FindClass picks a class by its ID; CreateInstance then makes the
 * processor, loads its factory programs and connects its change notifications to the host link.
 * Host-facing calls are first reported through Trace and then answered from the bus configuration
 * or the processor, whose optional abilities are found by dynamic_cast. Initialize fetches the bus
 * configuration that ActivateBus works on. SetActive and Terminate share the lock mu_.
 */
#include "arvexo/engine/instance.h"

#include <cstring>

#include "arvexo/core/codes.h"
#include "arvexo/core/fault.h"
#include "arvexo/engine/classes.h"
#include "arvexo/engine/programs.h"
#include "arvexo/framework/param/registry.h"

namespace arvexo::engine {

// The observer is looked up once and kept as a plain pointer into the processor, so Trace costs
// one null test when nobody listens. Replacing processor_ later would leave that pointer dangling.
Instance::Instance(std::unique_ptr<Processor> processor) : processor_(std::move(processor)) {
  hostCallObserver_ = dynamic_cast<framework::HostCallObserver*>(processor_.get());
  InitProcessState();
}

Instance::~Instance() = default;

std::unique_ptr<Instance> NewInstance(std::unique_ptr<Processor> processor) {
  return std::make_unique<Instance>(std::move(processor));
}

// cid must point to 16 readable bytes; it is compared as raw bytes, so zeros inside it do not end
// the comparison. Should two classes share an ID, the first in the list wins. The result stays
// usable after a new registration, because superseded lists are kept.
const RegisteredClass* FindClass(const char* cid) {
  const auto* classes = LoadFactoryClasses();
  if (!classes) return nullptr;
  for (const auto& c : *classes) {
    if (std::memcmp(c.cid.data(), cid, 16) == 0) return &c;
  }
  return nullptr;
}

// Gives null when the class makes no processor or its factory programs cannot be built; the second
// case is also logged, and the half-built instance is freed with its processor.
std::unique_ptr<Instance> CreateInstance(const RegisteredClass& cls) {
  std::unique_ptr<Processor> processor = cls.plugin->CreateProcessor();
  if (!processor) return nullptr;
  auto component = NewInstance(std::move(processor));
  Processor* p = component->GetProcessor();

  if (auto* provider = dynamic_cast<framework::FactoryProgramProvider*>(p)) {
    auto programs = NewFactoryPrograms(*provider, p->GetParameters());
    if (programs.err) {
      Log("arvexo: " + programs.err.Message() + "\n");
      return nullptr;
    }
    component->SetPrograms(std::move(programs.value));
  }

  // The notifiers below capture this plain pointer, so they must not run once the instance is
  // gone. They ask for the host link on each call: a link set after creation is found, and without
  // one the notification is dropped.
  Instance* c = component.get();
  if (auto* watcher = dynamic_cast<framework::ProgramListChangeProcessor*>(p)) {
    WatchNames(*c->Programs(), *watcher, [c](int32_t listID) {
      if (HostLink* link = c->GetHostLink()) link->ProgramListChanged(listID);
    });
  }
  if (auto* latency = dynamic_cast<framework::LatencyChangeProcessor*>(p)) {
    latency->SetLatencyChangeNotifier([c] {
      if (HostLink* link = c->GetHostLink()) link->LatencyChanged();
    });
  }
  return component;
}

void Instance::SetPrograms(std::unique_ptr<FactoryPrograms> p) { programs_ = std::move(p); }

void Instance::Trace(std::string_view method, int64_t i0, int64_t i1, int64_t i2, double f) const {
  if (!hostCallObserver_) return;
  HostCall call;
  call.Method = method;
  call.Int[0] = i0;
  call.Int[1] = i1;
  call.Int[2] = i2;
  call.Float = f;
  hostCallObserver_->ObserveHostCall(call);
}

Error Instance::Initialize(void* /*hostContext*/) {
  // What the processor is told here is provisional: 48000 Hz and the current maxBlockSize_.
  Trace("IComponent.initialize");
  // The host has said nothing about rate or block size yet; prepare for the common case.
  if (auto err = processor_->Initialize(48000.0, maxBlockSize_); err) return err;
  // Fetched only once the processor has initialised. While busConfig_ is null, ActivateBus answers
  // ErrBusNotFound.
  busConfig_ = processor_->GetBuses();
  return Error();
}

// Runs the processor's Terminate until it succeeds once: later calls return success without
// repeating it, while a failed attempt leaves the flag unset and can be tried again. Processors
// without the interface have nothing to do here.
Error Instance::Terminate() {
  Trace("IComponent.terminate");
  auto* t = dynamic_cast<framework::TerminatingProcessor*>(processor_.get());
  if (!t) return Error();
  std::lock_guard lock(mu_);
  if (terminated_) return Error();
  if (auto err = t->Terminate(); err) return err;
  terminated_ = true;
  return Error();
}

std::array<uint8_t, 16> Instance::GetControllerClassID() {
  Trace("IComponent.getControllerClassId");
  return {};
}

Error Instance::SetIOMode(int32_t mode) {
  Trace("IComponent.setIoMode", mode);
  return Error();
}

int32_t Instance::GetBusCount(int32_t mediaType, int32_t direction) {
  Trace("IComponent.getBusCount", mediaType, direction);
  return WithBuses(
      [&](const bus::Configuration* b) { return b ? b->GetBusCount(mediaType, direction) : 0; });
}

Result<bus::BusInfo> Instance::GetBusInfo(int32_t mediaType, int32_t direction, int32_t index) {
  Trace("IComponent.getBusInfo", mediaType, direction, index);
  auto info = WithBuses([&](const bus::Configuration* b) -> std::optional<bus::Info> {
    if (!b) return std::nullopt;
    return b->GetBusInfo(mediaType, direction, index);
  });
  // A missing configuration and an unknown bus both arrive here as an empty result and give the
  // same error.
  if (!info) return arvexo::ErrNotImplemented;
  bus::BusInfo out;
  out.MediaType = info->MediaType;
  out.Direction = info->Direction;
  out.ChannelCount = info->ChannelCount;
  out.Name = info->Name;
  out.BusType = info->BusType;
  out.Flags = info->DefaultActive() ? 1u : 0u;
  return out;
}

Error Instance::ActivateBus(int32_t mediaType, int32_t direction, int32_t index, bool state) {
  // The three integer slots are taken by media type, direction and index, so the state travels in
  // the floating-point one as 1.0 or 0.0.
  Trace("IComponent.activateBus", mediaType, direction, index, state ? 1.0 : 0.0);
  if (!busConfig_) return bus::ErrBusNotFound;
  return busConfig_->SetBusActive(mediaType, direction, index, state);
}

// The processing state is reset on deactivation and the previous frame released on activation, in
// both cases before the processor is told. The lock is held throughout, so Terminate cannot run in
// the middle of a switch.
Error Instance::SetActive(bool state) {
  Trace("IComponent.setActive", state ? 1 : 0);
  std::lock_guard lock(mu_);
  active_ = state;
  if (!state) ResetProcessState();
  if (state) ReleasePreviousFrame();
  return processor_->SetActive(state);
}

int32_t Instance::AudioBusCount(int32_t direction) const {
  return WithBuses(
      [&](const bus::Configuration* b) { return b ? b->GetBusCount(bus::Audio, direction) : 0; });
}

// Tells two failures apart: a bus that does not exist gives ErrBusNotFound, while a negative
// channel count gives an error wrapping ErrInvalidArgument with the count in its text. It does not
// trace, so SetBusArrangements can call it for each bus and the observer still sees a single host
// call.
Result<uint64_t> Instance::BusArrangement(int32_t direction, int32_t index) const {
  auto channels = WithBuses([&](const bus::Configuration* b) -> std::optional<int32_t> {
    const bus::Info* info = b ? b->findBus(bus::Audio, direction, index) : nullptr;
    if (!info) return std::nullopt;
    return info->ChannelCount;
  });
  if (!channels) return bus::ErrBusNotFound;
  auto arr = bus::speakerArrangement(*channels);
  if (!arr) return Errorf("%w: negative channel count %d", arvexo::ErrInvalidArgument, *channels);
  return *arr;
}

// Changes nothing: a proposal is accepted only when it equals the present layout in bus count and
// in each arrangement. With one input bus, a list of two inputs fails on the count before any
// arrangement is compared.
Error Instance::SetBusArrangements(std::span<const uint64_t> inputs,
                                   std::span<const uint64_t> outputs) {
  Trace("IAudioProcessor.setBusArrangements", static_cast<int64_t>(inputs.size()),
        static_cast<int64_t>(outputs.size()));
  const std::span<const uint64_t> given[2] = {inputs, outputs};
  for (int32_t dir : {bus::Input, bus::Output}) {
    // The direction serves as the index into given, so inputs must stay in the slot of bus::Input
    // and outputs in that of bus::Output.
    auto list = given[dir];
    if (static_cast<int64_t>(list.size()) != AudioBusCount(dir)) return arvexo::ErrInvalidArgument;
    for (size_t i = 0; i < list.size(); ++i) {
      auto have = BusArrangement(dir, static_cast<int32_t>(i));
      if (have.err || have.value != list[i]) return arvexo::ErrInvalidArgument;
    }
  }
  return Error();
}

Result<uint64_t> Instance::GetBusArrangement(int32_t direction, int32_t index) {
  Trace("IAudioProcessor.getBusArrangement", direction, index);
  return BusArrangement(direction, index);
}

bool Instance::CanProcessSampleSize(int32_t symbolicSampleSize) {
  Trace("IAudioProcessor.canProcessSampleSize", symbolicSampleSize);
  return symbolicSampleSize == 0;  // 32-bit samples only
}

uint32_t Instance::GetLatencySamples() {
  Trace("IAudioProcessor.getLatencySamples");
  return static_cast<uint32_t>(processor_->GetLatencySamples());
}

uint32_t Instance::GetTailSamples() {
  Trace("IAudioProcessor.getTailSamples");
  return static_cast<uint32_t>(processor_->GetTailSamples());
}

// The registry stays the processor's; callers get a plain pointer and must not keep it beyond the
// instance. The two errors separate a missing processor from one without parameters, though the
// editor's parameter lookup treats both as an unknown parameter.
Result<param::Registry*> Instance::ParameterRegistry() const {
  if (!processor_) return ErrNoProcessor;
  param::Registry* r = processor_->GetParameters();
  if (!r) return ErrNoRegistry;
  return r;
}

}  // namespace arvexo::engine
