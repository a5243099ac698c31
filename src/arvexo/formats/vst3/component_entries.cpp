// IComponent: the primary face (also FUnknown and IPluginBase).
#include "arvexo/formats/vst3/entries.h"
#include "arvexo/formats/vst3/record.h"
#include "arvexo/formats/vst3/tables.h"
#include "arvexo/formats/vst3/text_fields.h"

namespace arvexo::vst3 {
namespace {

using vst3::tresult;

// The argument type picks the overload: FromFace yields the record, so this reaches the shared
// query and does not call itself.
tresult ComponentQueryInterface(vst3::IComponent* self, const char* iid, void** obj) noexcept {
  return ComponentQueryInterface(FromFace(self), iid, obj);
}
uint32_t component_addRef(vst3::IComponent* self) noexcept {
  return ComponentAddRef(FromFace(self));
}
uint32_t component_release(vst3::IComponent* self) noexcept {
  return ComponentRelease(FromFace(self));
}

// An error returned by Initialize, or a handle missing from the table, still gives kResultFalse;
// only a contained fault is turned into kResultOk.
tresult ComponentInitialize(vst3::IComponent* self, vst3::FUnknown* context) noexcept {
  // A fault here still reports success: hosts abort the instance on a failed initialize.
  return Dispatch(
      handleOf(FromFace(self)), "GoComponentInitialize", vst3::kResultFalse, vst3::kResultOk,
      [&](ComponentWrapper& w) { return ResultOf(w.GetInstance()->Initialize(context)); });
}

// Drops no reference: the record lives on until ComponentRelease brings the count to zero.
tresult ComponentTerminate(vst3::IComponent* self) noexcept {
  return Dispatch(handleOf(FromFace(self)), "GoComponentTerminate", vst3::kResultFalse,
                  vst3::kResultFalse,
                  [&](ComponentWrapper& w) { return ResultOf(w.GetInstance()->Terminate()); });
}

// There is no separate controller class to name, since the record carries the IEditController face
// itself and hosts get it by query. The ID buffer is left unwritten.
tresult component_getControllerClassId(vst3::IComponent*, char*) noexcept {
  return vst3::kNotImplemented;
}

tresult ComponentSetIoMode(vst3::IComponent* self, vst3::IoMode mode) noexcept {
  return Dispatch(handleOf(FromFace(self)), "GoComponentSetIoMode", vst3::kResultFalse,
                  vst3::kResultFalse,
                  [&](ComponentWrapper& w) { return ResultOf(w.GetInstance()->SetIOMode(mode)); });
}

// The return value is a count and has no room for an error code, so an unknown handle or a fault
// reads as zero buses.
int32_t ComponentGetBusCount(vst3::IComponent* self, vst3::MediaType type,
                             vst3::BusDirection dir) noexcept {
  return Dispatch(handleOf(FromFace(self)), "GoComponentGetBusCount", int32_t{0}, int32_t{0},
                  [&](ComponentWrapper& w) { return w.GetInstance()->GetBusCount(type, dir); });
}

// The index is passed on unchecked; an error from the instance's GetBusInfo is what rejects it,
// and the host's record is then left untouched.
tresult ComponentGetBusInfo(vst3::IComponent* self, vst3::MediaType type, vst3::BusDirection dir,
                            int32_t index, vst3::BusInfo* bus) noexcept {
  return Dispatch(handleOf(FromFace(self)), "GoComponentGetBusInfo", vst3::kResultFalse,
                  vst3::kResultFalse, [&](ComponentWrapper& w) {
                    auto res = w.GetInstance()->GetBusInfo(type, dir, index);
                    if (res.err) return vst3::kResultFalse;
                    // Has to stay ahead of the first write through bus.
                    MustNotBeNull(bus, "bus");
                    bus->mediaType = res.value.MediaType;
                    bus->direction = res.value.Direction;
                    bus->channelCount = res.value.ChannelCount;
                    // 128 counts UTF-16 units, not bytes, and must match the size of the name
                    // field.
                    CopyStringToTChar(bus->name, 128, res.value.Name);
                    bus->busType = res.value.BusType;
                    bus->flags = res.value.Flags;
                    return vst3::kResultOk;
                  });
}

// Neither routing record is written, so the host must go by the return code.
tresult ComponentGetRoutingInfo(vst3::IComponent*, vst3::RoutingInfo*,
                                vst3::RoutingInfo*) noexcept {
  return vst3::kNotImplemented;
}

// TBool is an integer type, so any nonzero state counts as true: both 1 and 2 activate the bus.
tresult ComponentActivateBus(vst3::IComponent* self, vst3::MediaType type, vst3::BusDirection dir,
                             int32_t index, vst3::TBool state) noexcept {
  return Dispatch(handleOf(FromFace(self)), "GoComponentActivateBus", vst3::kResultFalse,
                  vst3::kResultFalse, [&](ComponentWrapper& w) {
                    return ResultOf(w.GetInstance()->ActivateBus(type, dir, index, state != 0));
                  });
}

tresult ComponentSetActive(vst3::IComponent* self, vst3::TBool state) noexcept {
  return Dispatch(
      handleOf(FromFace(self)), "GoComponentSetActive", vst3::kResultFalse, vst3::kResultFalse,
      [&](ComponentWrapper& w) { return ResultOf(w.GetInstance()->SetActive(state != 0)); });
}

}  // namespace

// The slot order is the binary contract with the host. The first three slots are those of FUnknown
// and the first five those of IPluginBase, which is why ComponentQueryInterface can return the
// record's own address for all three interface IDs. The two state slots are filled from
// state_entries.cpp.
const vst3::IComponentVtbl componentVtbl = {
    .queryInterface = ComponentQueryInterface,
    .addRef = component_addRef,
    .release = component_release,
    .initialize = ComponentInitialize,
    .terminate = ComponentTerminate,
    .getControllerClassId = component_getControllerClassId,
    .setIoMode = ComponentSetIoMode,
    .getBusCount = ComponentGetBusCount,
    .getBusInfo = ComponentGetBusInfo,
    .getRoutingInfo = ComponentGetRoutingInfo,
    .activateBus = ComponentActivateBus,
    .setActive = ComponentSetActive,
    .setState = ComponentSetState,
    .getState = ComponentGetState,
};

}  // namespace arvexo::vst3
