// The edit-controller parameter operations. The controller and the processor are one
// object: what the host sets here is at once the value the audio thread reads.
#include <cmath>

#include "arvexo/core/codes.h"
#include "arvexo/core/fault.h"
#include "arvexo/engine/instance.h"
#include "arvexo/engine/programs.h"
#include "arvexo/framework/param/registry.h"

namespace arvexo::engine {

namespace {

// The processor's registry, or null: a processor without parameters is a plug-in like any
// other, whose every parameter call answers as for an unknown index or ID.
param::Registry* RegistryOf(const Instance& c) {
  auto r = c.ParameterRegistry();
  return r.err ? nullptr : r.value;
}

// Null covers both a processor without a registry and an ID the registry doesn't hold, so callers
// need a single check. The shared pointer keeps the parameter alive while the caller uses it.
std::shared_ptr<param::Parameter> Find(const Instance& c, uint32_t id) {
  param::Registry* r = RegistryOf(c);
  return r ? r->Get(id) : nullptr;
}

}  // namespace

int32_t Instance::GetParameterCount() {
  Trace("IEditController.getParameterCount");
  param::Registry* r = RegistryOf(*this);
  return r ? r->Count() : 0;
}

Result<ParameterInfo> Instance::GetParameterInfo(int32_t index) {
  Trace("IEditController.getParameterInfo", index);
  param::Registry* r = RegistryOf(*this);
  // The index isn't range-checked here: GetByIndex decides, and a null result becomes the
  // invalid-argument error.
  auto p = r ? r->GetByIndex(index) : nullptr;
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
  info.Min = p->Min();
  info.Max = p->Max();
  // DefaultValue is on the normalized scale, so the parameter's own mapping turns it into the
  // plain default.
  info.DefaultPlain = p->Denormalize(p->DefaultValue());
  return info;
}

Result<std::string> Instance::GetParamStringByValue(uint32_t id, double valueNormalized) {
  Trace("IEditController.getParamStringByValue", id, 0, 0, valueNormalized);
  auto p = Find(*this, id);
  if (!p) return arvexo::ErrInvalidArgument;
  return p->FormatValue(valueNormalized);
}

Result<double> Instance::GetParamValueByString(uint32_t id, std::string_view text) {
  Trace("IEditController.getParamValueByString", id);
  auto p = Find(*this, id);
  if (!p) return arvexo::ErrInvalidArgument;
  return p->ParseValue(text);
}

double Instance::NormalizedParamToPlain(uint32_t id, double valueNormalized) {
  Trace("IEditController.normalizedParamToPlain", id, 0, 0, valueNormalized);
  auto p = Find(*this, id);
  // The return type has no room for an error, so an unknown ID gets its input back unconverted.
  // PlainParamToNormalized does the same.
  if (!p) return valueNormalized;
  return p->Denormalize(valueNormalized);
}

double Instance::PlainParamToNormalized(uint32_t id, double plain) {
  Trace("IEditController.plainParamToNormalized", id, 0, 0, plain);
  auto p = Find(*this, id);
  if (!p) return plain;
  return p->Normalize(plain);
}

// The trace comes after the lookup, unlike in the other calls, because it reports the value read.
// Without a registry that value is 0.
double Instance::GetParamNormalized(uint32_t id) {
  param::Registry* r = RegistryOf(*this);
  const double v = r ? r->GetNormalized(id).first : 0.0;
  Trace("IEditController.getParamNormalized", id, 0, 0, v);
  return v;
}

Error Instance::SetParamNormalized(uint32_t id, double value) {
  Trace("IEditController.setParamNormalized", id, 0, 0, value);
  // The program parameter is taken before the registry lookup, so its value goes to
  // SelectFromController as the host passed it, without the finite check and clamp below.
  if (programs_ && programs_->list.ParameterID == id)
    return programs_->SelectFromController(*this, value);
  auto p = Find(*this, id);
  if (!p) return arvexo::ErrInvalidArgument;
  // NaN would pass both comparisons of the clamp and be stored, so a non-finite value leaves the
  // parameter as it was and still reports success. An unknown ID has already failed by then.
  if (!std::isfinite(value)) return Error();
  double clamped = value < 0 ? 0 : (value > 1 ? 1 : value);
  // Stored before the processor is told, so a callback that reads the parameter finds the new
  // value. Both get the clamped one: 1.5 arrives as 1, -0.2 as 0.
  p->SetNormalized(clamped);
  if (auto* c = dynamic_cast<framework::ControllerParameterProcessor*>(processor_.get())) {
    c->ControllerParameterChanged(id, clamped);
  }
  return Error();
}

Result<uint32_t> Instance::MIDIControllerAssignment(int32_t busIndex, int16_t channel,
                                                    int16_t controller) {
  auto* m = dynamic_cast<framework::MIDIControllerMapper*>(processor_.get());
  if (!m) return arvexo::ErrNotImplemented;
  auto buses = processor_->GetBuses();
  if (!buses) return arvexo::ErrInvalidArgument;
  // With one event input bus, only index 0 passes.
  if (busIndex < 0 || busIndex >= buses->GetBusCount(bus::Event, bus::Input)) {
    return arvexo::ErrInvalidArgument;
  }
  // Compared as unsigned 16-bit, so negative channels and controllers fail. 128 and 129 are
  // the aftertouch and pitch-bend controller numbers.
  if (static_cast<uint16_t>(channel) > 15 || static_cast<uint16_t>(controller) > 129) {
    return arvexo::ErrInvalidArgument;
  }
  auto a = m->MIDIControllerAssignment(busIndex, channel, controller);
  // An ID of 0xFFFFFFFF counts as no assignment even when the mapper sets Found.
  if (!a.Found || a.ParameterID == 0xFFFFFFFFu) return arvexo::ErrInvalidArgument;
  auto reg = ParameterRegistry();
  if (reg.err) return reg.err;
  // The host only gets an ID that the registry can resolve, whatever the mapper answered.
  if (!reg.value->Get(a.ParameterID)) return arvexo::ErrInvalidArgument;
  return a.ParameterID;
}

}  // namespace arvexo::engine
