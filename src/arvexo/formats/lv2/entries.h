// The plug-in library's one entry, behind the exported lv2_descriptor.
#pragma once

#include <lv2/core/lv2.h>

#include <cstdint>

namespace arvexo::lv2 {

// The descriptor of registered class `index`, or null past the last.
const LV2_Descriptor* Descriptor(uint32_t index) noexcept;

}  // namespace arvexo::lv2
