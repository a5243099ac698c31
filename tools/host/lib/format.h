// Which plug-in format a path on the command line names, by its shape: a .clap file, a
// .lv2 folder, or a VST 3 bundle (a .vst3 folder, or the shared object inside one).
#pragma once

#include <string>

namespace arvexo::host {

enum class PluginFormat { Vst3, Clap, Lv2 };

// Throws std::runtime_error naming the path when it is none of the three: a folder that is
// neither a .vst3 nor a .lv2 bundle, or a missing path with another extension.
[[nodiscard]] PluginFormat FormatOf(const std::string& path);

[[nodiscard]] const char* PluginFormatName(PluginFormat format);

}  // namespace arvexo::host
