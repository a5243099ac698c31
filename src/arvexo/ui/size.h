// The size of an editor or a window, in pixels: what the editor contract, the editor kit,
// the window layer and the engine's view bridge all pass around. Format records (a VST 3
// ViewRect, a CLAP width and height) are converted to it at the front-end.
#pragma once

#include <cstdint>

namespace arvexo::ui {

struct Size {
  int32_t Width = 0;
  int32_t Height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

}  // namespace arvexo::ui
