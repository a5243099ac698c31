// The platform timer facility: a UI-thread timer that does not come from the host. The
// plug-in view uses it only when the host lends no run loop. Linux has none of its own
// (every timer must come from the host's IRunLoop), so Start always fails there.
#pragma once

#include <cstdint>
#include <functional>

#include "arvexo/core/error.h"

namespace arvexo::uitimer {

inline const Error& ErrUnsupported = FixedError("uitimer: unsupported on this platform");

using StopFunc = std::function<void()>;
using TickFunc = std::function<void()>;

// Starts a timer that calls tick every intervalNanos on the UI thread and returns the
// function that stops it. [UI thread] On Linux: ErrUnsupported, and tick is never called.
Result<StopFunc> Start(int64_t intervalNanos, TickFunc tick);

}  // namespace arvexo::uitimer
