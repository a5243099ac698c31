// The window systems an editor can be embedded in, named as hosts name them.
#pragma once

#include <string_view>

namespace arvexo::framework {

// The kind of parent window an editor is attached to.
using EditorPlatform = std::string_view;
// An X11 window ID; the only platform on Linux.
inline constexpr EditorPlatform kPlatformX11 = "X11EmbedWindowID";

}  // namespace arvexo::framework
