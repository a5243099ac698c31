/*
 * Starts no timer: each call fails at once with ErrUnsupported.
 */
#include "arvexo/ui/uitimer/uitimer.h"

namespace arvexo::uitimer {

Result<StopFunc> Start(int64_t, TickFunc) { return ErrUnsupported; }

}  // namespace arvexo::uitimer
