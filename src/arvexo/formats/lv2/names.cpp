/*
 * Builds the LV2 names by plain string joining, with no shared state, so equal arguments give
 * equal names. PluginURI comes first in the chain: its result is the base to which the UI, preset
 * and project functions append a fragment.
 */
#include "arvexo/formats/lv2/names.h"

namespace arvexo::lv2 {

namespace {
// Spelled out as ASCII ranges, so the locale cannot change a URI.
bool Unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}
}  // namespace

std::string PluginURI(std::string_view textID) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "urn:arvexo:";
  // Unsigned, so bytes from 0x80 up still index kHex within 0 to 15. A space, 0x20, becomes "%20".
  for (unsigned char c : textID) {
    if (Unreserved(c)) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

std::string UIURI(std::string_view pluginURI) { return std::string(pluginURI) + "#ui"; }
// Indexes count from 0 but names from 1: index 0 gives "#preset1".
std::string PresetURI(std::string_view pluginURI, int32_t index) {
  return std::string(pluginURI) + "#preset" + std::to_string(index + 1);
}
std::string ProjectURI(std::string_view pluginURI) { return std::string(pluginURI) + "#project"; }

std::string ParameterSymbol(uint32_t id) { return "param_" + std::to_string(id); }

std::string AudioSymbol(bool input, int32_t bus, int32_t channel) {
  return std::string(input ? "in" : "out") + std::to_string(bus + 1) + "_" +
         std::to_string(channel + 1);
}

std::string PluginBinaryName(std::string_view bundleName) {
  return std::string(bundleName) + ".so";
}
std::string UIBinaryName(std::string_view bundleName) { return std::string(bundleName) + "_ui.so"; }

}  // namespace arvexo::lv2
