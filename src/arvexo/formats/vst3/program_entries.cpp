// IUnitInfo through the component's programs face: one root unit with one program list.
#include "arvexo/engine/programs.h"
#include "arvexo/formats/vst3/entries.h"
#include "arvexo/formats/vst3/record.h"
#include "arvexo/formats/vst3/text_fields.h"

namespace arvexo::vst3 {
namespace {

using vst3::tresult;

// The cast works because the table pointer is the first member of the face, so the interface
// pointer is also the address of the face.
ProgramInfoInterface* ProgramsFace(vst3::IUnitInfo* self) {
  return reinterpret_cast<ProgramInfoInterface*>(self);
}
// This face stores its back pointer as FUnknown, not as Component. The cast relies on owner being
// the start of the record, where the component's own table pointer lies.
Component* OwnerOf(vst3::IUnitInfo* self) {
  return reinterpret_cast<Component*>(ProgramsFace(self)->owner);
}

// The owning component answers, so a query through this face can reach the same interfaces as a
// query through any other.
tresult ProgramsQueryInterface(vst3::IUnitInfo* self, const char* iid, void** obj) noexcept {
  return ComponentQueryInterface(OwnerOf(self), iid, obj);
}
uint32_t programs_addRef(vst3::IUnitInfo* self) noexcept { return ComponentAddRef(OwnerOf(self)); }
// The count belongs to the whole record, so this may drop the last reference to the component;
// self must not be used afterwards.
uint32_t programs_release(vst3::IUnitInfo* self) noexcept {
  return ComponentRelease(OwnerOf(self));
}

// The face carries its own copy of the handle, so the calls below reach the instance without going
// through owner. It must match the handle kept in the record.
uintptr_t handleOf(vst3::IUnitInfo* self) { return ProgramsFace(self)->componentID; }

// The root unit is reported even when the component has no programs; ProgramsGetUnitInfo then
// answers kResultFalse for it.
int32_t programs_getUnitCount(vst3::IUnitInfo*) noexcept { return 1; }

tresult ProgramsGetUnitInfo(vst3::IUnitInfo* self, int32_t unitIndex,
                            vst3::UnitInfo* info) noexcept {
  // Arguments are checked before the handle is used, so a wrong index gives kInvalidArgument,
  // while an instance without programs gives kResultFalse.
  if (unitIndex != 0 || !info) return vst3::kInvalidArgument;
  return Dispatch(handleOf(self), "GoFactoryProgramListInfo", vst3::kResultFalse,
                  vst3::kResultFalse, [&](ComponentWrapper& w) {
                    const engine::FactoryPrograms* p = w.GetInstance()->Programs();
                    if (!p) return vst3::kResultFalse;
                    info->id = vst3::kRootUnitId;
                    info->parentUnitId = vst3::kNoParentUnitId;
                    // 128 is the length of a VST 3 String128 in UTF-16 units, the type of this
                    // name field.
                    CopyStringToTChar(info->name, 128, p->list.Name);
                    // This ID ties the root unit to its list: it equals the one reported by
                    // ProgramsGetProgramListInfo and the one ProgramsGetProgramName expects.
                    info->programListId = p->list.ID;
                    return vst3::kResultOk;
                  });
}

// Either 0 or 1, so the only list index accepted below is 0.
int32_t ProgramsGetProgramListCount(vst3::IUnitInfo* self) noexcept {
  return HasFactoryProgramList(handleOf(self));
}

tresult ProgramsGetProgramListInfo(vst3::IUnitInfo* self, int32_t listIndex,
                                   vst3::ProgramListInfo* info) noexcept {
  if (listIndex != 0 || !info) return vst3::kInvalidArgument;
  return Dispatch(handleOf(self), "GoFactoryProgramListInfo", vst3::kResultFalse,
                  vst3::kResultFalse, [&](ComponentWrapper& w) {
                    const engine::FactoryPrograms* p = w.GetInstance()->Programs();
                    // Leaves before the host's record is touched; it is cleared and filled only
                    // when programs exist.
                    if (!p) return vst3::kResultFalse;
                    *info = vst3::ProgramListInfo{};
                    info->id = p->list.ID;
                    CopyStringToTChar(info->name, 128, p->list.Name);
                    // Sets the range of valid indexes for ProgramsGetProgramName: a count of 8
                    // allows 0 to 7.
                    info->programCount = static_cast<int32_t>(p->list.Names.size());
                    return vst3::kResultOk;
                  });
}

tresult ProgramsGetProgramName(vst3::IUnitInfo* self, vst3::ProgramListID listId,
                               int32_t programIndex, char16_t* name) noexcept {
  if (!name) return vst3::kInvalidArgument;
  return Dispatch(handleOf(self), "GoFactoryProgramName", vst3::kResultFalse, vst3::kResultFalse,
                  [&](ComponentWrapper& w) {
                    const engine::FactoryPrograms* p = w.GetInstance()->Programs();
                    // The null test must come first because the other conditions read p. The sign
                    // is tested before the cast to size_t, and with 8 names index 7 passes while 8
                    // is refused.
                    if (!p || listId != p->list.ID || programIndex < 0 ||
                        static_cast<size_t>(programIndex) >= p->list.Names.size()) {
                      return vst3::kResultFalse;
                    }
                    // The host's buffer is taken to hold 128 UTF-16 units, as the VST 3 String128
                    // does; its real size cannot be checked here.
                    CopyStringToTChar(name, 128, p->ProgramName(programIndex));
                    return vst3::kResultOk;
                  });
}

// No program attributes are offered: each request is refused and the output buffer stays
// unwritten.
tresult ProgramsGetProgramInfo(vst3::IUnitInfo*, vst3::ProgramListID, int32_t, vst3::CString,
                               char16_t*) noexcept {
  return vst3::kResultFalse;
}
// No program has pitch names, so this and the name query below refuse for every list and index.
tresult ProgramsHasProgramPitchNames(vst3::IUnitInfo*, vst3::ProgramListID, int32_t) noexcept {
  return vst3::kResultFalse;
}
tresult ProgramsGetProgramPitchName(vst3::IUnitInfo*, vst3::ProgramListID, int32_t, int16_t,
                                    char16_t*) noexcept {
  return vst3::kResultFalse;
}
vst3::UnitID programs_getSelectedUnit(vst3::IUnitInfo*) noexcept { return vst3::kRootUnitId; }
// With a single unit there is no selection to store: choosing the root succeeds without effect and
// any other ID is rejected.
tresult ProgramsSelectUnit(vst3::IUnitInfo*, vst3::UnitID unitId) noexcept {
  return unitId == vst3::kRootUnitId ? vst3::kResultOk : vst3::kInvalidArgument;
}
// No bus is tied to a unit, so the output ID is left unwritten.
tresult ProgramsGetUnitByBus(vst3::IUnitInfo*, vst3::MediaType, vst3::BusDirection, int32_t,
                             int32_t, vst3::UnitID*) noexcept {
  return vst3::kResultFalse;
}
tresult ProgramsSetUnitProgramData(vst3::IUnitInfo*, int32_t, int32_t, vst3::IBStream*) noexcept {
  return vst3::kNotImplemented;
}

}  // namespace

// Takes a bare handle so that code without a face pointer can ask too. The zeros given to Dispatch
// make its fallback answers read as no program list.
int32_t HasFactoryProgramList(uintptr_t handle) noexcept {
  return Dispatch(handle, "GoFactoryProgramListCount", int32_t{0}, int32_t{0},
                  [&](ComponentWrapper& w) { return w.GetInstance()->Programs() ? 1 : 0; });
}

// The entries must stay in the order in which IUnitInfoVtbl declares them, as C++ requires of
// designated initializers.
const vst3::IUnitInfoVtbl programs_vtable = {
    .queryInterface = ProgramsQueryInterface,
    .addRef = programs_addRef,
    .release = programs_release,
    .getUnitCount = programs_getUnitCount,
    .getUnitInfo = ProgramsGetUnitInfo,
    .getProgramListCount = ProgramsGetProgramListCount,
    .getProgramListInfo = ProgramsGetProgramListInfo,
    .getProgramName = ProgramsGetProgramName,
    .getProgramInfo = ProgramsGetProgramInfo,
    .hasProgramPitchNames = ProgramsHasProgramPitchNames,
    .getProgramPitchName = ProgramsGetProgramPitchName,
    .getSelectedUnit = programs_getSelectedUnit,
    .selectUnit = ProgramsSelectUnit,
    .getUnitByBus = ProgramsGetUnitByBus,
    .setUnitProgramData = ProgramsSetUnitProgramData,
};

}  // namespace arvexo::vst3
