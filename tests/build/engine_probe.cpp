// Compiled by the firewall test with the engine's flags, where it must not compile, and
// with the VST 3 front-end's, where it must.
#include "arvexo/engine/instance.h"
#include "arvexo/formats/vst3/abi/audio.h"

int main() { return sizeof(arvexo::vst3::ProcessData) > 0 ? 0 : 1; }
