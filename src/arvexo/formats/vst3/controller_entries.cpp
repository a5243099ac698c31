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

tresult controller_queryInterface(vst3::IEditController* self, const char* iid, void** obj) {
  return componentQueryInterface(fromFace(self), iid, obj);
}
uint32_t controller_addRef(vst3::IEditController* self) { return componentAddRef(fromFace(self)); }
uint32_t controller_release(vst3::IEditController* self) {
  return componentRelease(fromFace(self));
}

tresult controller_initialize(vst3::IEditController*, vst3::FUnknown*) { return vst3::kResultOk; }
tresult controller_terminate(vst3::IEditController*) { return vst3::kResultOk; }

int32_t controller_getParameterCount(vst3::IEditController* self) {
  return dispatch(handleOf(fromFace(self)), "GoEditControllerGetParameterCount", int32_t{0},
                  int32_t{0},
                  [&](componentWrapper& w) { return w.component()->GetParameterCount(); });
}

tresult controller_getParameterInfo(vst3::IEditController* self, int32_t index,
                                    vst3::ParameterInfo* info) {
  return dispatch(handleOf(fromFace(self)), "GoEditControllerGetParameterInfo", vst3::kResultFalse,
                  vst3::kResultFalse, [&](componentWrapper& w) {
                    auto res = w.component()->GetParameterInfo(index);
                    if (res.err) return vst3::kResultFalse;
                    MustNotBeNull(info, "info");
                    const auto& p = res.value;
                    info->id = p.ID;
                    copyStringToTChar(info->title, 128, p.Title);
                    copyStringToTChar(info->shortTitle, 128, p.ShortTitle);
                    copyStringToTChar(info->units, 128, p.Units);
                    info->stepCount = p.StepCount;
                    info->defaultNormalizedValue = p.DefaultValue;
                    info->unitId = p.UnitID;
                    info->flags = p.Flags;
                    return vst3::kResultOk;
                  });
}

tresult controller_getParamStringByValue(vst3::IEditController* self, vst3::ParamID id,
                                         vst3::ParamValue value, char16_t* string) {
  return dispatch(handleOf(fromFace(self)), "GoEditControllerGetParamStringByValue",
                  vst3::kResultFalse, vst3::kResultFalse, [&](componentWrapper& w) {
                    auto res = w.component()->GetParamStringByValue(id, value);
                    if (res.err) return vst3::kResultFalse;
                    if (string) copyStringToTChar(string, 128, res.value);
                    return vst3::kResultOk;
                  });
}

tresult controller_getParamValueByString(vst3::IEditController* self, vst3::ParamID id,
                                         char16_t* string, vst3::ParamValue* value) {
  return dispatch(handleOf(fromFace(self)), "GoEditControllerGetParamValueByString",
                  vst3::kResultFalse, vst3::kResultFalse, [&](componentWrapper& w) {
                    std::string text = string ? stringFromTChar(string, 128) : std::string();
                    auto res = w.component()->GetParamValueByString(id, text);
                    if (res.err) return vst3::kResultFalse;
                    *MustNotBeNull(value, "value") = res.value;
                    return vst3::kResultOk;
                  });
}

vst3::ParamValue controller_normalizedParamToPlain(vst3::IEditController* self, vst3::ParamID id,
                                                   vst3::ParamValue value) {
  return dispatch(handleOf(fromFace(self)), "GoEditControllerNormalizedParamToPlain", value, 0.0,
                  [&](componentWrapper& w) {
                    return w.component()->NormalizedParamToPlain(id, value);
                  });
}

vst3::ParamValue controller_plainParamToNormalized(vst3::IEditController* self, vst3::ParamID id,
                                                   vst3::ParamValue plain) {
  return dispatch(handleOf(fromFace(self)), "GoEditControllerPlainParamToNormalized", plain, 0.0,
                  [&](componentWrapper& w) {
                    return w.component()->PlainParamToNormalized(id, plain);
                  });
}

vst3::ParamValue controller_getParamNormalized(vst3::IEditController* self, vst3::ParamID id) {
  return dispatch(handleOf(fromFace(self)), "GoEditControllerGetParamNormalized", 0.0, 0.0,
                  [&](componentWrapper& w) { return w.component()->GetParamNormalized(id); });
}

tresult controller_setParamNormalized(vst3::IEditController* self, vst3::ParamID id,
                                      vst3::ParamValue value) {
  return dispatch(handleOf(fromFace(self)), "GoEditControllerSetParamNormalized", vst3::kResultFalse,
                  vst3::kResultFalse, [&](componentWrapper& w) {
                    return resultOf(w.component()->SetParamNormalized(id, value));
                  });
}

tresult controller_setComponentHandler(vst3::IEditController* self,
                                       vst3::IComponentHandler* handler) {
  return dispatch(handleOf(fromFace(self)), "GoEditControllerSetComponentHandler",
                  vst3::kResultFalse, vst3::kResultFalse, [&](componentWrapper& w) {
                    w.component()->trace("IEditController.setComponentHandler", handler ? 1 : 0);
                    w.setComponentHandler(handler);
                    return vst3::kResultOk;
                  });
}

}  // namespace

const vst3::IEditControllerVtbl editControllerVtbl = {
    controller_queryInterface,         controller_addRef,
    controller_release,                controller_initialize,
    controller_terminate,              controller_setComponentState,
    controller_setState,               controller_getState,
    controller_getParameterCount,      controller_getParameterInfo,
    controller_getParamStringByValue,  controller_getParamValueByString,
    controller_normalizedParamToPlain, controller_plainParamToNormalized,
    controller_getParamNormalized,     controller_setParamNormalized,
    controller_setComponentHandler,    controller_createView,
};

}  // namespace arvexo::vst3
