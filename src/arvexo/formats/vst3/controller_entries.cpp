// IEditController: parameters, the component handler and views. The controller's own
// initialize and terminate do nothing: the instance's life follows IComponent.
#include <cmath>

#include "arvexo/formats/vst3/entries.h"
#include "arvexo/formats/vst3/record.h"
#include "arvexo/formats/vst3/tables.h"
#include "arvexo/formats/vst3/text_fields.h"

namespace arvexo::vst3 {
namespace {

using vst3::tresult;

// A query through this face offers the same interfaces as one through IComponent, so a host can
// get from the controller back to the component.
tresult ControllerQueryInterface(vst3::IEditController* self, const char* iid,
                                 void** obj) noexcept {
  return ComponentQueryInterface(FromFace(self), iid, obj);
}
uint32_t controller_addRef(vst3::IEditController* self) noexcept {
  return ComponentAddRef(FromFace(self));
}
// The count is shared by all faces, so this may be the release that frees the whole record, even
// if the host took its other references through IComponent.
uint32_t ControllerRelease(vst3::IEditController* self) noexcept {
  return ComponentRelease(FromFace(self));
}

// The context is not kept. A host that initialises both faces therefore runs the instance's
// Initialize just once, through ComponentInitialize.
tresult controller_initialize(vst3::IEditController*, vst3::FUnknown*) noexcept {
  return vst3::kResultOk;
}
tresult controller_terminate(vst3::IEditController*) noexcept { return vst3::kResultOk; }

// Zero also stands for an unknown handle or a fault, so the host then sees an instance without
// parameters.
int32_t ControllerGetParameterCount(vst3::IEditController* self) noexcept {
  return Dispatch(handleOf(FromFace(self)), "GoEditControllerGetParameterCount", int32_t{0},
                  int32_t{0},
                  [&](ComponentWrapper& w) { return w.GetInstance()->GetParameterCount(); });
}

// The index serves enumeration only; the value, text and conversion entries below take the ID
// stored here in info->id. An index the instance rejects returns before info is written.
tresult ControllerGetParameterInfo(vst3::IEditController* self, int32_t index,
                                   vst3::ParameterInfo* info) noexcept {
  return Dispatch(handleOf(FromFace(self)), "GoEditControllerGetParameterInfo", vst3::kResultFalse,
                  vst3::kResultFalse, [&](ComponentWrapper& w) {
                    auto res = w.GetInstance()->GetParameterInfo(index);
                    if (res.err) return vst3::kResultFalse;
                    MustNotBeNull(info, "info");
                    const auto& p = res.value;
                    info->id = p.ID;
                    // The three text fields each hold 128 UTF-16 units; the limit passed must
                    // follow the field size if that changes.
                    CopyStringToTChar(info->title, 128, p.Title);
                    CopyStringToTChar(info->shortTitle, 128, p.ShortTitle);
                    CopyStringToTChar(info->units, 128, p.Units);
                    info->stepCount = p.StepCount;
                    // Copied without conversion, so the framework's DefaultValue has to be on the
                    // normalized scale already.
                    info->defaultNormalizedValue = p.DefaultValue;
                    info->unitId = p.UnitID;
                    info->flags = p.Flags;
                    return vst3::kResultOk;
                  });
}

// The host passes no buffer length, so the string must have room for the 128 units given as the
// limit below.
tresult ControllerGetParamStringByValue(vst3::IEditController* self, vst3::ParamID id,
                                        vst3::ParamValue value, char16_t* string) noexcept {
  return Dispatch(handleOf(FromFace(self)), "GoEditControllerGetParamStringByValue",
                  vst3::kResultFalse, vst3::kResultFalse, [&](ComponentWrapper& w) {
                    auto res = w.GetInstance()->GetParamStringByValue(id, value);
                    if (res.err) return vst3::kResultFalse;
                    // A null buffer skips the copy and still reports success, provided the
                    // instance could format the value.
                    if (string) CopyStringToTChar(string, 128, res.value);
                    return vst3::kResultOk;
                  });
}

tresult ControllerGetParamValueByString(vst3::IEditController* self, vst3::ParamID id,
                                        char16_t* string, vst3::ParamValue* value) noexcept {
  return Dispatch(handleOf(FromFace(self)), "GoEditControllerGetParamValueByString",
                  vst3::kResultFalse, vst3::kResultFalse, [&](ComponentWrapper& w) {
                    // Null input becomes an empty text, so the instance's parser decides whether
                    // to accept it.
                    std::string text = string ? StringFromTChar(string, 128) : std::string();
                    auto res = w.GetInstance()->GetParamValueByString(id, text);
                    // Returning here leaves the host's value as it was when the text does not
                    // parse.
                    if (res.err) return vst3::kResultFalse;
                    *MustNotBeNull(value, "value") = res.value;
                    return vst3::kResultOk;
                  });
}

// There is no error code to return, so the two failures differ in value: an unknown handle hands
// the input back, a fault gives 0.0. For an input of 0.5 that means 0.5 and 0.0.
vst3::ParamValue ControllerNormalizedParamToPlain(vst3::IEditController* self, vst3::ParamID id,
                                                  vst3::ParamValue value) noexcept {
  return Dispatch(
      handleOf(FromFace(self)), "GoEditControllerNormalizedParamToPlain", value, 0.0,
      [&](ComponentWrapper& w) { return w.GetInstance()->NormalizedParamToPlain(id, value); });
}

// With an unknown handle the plain value comes back unconverted, so 440 returns 440 and the result
// can lie outside 0 to 1.
vst3::ParamValue ControllerPlainParamToNormalized(vst3::IEditController* self, vst3::ParamID id,
                                                  vst3::ParamValue plain) noexcept {
  return Dispatch(
      handleOf(FromFace(self)), "GoEditControllerPlainParamToNormalized", plain, 0.0,
      [&](ComponentWrapper& w) { return w.GetInstance()->PlainParamToNormalized(id, plain); });
}

// A result of 0.0 may be the parameter's real value, an unknown handle or a fault; the host cannot
// tell them apart.
vst3::ParamValue ControllerGetParamNormalized(vst3::IEditController* self,
                                              vst3::ParamID id) noexcept {
  return Dispatch(handleOf(FromFace(self)), "GoEditControllerGetParamNormalized", 0.0, 0.0,
                  [&](ComponentWrapper& w) { return w.GetInstance()->GetParamNormalized(id); });
}

tresult ControllerSetParamNormalized(vst3::IEditController* self, vst3::ParamID id,
                                     vst3::ParamValue value) noexcept {
  return Dispatch(handleOf(FromFace(self)), "GoEditControllerSetParamNormalized",
                  vst3::kResultFalse, vst3::kResultFalse, [&](ComponentWrapper& w) {
                    return ResultOf(w.GetInstance()->SetParamNormalized(id, value));
                  });
}

// A null handler is accepted and passed on like any other; the trace records it as 0 and a real
// one as 1. Once both calls return, the host gets kResultOk.
tresult ControllerSetComponentHandler(vst3::IEditController* self,
                                      vst3::IComponentHandler* handler) noexcept {
  return Dispatch(handleOf(FromFace(self)), "GoEditControllerSetComponentHandler",
                  vst3::kResultFalse, vst3::kResultFalse, [&](ComponentWrapper& w) {
                    w.GetInstance()->Trace("IEditController.setComponentHandler", handler ? 1 : 0);
                    // The wrapper, not the framework instance, receives the handler. Since the
                    // trace comes first, a fault there would leave the handler unset.
                    w.SetComponentHandler(handler);
                    return vst3::kResultOk;
                  });
}

}  // namespace

// As with the component table, the slot order is fixed by the interface. The three state slots
// come from state_entries.cpp and createView from view_entries.cpp; setComponentState and setState
// are separate entries and must not be swapped, although their signatures match.
const vst3::IEditControllerVtbl editControllerVtbl = {
    .queryInterface = ControllerQueryInterface,
    .addRef = controller_addRef,
    .release = ControllerRelease,
    .initialize = controller_initialize,
    .terminate = controller_terminate,
    .setComponentState = ControllerSetComponentState,
    .setState = ControllerSetState,
    .getState = ControllerGetState,
    .getParameterCount = ControllerGetParameterCount,
    .getParameterInfo = ControllerGetParameterInfo,
    .getParamStringByValue = ControllerGetParamStringByValue,
    .getParamValueByString = ControllerGetParamValueByString,
    .normalizedParamToPlain = ControllerNormalizedParamToPlain,
    .plainParamToNormalized = ControllerPlainParamToNormalized,
    .getParamNormalized = ControllerGetParamNormalized,
    .setParamNormalized = ControllerSetParamNormalized,
    .setComponentHandler = ControllerSetComponentHandler,
    .createView = ControllerCreateView,
};

}  // namespace arvexo::vst3
