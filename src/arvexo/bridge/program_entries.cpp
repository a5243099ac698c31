// IUnitInfo through the component's programs face: one root unit with one program list.
#include "arvexo/bridge/entries.h"
#include "arvexo/bridge/record.h"
#include "arvexo/plugin/programs.h"

namespace arvexo::bridge {
namespace {

using vst3::tresult;

// The cast relies on self being the address of a ProgramInfoInterface, so these functions must
// only receive pointers to that record.
ProgramInfoInterface* programsFace(vst3::IUnitInfo* self) {
  return reinterpret_cast<ProgramInfoInterface*>(self);
}
Component* ownerOf(vst3::IUnitInfo* self) {
  return reinterpret_cast<Component*>(programsFace(self)->owner);
}

// The query goes to the owning component, so this face offers the same interfaces as the component
// does.
tresult programs_queryInterface(vst3::IUnitInfo* self, const char* iid, void** obj) {
  return componentQueryInterface(ownerOf(self), iid, obj);
}
// References taken on this face are counted on the component, so holding only this face still
// holds a reference to its owner.
uint32_t programs_addRef(vst3::IUnitInfo* self) { return componentAddRef(ownerOf(self)); }
uint32_t programs_release(vst3::IUnitInfo* self) { return componentRelease(ownerOf(self)); }

int32_t programs_getUnitCount(vst3::IUnitInfo*) { return 1; }
tresult programs_getUnitInfo(vst3::IUnitInfo*, int32_t, vst3::UnitInfo*) { return vst3::kNotImplemented; }
// With a count of 0 there is no valid list index, and the list and program queries below return
// without writing to their output arguments.
int32_t programs_getProgramListCount(vst3::IUnitInfo*) { return 0; }
tresult programs_getProgramListInfo(vst3::IUnitInfo*, int32_t, vst3::ProgramListInfo*) {
  return vst3::kNotImplemented;
}
tresult programs_getProgramName(vst3::IUnitInfo*, vst3::ProgramListID, int32_t, char16_t*) {
  return vst3::kNotImplemented;
}
tresult programs_getProgramInfo(vst3::IUnitInfo*, vst3::ProgramListID, int32_t, vst3::CString,
                                char16_t*) {
  return vst3::kNotImplemented;
}
// Answers no rather than "not implemented": no program has pitch names.
tresult programs_hasProgramPitchNames(vst3::IUnitInfo*, vst3::ProgramListID, int32_t) {
  return vst3::kResultFalse;
}
tresult programs_getProgramPitchName(vst3::IUnitInfo*, vst3::ProgramListID, int32_t, int16_t,
                                     char16_t*) {
  return vst3::kResultFalse;
}
// 0 is the ID of the root unit in VST 3.
vst3::UnitID programs_getSelectedUnit(vst3::IUnitInfo*) { return 0; }
tresult programs_selectUnit(vst3::IUnitInfo*, vst3::UnitID) { return vst3::kNotImplemented; }
tresult programs_getUnitByBus(vst3::IUnitInfo*, vst3::MediaType, vst3::BusDirection, int32_t,
                              int32_t, vst3::UnitID*) {
  return vst3::kNotImplemented;
}
tresult programs_setUnitProgramData(vst3::IUnitInfo*, int32_t, int32_t, vst3::IBStream*) {
  return vst3::kNotImplemented;
}

}  // namespace

// The result is a yes or no as 1 or 0, taken from whether the component has a programs object, and
// not a count of its entries.
int32_t hasFactoryProgramList(uintptr_t handle) noexcept {
  return dispatch(handle, "GoFactoryProgramListCount", int32_t{0}, int32_t{0},
                  [&](plugin::componentWrapper& w) { return w.component()->programs() ? 1 : 0; });
}

// The host calls by slot, so the order must match the interface, with the three base methods
// first. programs_addRef and programs_release have the same type, so the compiler would accept
// them swapped.
const vst3::IUnitInfoVtbl programs_vtable = {
    programs_queryInterface,      programs_addRef,
    programs_release,             programs_getUnitCount,
    programs_getUnitInfo,         programs_getProgramListCount,
    programs_getProgramListInfo,  programs_getProgramName,
    programs_getProgramInfo,      programs_hasProgramPitchNames,
    programs_getProgramPitchName, programs_getSelectedUnit,
    programs_selectUnit,          programs_getUnitByBus,
    programs_setUnitProgramData,
};

}  // namespace arvexo::bridge
