// The bundle's description, as the plug-in library itself writes it. The TTL generator
// loads the built library, asks lv2_descriptor(0)->extension_data(kDescriptionURI) for this
// table and writes the files it returns, so the TTL always says what the binary does.
// Shared by the plug-in library and the generator; hosts never see it.
#pragma once

#include <cstdint>

namespace arvexo::lv2 {

inline constexpr uint32_t kDescriptionVersion = 1;

struct Description {
  uint32_t version;  // kDescriptionVersion
  // The Turtle text of one file of bundle NAME.lv2: "manifest.ttl", "NAME.ttl" (the
  // plug-ins and their UIs) or "presets.ttl". withUI says whether NAME_ui.so is in the
  // bundle. A string to give back to release(); null on failure (the reason is logged).
  char* (*turtle)(const char* file, const char* bundleName, int withUI);
  void (*release)(char* text);
};

}  // namespace arvexo::lv2
