// Dispatch entries shared between the interface tables, and the helper every entry runs
// its body through: wait for start-up, look the handle up, contain faults.
#pragma once

#include <cstdint>

#include "arvexo/core/error.h"
#include "arvexo/core/fault.h"
#include "arvexo/engine/view_bridge.h"
#include "arvexo/engine/classes.h"
#include "arvexo/formats/vst3/wrapper.h"
#include "arvexo/formats/vst3/abi.h"

namespace arvexo::vst3 {

// Runs body(wrapper) for a registered handle. A handle not in the table gives notFound,
// a fault gives faultResult (logged under label).
template <typename R, typename F>
R dispatch(uintptr_t handle, const char* label, R notFound, R faultResult, F&& body) noexcept {
  engine::awaitStartup();
  return Contain(label, faultResult, [&]() -> R {
    componentWrapper* w = getComponent(handle);
    if (!w) return notFound;
    return body(*w);
  });
}

// Result pattern A: success kResultOk, any error kResultFalse.
inline vst3::tresult resultOf(const Error& err) { return err ? vst3::kResultFalse : vst3::kResultOk; }
inline vst3::tresult resultOf(engine::ViewResult r) {
  switch (r) {
    case engine::ViewResult::Ok: return vst3::kResultOk;
    case engine::ViewResult::InvalidArgument: return vst3::kInvalidArgument;
    case engine::ViewResult::False: break;
  }
  return vst3::kResultFalse;
}

// State entries (state_entries.cpp).
vst3::tresult component_setState(vst3::IComponent* self, vst3::IBStream* stream);
vst3::tresult component_getState(vst3::IComponent* self, vst3::IBStream* stream);
vst3::tresult controller_setComponentState(vst3::IEditController* self, vst3::IBStream* stream);
vst3::tresult controller_setState(vst3::IEditController* self, vst3::IBStream* stream);
vst3::tresult controller_getState(vst3::IEditController* self, vst3::IBStream* stream);

// Processing entries (audio_entries.cpp) that need the process path.
vst3::tresult audio_setupProcessing(vst3::IAudioProcessor* self, vst3::ProcessSetup* setup);
vst3::tresult audio_setProcessing(vst3::IAudioProcessor* self, vst3::TBool state);
vst3::tresult audio_process(vst3::IAudioProcessor* self, vst3::ProcessData* data);

// View creation (view_entries.cpp).
vst3::IPlugView* controller_createView(vst3::IEditController* self, vst3::FIDString name);

// The IUnitInfo table of the programs face (program_entries.cpp).
extern const vst3::IUnitInfoVtbl programs_vtable;
// Whether the instance offers IUnitInfo / IMidiMapping (program_entries.cpp, midi_entries.cpp).
int32_t hasFactoryProgramList(uintptr_t handle) noexcept;
int32_t hasMIDIControllerMapping(uintptr_t handle) noexcept;

}  // namespace arvexo::vst3
