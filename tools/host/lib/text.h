// Text conversions the host needs for the plug-in's UTF-16 fields.
#pragma once

#include <string>
#include <string_view>

#include "arvexo/formats/vst3/abi.h"

namespace arvexo::host {

std::string fromUTF16(const char16_t* s, size_t capacity);
// Writes text into a field of `capacity` units, always terminated.
void toUTF16(char16_t* dst, size_t capacity, std::string_view text);
std::string fixedText(const char* s, size_t capacity);
std::string hexBytes(const void* p, size_t n);
// The name of a result code ("kResultOk", "kNotImplemented", ...).
const char* ResultName(vst3::tresult r);

}  // namespace arvexo::host
