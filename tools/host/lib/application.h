// The host context a host gives to initialize: an IHostApplication named "arvexo-host"
// that creates nothing. It lives for the whole process and is not reference counted.
#pragma once

#include "arvexo/formats/vst3/abi.h"

namespace arvexo::host {

[[nodiscard]] vst3::FUnknown* HostApplication();

}  // namespace arvexo::host
