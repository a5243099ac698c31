// The edit-controller parameter operations. The controller and the processor are one
// object: what the host sets here is at once the value the audio thread reads.
#include <cmath>

#include "arvexo/core/fault.h"
#include "arvexo/framework/param/registry.h"
#include "arvexo/engine/component.h"
#include "arvexo/engine/programs.h"
#include "arvexo/core/codes.h"

namespace arvexo::engine {

namespace {
// Faults instead of returning an error, because callers such as GetParameterCount and
// NormalizedParamToPlain return plain numbers and have no way to report a missing registry.
// MIDIControllerAssignment asks parameterRegistry itself, so there the same failure comes back as
// an ordinary error.
param::Registry& registryOf(const componentImpl& c) {
  auto r = c.parameterRegistry();
  if (r.err) Panic(r.err.Message());
  return *r.value;
}
}  // namespace

int32_t componentImpl::GetParameterCount() {
  trace("IEditController.getParameterCount");
  return registryOf(*this).Count();
}

// Looks the parameter up by its position in the registry, not by its ID; the ID the other methods
// need is in the answer. A position without a parameter gives ErrInvalidArgument.
Result<ParameterInfo> componentImpl::GetParameterInfo(int32_t index) {
  trace("IEditController.getParameterInfo", index);
  auto p = registryOf(*this).GetByIndex(index);
  if (!p) return arvexo::ErrInvalidArgument;
  ParameterInfo info;
  info.ID = p->ID();
  info.Title = p->Name();
  info.ShortTitle = p->ShortName();
  info.Units = p->Unit();
  info.StepCount = p->StepCount();
  info.DefaultValue = p->DefaultValue();
  info.UnitID = p->UnitID();
  info.Flags = static_cast<int32_t>(p->Flags());
  return info;
}

Result<std::string> componentImpl::GetParamStringByValue(uint32_t id, double valueNormalized) {
  trace("IEditController.getParamStringByValue", id, 0, 0, valueNormalized);
  auto p = registryOf(*this).Get(id);
  if (!p) return arvexo::ErrInvalidArgument;
  return p->FormatValue(valueNormalized);
}

Result<double> componentImpl::GetParamValueByString(uint32_t id, std::string_view text) {
  trace("IEditController.getParamValueByString", id);
  auto p = registryOf(*this).Get(id);
  if (!p) return arvexo::ErrInvalidArgument;
  return p->ParseValue(text);
}

// The return type leaves no room for an error, so an unknown ID gives the input back unchanged:
// 0.25 in, 0.25 out. PlainParamToNormalized does the same in the other direction.
double componentImpl::NormalizedParamToPlain(uint32_t id, double valueNormalized) {
  trace("IEditController.normalizedParamToPlain", id, 0, 0, valueNormalized);
  auto p = registryOf(*this).Get(id);
  if (!p) return valueNormalized;
  return p->Denormalize(valueNormalized);
}

double componentImpl::PlainParamToNormalized(uint32_t id, double plain) {
  trace("IEditController.plainParamToNormalized", id, 0, 0, plain);
  auto p = registryOf(*this).Get(id);
  if (!p) return plain;
  return p->Normalize(plain);
}

double componentImpl::GetParamNormalized(uint32_t id) {
  auto [v, found] = registryOf(*this).GetNormalized(id);
  (void)found;
  // Traced after the lookup, unlike in the other methods, so that the observer also gets the value
  // being returned.
  trace("IEditController.getParamNormalized", id, 0, 0, v);
  return v;
}

Error componentImpl::SetParamNormalized(uint32_t id, double value) {
  trace("IEditController.setParamNormalized", id, 0, 0, value);
  // The program-selecting parameter is taken out before the registry lookup, so
  // selectFromController receives the host's value as it came, neither clamped nor checked for
  // being finite.
  if (programs_ && programs_->list.ParameterID == id) return programs_->selectFromController(*this, value);
  auto p = registryOf(*this).Get(id);
  if (!p) return arvexo::ErrInvalidArgument;
  // NaN compares false with both bounds and would pass the clamp below unchanged. A non-finite
  // value is therefore dropped here, and the host still gets success.
  if (!std::isfinite(value)) return Error();
  double clamped = value < 0 ? 0 : (value > 1 ? 1 : value);
  p->SetNormalized(clamped);
  // The processor hears of the change only after the parameter holds it, and gets the clamped
  // value: for 1.5 from the host, both see 1.
  if (auto* c = dynamic_cast<framework::ControllerParameterProcessor*>(processor_.get())) {
    c->ControllerParameterChanged(id, clamped);
  }
  return Error();
}

Result<uint32_t> componentImpl::MIDIControllerAssignment(int32_t busIndex, int16_t channel,
                                                         int16_t controller) {
  auto* m = dynamic_cast<framework::MIDIControllerMapper*>(processor_.get());
  // ErrNotImplemented says that the processor maps no controllers at all; a refused bus, channel,
  // controller or parameter gives ErrInvalidArgument instead.
  if (!m) return arvexo::ErrNotImplemented;
  auto buses = processor_->GetBuses();
  if (!buses) return arvexo::ErrInvalidArgument;
  if (busIndex < 0 || busIndex >= buses->GetBusCount(bus::Event, bus::Input)) {
    return arvexo::ErrInvalidArgument;
  }
  // Compared as unsigned 16-bit, so negative channels and controllers fail. 128 and 129 are
  // the aftertouch and pitch-bend controller numbers.
  if (static_cast<uint16_t>(channel) > 15 || static_cast<uint16_t>(controller) > 129) {
    return arvexo::ErrInvalidArgument;
  }
  auto a = m->MIDIControllerAssignment(busIndex, channel, controller);
  if (!a.Found || a.ParameterID == 0xFFFFFFFFu) return arvexo::ErrInvalidArgument;
  auto reg = parameterRegistry();
  if (reg.err) return reg.err;
  // The processor's answer is checked against the registry, so the host never gets an ID that its
  // other parameter calls would reject.
  if (!reg.value->Get(a.ParameterID)) return arvexo::ErrInvalidArgument;
  return a.ParameterID;
}

}  // namespace arvexo::engine
