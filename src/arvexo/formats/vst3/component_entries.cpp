// IComponent: the primary face (also FUnknown and IPluginBase).
#include "arvexo/formats/vst3/entries.h"
#include "arvexo/formats/vst3/record.h"
#include "arvexo/formats/vst3/tables.h"
#include "arvexo/formats/vst3/text_fields.h"

namespace arvexo::vst3 {
namespace {

using vst3::tresult;

tresult component_queryInterface(vst3::IComponent* self, const char* iid, void** obj) {
  return componentQueryInterface(fromFace(self), iid, obj);
}
uint32_t component_addRef(vst3::IComponent* self) { return componentAddRef(fromFace(self)); }
uint32_t component_release(vst3::IComponent* self) { return componentRelease(fromFace(self)); }

tresult component_initialize(vst3::IComponent* self, vst3::FUnknown* context) {
  // A fault here still reports success: hosts abort the instance on a failed initialize.
  return dispatch(handleOf(fromFace(self)), "GoComponentInitialize", vst3::kResultFalse,
                  vst3::kResultOk,
                  [&](componentWrapper& w) { return resultOf(w.component()->Initialize(context)); });
}

tresult component_terminate(vst3::IComponent* self) {
  return dispatch(handleOf(fromFace(self)), "GoComponentTerminate", vst3::kResultFalse,
                  vst3::kResultFalse,
                  [&](componentWrapper& w) { return resultOf(w.component()->Terminate()); });
}

tresult component_getControllerClassId(vst3::IComponent*, char*) { return vst3::kNotImplemented; }

tresult component_setIoMode(vst3::IComponent* self, vst3::IoMode mode) {
  return dispatch(handleOf(fromFace(self)), "GoComponentSetIoMode", vst3::kResultFalse,
                  vst3::kResultFalse,
                  [&](componentWrapper& w) { return resultOf(w.component()->SetIOMode(mode)); });
}

int32_t component_getBusCount(vst3::IComponent* self, vst3::MediaType type, vst3::BusDirection dir) {
  return dispatch(handleOf(fromFace(self)), "GoComponentGetBusCount", int32_t{0}, int32_t{0},
                  [&](componentWrapper& w) { return w.component()->GetBusCount(type, dir); });
}

tresult component_getBusInfo(vst3::IComponent* self, vst3::MediaType type, vst3::BusDirection dir,
                             int32_t index, vst3::BusInfo* bus) {
  return dispatch(handleOf(fromFace(self)), "GoComponentGetBusInfo", vst3::kResultFalse,
                  vst3::kResultFalse, [&](componentWrapper& w) {
                    auto res = w.component()->GetBusInfo(type, dir, index);
                    if (res.err) return vst3::kResultFalse;
                    MustNotBeNull(bus, "bus");
                    bus->mediaType = res.value.MediaType;
                    bus->direction = res.value.Direction;
                    bus->channelCount = res.value.ChannelCount;
                    copyStringToTChar(bus->name, 128, res.value.Name);
                    bus->busType = res.value.BusType;
                    bus->flags = res.value.Flags;
                    return vst3::kResultOk;
                  });
}

tresult component_getRoutingInfo(vst3::IComponent*, vst3::RoutingInfo*, vst3::RoutingInfo*) {
  return vst3::kNotImplemented;
}

tresult component_activateBus(vst3::IComponent* self, vst3::MediaType type, vst3::BusDirection dir,
                              int32_t index, vst3::TBool state) {
  return dispatch(handleOf(fromFace(self)), "GoComponentActivateBus", vst3::kResultFalse,
                  vst3::kResultFalse, [&](componentWrapper& w) {
                    return resultOf(w.component()->ActivateBus(type, dir, index, state != 0));
                  });
}

tresult component_setActive(vst3::IComponent* self, vst3::TBool state) {
  return dispatch(handleOf(fromFace(self)), "GoComponentSetActive", vst3::kResultFalse,
                  vst3::kResultFalse, [&](componentWrapper& w) {
                    return resultOf(w.component()->SetActive(state != 0));
                  });
}

}  // namespace

const vst3::IComponentVtbl componentVtbl = {
    component_queryInterface, component_addRef,       component_release,
    component_initialize,     component_terminate,    component_getControllerClassId,
    component_setIoMode,      component_getBusCount,  component_getBusInfo,
    component_getRoutingInfo, component_activateBus,  component_setActive,
    component_setState,       component_getState,
};

}  // namespace arvexo::vst3
