// IUnitInfo through the component's programs face: one root unit with one program list.
#include "arvexo/formats/vst3/entries.h"
#include "arvexo/formats/vst3/record.h"
#include "arvexo/engine/programs.h"
#include "arvexo/formats/vst3/text_fields.h"

namespace arvexo::vst3 {
namespace {

using vst3::tresult;

ProgramInfoInterface* programsFace(vst3::IUnitInfo* self) {
  return reinterpret_cast<ProgramInfoInterface*>(self);
}
Component* ownerOf(vst3::IUnitInfo* self) {
  return reinterpret_cast<Component*>(programsFace(self)->owner);
}

tresult programs_queryInterface(vst3::IUnitInfo* self, const char* iid, void** obj) {
  return componentQueryInterface(ownerOf(self), iid, obj);
}
uint32_t programs_addRef(vst3::IUnitInfo* self) { return componentAddRef(ownerOf(self)); }
uint32_t programs_release(vst3::IUnitInfo* self) { return componentRelease(ownerOf(self)); }

uintptr_t handleOf(vst3::IUnitInfo* self) { return programsFace(self)->componentID; }

int32_t programs_getUnitCount(vst3::IUnitInfo*) { return 1; }

tresult programs_getUnitInfo(vst3::IUnitInfo* self, int32_t unitIndex, vst3::UnitInfo* info) {
  if (unitIndex != 0 || !info) return vst3::kInvalidArgument;
  return dispatch(handleOf(self), "GoFactoryProgramListInfo", vst3::kResultFalse, vst3::kResultFalse,
                  [&](componentWrapper& w) {
                    const engine::factoryPrograms* p = w.component()->programs();
                    if (!p) return vst3::kResultFalse;
                    info->id = vst3::kRootUnitId;
                    info->parentUnitId = vst3::kNoParentUnitId;
                    copyStringToTChar(info->name, 128, p->list.Name);
                    info->programListId = p->list.ID;
                    return vst3::kResultOk;
                  });
}

int32_t programs_getProgramListCount(vst3::IUnitInfo* self) {
  return hasFactoryProgramList(handleOf(self));
}

tresult programs_getProgramListInfo(vst3::IUnitInfo* self, int32_t listIndex,
                                    vst3::ProgramListInfo* info) {
  if (listIndex != 0 || !info) return vst3::kInvalidArgument;
  return dispatch(handleOf(self), "GoFactoryProgramListInfo", vst3::kResultFalse, vst3::kResultFalse,
                  [&](componentWrapper& w) {
                    const engine::factoryPrograms* p = w.component()->programs();
                    if (!p) return vst3::kResultFalse;
                    *info = vst3::ProgramListInfo{};
                    info->id = p->list.ID;
                    copyStringToTChar(info->name, 128, p->list.Name);
                    info->programCount = static_cast<int32_t>(p->list.Names.size());
                    return vst3::kResultOk;
                  });
}

tresult programs_getProgramName(vst3::IUnitInfo* self, vst3::ProgramListID listId,
                                int32_t programIndex, char16_t* name) {
  if (!name) return vst3::kInvalidArgument;
  return dispatch(handleOf(self), "GoFactoryProgramName", vst3::kResultFalse, vst3::kResultFalse,
                  [&](componentWrapper& w) {
                    const engine::factoryPrograms* p = w.component()->programs();
                    if (!p || listId != p->list.ID || programIndex < 0 ||
                        static_cast<size_t>(programIndex) >= p->list.Names.size()) {
                      return vst3::kResultFalse;
                    }
                    copyStringToTChar(name, 128, p->programName(programIndex));
                    return vst3::kResultOk;
                  });
}

tresult programs_getProgramInfo(vst3::IUnitInfo*, vst3::ProgramListID, int32_t, vst3::CString,
                                char16_t*) {
  return vst3::kResultFalse;
}
tresult programs_hasProgramPitchNames(vst3::IUnitInfo*, vst3::ProgramListID, int32_t) {
  return vst3::kResultFalse;
}
tresult programs_getProgramPitchName(vst3::IUnitInfo*, vst3::ProgramListID, int32_t, int16_t,
                                     char16_t*) {
  return vst3::kResultFalse;
}
vst3::UnitID programs_getSelectedUnit(vst3::IUnitInfo*) { return vst3::kRootUnitId; }
tresult programs_selectUnit(vst3::IUnitInfo*, vst3::UnitID unitId) {
  return unitId == vst3::kRootUnitId ? vst3::kResultOk : vst3::kInvalidArgument;
}
tresult programs_getUnitByBus(vst3::IUnitInfo*, vst3::MediaType, vst3::BusDirection, int32_t,
                              int32_t, vst3::UnitID*) {
  return vst3::kResultFalse;
}
tresult programs_setUnitProgramData(vst3::IUnitInfo*, int32_t, int32_t, vst3::IBStream*) {
  return vst3::kNotImplemented;
}

}  // namespace

int32_t hasFactoryProgramList(uintptr_t handle) noexcept {
  return dispatch(handle, "GoFactoryProgramListCount", int32_t{0}, int32_t{0},
                  [&](componentWrapper& w) { return w.component()->programs() ? 1 : 0; });
}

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

}  // namespace arvexo::vst3
