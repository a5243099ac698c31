// The method tables of the instance record's faces.
#pragma once

#include "arvexo/formats/vst3/abi.h"

namespace arvexo::vst3 {

extern const vst3::IComponentVtbl componentVtbl;
extern const vst3::IAudioProcessorVtbl audioProcessorVtbl;
extern const vst3::IProcessContextRequirementsVtbl contextRequirementsVtbl;
extern const vst3::IEditControllerVtbl editControllerVtbl;
extern const vst3::IMidiMappingVtbl midiMappingVtbl;

}  // namespace arvexo::vst3
