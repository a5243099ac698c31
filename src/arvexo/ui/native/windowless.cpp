// The window layer of a binary that never shows a window (the LV2 plug-in binary, whose
// editor lives in its UI binary): it supports no platform and opens nothing, so the binary
// carries no window-system code and links no X11 client library.
#include "arvexo/ui/native/window.h"

namespace arvexo::native {

bool Supports(std::string_view) { return false; }

Result<std::shared_ptr<Window>> Open(std::string_view, uintptr_t, Options) {
  return ErrUnsupported;
}

}  // namespace arvexo::native
