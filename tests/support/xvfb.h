// A private Xvfb server for the window tests, started once per test binary.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <string>

namespace arvexo::native::testing {

// The screen depth the server runs with (ARVEXO_XVFB_DEPTH, default 24).
int xvfbDepth();

}  // namespace arvexo::native::testing
