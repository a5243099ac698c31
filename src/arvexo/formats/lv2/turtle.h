// The bundle's Turtle files, written from the registered classes: each class is
// instantiated once to read its buses, parameters, programs and editor.
#pragma once

#include <string>

#include "arvexo/core/error.h"

namespace arvexo::lv2 {

struct BundleFiles {
  std::string manifest;  // manifest.ttl
  std::string plugins;   // NAME.ttl
  std::string presets;   // presets.ttl (prefixes only when no class has programs)
};

// [not audio thread] allocates; creates and drops one instance per class.
Result<BundleFiles> DescribeBundle(const std::string& bundleName, bool withUI);

// Standard base64 with padding, as xsd:base64Binary literals hold it.
std::string Base64(const uint8_t* data, size_t size);

}  // namespace arvexo::lv2
