// IMidiMapping: offered only when the processor maps MIDI controllers to parameters.
#include "arvexo/formats/vst3/entries.h"
#include "arvexo/formats/vst3/record.h"
#include "arvexo/formats/vst3/tables.h"

namespace arvexo::vst3 {
namespace {

using vst3::tresult;

// The mapper is an optional second interface on the processor object, so it is found with
// dynamic_cast; null means that the processor does not implement it.
framework::MIDIControllerMapper* MapperOf(ComponentWrapper& w) {
  return dynamic_cast<framework::MIDIControllerMapper*>(w.GetInstance()->GetProcessor());
}

// Queries and counting go to the owning record, so this face shares its identity and lifetime with
// the other faces.
tresult MidiQueryInterface(vst3::IMidiMapping* self, const char* iid, void** obj) noexcept {
  return ComponentQueryInterface(FromFace(self), iid, obj);
}
uint32_t midi_addRef(vst3::IMidiMapping* self) noexcept { return ComponentAddRef(FromFace(self)); }
uint32_t midi_release(vst3::IMidiMapping* self) noexcept {
  return ComponentRelease(FromFace(self));
}

// The output pointer is checked before the handle is used, so a null id gives kInvalidArgument
// whatever the state of the instance.
tresult MidiGetMidiControllerAssignment(vst3::IMidiMapping* self, int32_t busIndex, int16_t channel,
                                        vst3::CtrlNumber controller, vst3::ParamID* id) noexcept {
  if (!id) return vst3::kInvalidArgument;
  return Dispatch(handleOf(FromFace(self)), "GoGetMIDIControllerAssignment", vst3::kResultFalse,
                  vst3::kResultFalse, [&](ComponentWrapper& w) {
                    auto res =
                        w.GetInstance()->MIDIControllerAssignment(busIndex, channel, controller);
                    // On an error *id is left as the host passed it; it is written only together
                    // with kResultOk.
                    if (res.err) return vst3::kResultFalse;
                    *id = res.value;
                    return vst3::kResultOk;
                  });
}

}  // namespace

// Answers 1 or 0 as a plain integer; the zeros given to Dispatch make its fallback answers read as
// no mapping.
int32_t HasMIDIControllerMapping(uintptr_t handle) noexcept {
  return Dispatch(handle, "GoHasMIDIControllerMapping", int32_t{0}, int32_t{0},
                  [&](ComponentWrapper& w) { return MapperOf(w) ? 1 : 0; });
}

const vst3::IMidiMappingVtbl midiMappingVtbl = {
    .queryInterface = MidiQueryInterface,
    .addRef = midi_addRef,
    .release = midi_release,
    .getMidiControllerAssignment = MidiGetMidiControllerAssignment,
};

}  // namespace arvexo::vst3
