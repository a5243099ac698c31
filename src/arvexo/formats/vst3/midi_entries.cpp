// IMidiMapping: offered only when the processor maps MIDI controllers to parameters.
#include "arvexo/formats/vst3/entries.h"
#include "arvexo/formats/vst3/record.h"
#include "arvexo/formats/vst3/tables.h"

namespace arvexo::vst3 {
namespace {

using vst3::tresult;

framework::MIDIControllerMapper* mapperOf(componentWrapper& w) {
  return dynamic_cast<framework::MIDIControllerMapper*>(w.component()->processor());
}

tresult midi_queryInterface(vst3::IMidiMapping* self, const char* iid, void** obj) {
  return componentQueryInterface(fromFace(self), iid, obj);
}
uint32_t midi_addRef(vst3::IMidiMapping* self) { return componentAddRef(fromFace(self)); }
uint32_t midi_release(vst3::IMidiMapping* self) { return componentRelease(fromFace(self)); }

tresult midi_getMidiControllerAssignment(vst3::IMidiMapping* self, int32_t busIndex,
                                         int16_t channel, vst3::CtrlNumber controller,
                                         vst3::ParamID* id) {
  if (!id) return vst3::kInvalidArgument;
  return dispatch(handleOf(fromFace(self)), "GoGetMIDIControllerAssignment", vst3::kResultFalse,
                  vst3::kResultFalse, [&](componentWrapper& w) {
                    auto res = w.component()->MIDIControllerAssignment(busIndex, channel, controller);
                    if (res.err) return vst3::kResultFalse;
                    *id = res.value;
                    return vst3::kResultOk;
                  });
}

}  // namespace

int32_t hasMIDIControllerMapping(uintptr_t handle) noexcept {
  return dispatch(handle, "GoHasMIDIControllerMapping", int32_t{0}, int32_t{0},
                  [&](componentWrapper& w) { return mapperOf(w) ? 1 : 0; });
}

const vst3::IMidiMappingVtbl midiMappingVtbl = {
    midi_queryInterface,
    midi_addRef,
    midi_release,
    midi_getMidiControllerAssignment,
};

}  // namespace arvexo::vst3
