/*
 * Sorts a path into a plug-in format from its ending and from whether it is a folder. The ending
 * is tested first, so a missing path with a known ending is still given a format.
 */
#include "format.h"

#include <filesystem>
#include <stdexcept>

namespace arvexo::host {

namespace {

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

PluginFormat FormatOf(const std::string& path) {
  // Trailing slashes would hide the ending: "Synth.lv2/" becomes "Synth.lv2". A lone "/" is kept.
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  std::error_code ec;
  // The error_code overload keeps a missing path from throwing here, so the messages below are
  // used instead.
  const auto status = std::filesystem::status(p, ec);
  const bool folder = std::filesystem::is_directory(status);
  if (endsWith(p, ".lv2")) return PluginFormat::Lv2;
  // A folder ending in .clap is not accepted and falls through to the folder error.
  if (endsWith(p, ".clap") && !folder) return PluginFormat::Clap;
  if (endsWith(p, ".vst3")) return PluginFormat::Vst3;
  if (folder) {
    throw std::runtime_error("cannot load " + path + ": a folder, but not a .vst3 or .lv2 bundle");
  }
  // Anything that exists is tried as a VST 3 shared object, which says what is wrong with it.
  if (std::filesystem::exists(status) || endsWith(p, ".so")) return PluginFormat::Vst3;
  throw std::runtime_error("cannot load " + path +
                           ": no such file, and not named as a .vst3 bundle, a .clap file or a "
                           ".lv2 bundle");
}

const char* PluginFormatName(PluginFormat format) {
  switch (format) {
    case PluginFormat::Vst3:
      return "VST 3";
    case PluginFormat::Clap:
      return "CLAP";
    case PluginFormat::Lv2:
      return "LV2";
  }
  return "?";
}

}  // namespace arvexo::host
