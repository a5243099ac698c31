// Dispatch entries shared between the interface tables, and the helper every entry runs
// its body through: wait for start-up, look the handle up, contain faults.
#pragma once

#include <cstdint>

#include "arvexo/core/error.h"
#include "arvexo/core/fault.h"
#include "arvexo/engine/classes.h"
#include "arvexo/engine/editor_bridge.h"
#include "arvexo/formats/vst3/abi.h"
#include "arvexo/formats/vst3/wrapper.h"

namespace arvexo::vst3 {

// Runs body(wrapper) for a registered handle. A handle not in the table gives notFound,
// a fault gives faultResult, logged as "arvexo: panic in <label>: ...". The labels
// ("GoAudioProcess", "GoEditControllerGetParameterCount", ...) are the stable names users
// search their logs for: they never change, whatever the code behind them is called.
template <typename R, typename F>
R Dispatch(uintptr_t handle, const char* label, R notFound, R faultResult, F&& body) noexcept {
  engine::AwaitStartup();
  return Contain(label, faultResult, [&]() -> R {
    ComponentWrapper* w = GetComponent(handle);
    if (!w) return notFound;
    return body(*w);
  });
}

// An operation's result as the host reads it: success kResultOk, any error kResultFalse.
inline vst3::tresult ResultOf(const Error& err) {
  return err ? vst3::kResultFalse : vst3::kResultOk;
}
inline vst3::tresult ResultOf(engine::ViewResult r) {
  switch (r) {
    case engine::ViewResult::Ok:
      return vst3::kResultOk;
    case engine::ViewResult::InvalidArgument:
      return vst3::kInvalidArgument;
    case engine::ViewResult::False:
      break;
  }
  return vst3::kResultFalse;
}

// State entries (state_entries.cpp).
vst3::tresult ComponentSetState(vst3::IComponent* self, vst3::IBStream* stream) noexcept;
vst3::tresult ComponentGetState(vst3::IComponent* self, vst3::IBStream* stream) noexcept;
vst3::tresult ControllerSetComponentState(vst3::IEditController* self,
                                          vst3::IBStream* stream) noexcept;
vst3::tresult ControllerSetState(vst3::IEditController* self, vst3::IBStream* stream) noexcept;
vst3::tresult ControllerGetState(vst3::IEditController* self, vst3::IBStream* stream) noexcept;

// Processing entries (process_entries.cpp).
vst3::tresult AudioSetupProcessing(vst3::IAudioProcessor* self, vst3::ProcessSetup* setup) noexcept;
vst3::tresult AudioSetProcessing(vst3::IAudioProcessor* self, vst3::TBool state) noexcept;
vst3::tresult AudioProcess(vst3::IAudioProcessor* self, vst3::ProcessData* data) noexcept;

// View creation (view_entries.cpp).
vst3::IPlugView* ControllerCreateView(vst3::IEditController* self, vst3::FIDString name) noexcept;

// The IUnitInfo table of the programs face (program_entries.cpp).
extern const vst3::IUnitInfoVtbl programs_vtable;
// Whether the instance offers IUnitInfo / IMidiMapping (program_entries.cpp, midi_entries.cpp).
int32_t HasFactoryProgramList(uintptr_t handle) noexcept;
int32_t HasMIDIControllerMapping(uintptr_t handle) noexcept;

}  // namespace arvexo::vst3
