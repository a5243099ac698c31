// Building the framework side of a new instance for a class ID.
#pragma once

#include <memory>

#include "arvexo/formats/vst3/wrapper.h"

namespace arvexo::vst3 {

// The wrapper around a new component for the 16 class-ID bytes at cid, with factory
// programs and notifiers attached; null when the class is unknown, has no processor, or
// its factory programs are invalid (logged as "arvexo: %v\n").
std::unique_ptr<ComponentWrapper> CreateComponentWrapper(const char* cid);

}  // namespace arvexo::vst3
