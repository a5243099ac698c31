// Per-component processing state: the current process context and the buffers the
// process call reuses. Sized at set-up; the process call allocates nothing.
#pragma once

namespace arvexo::plugin {

struct processState {};

}  // namespace arvexo::plugin
