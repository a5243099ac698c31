// The Kelvo-Swivet product: its plug-in class and its registration record.
#pragma once

#include "arvexo/framework/plugin/info.h"
#include "arvexo/product/product.h"

namespace arvexo::kelvo {

// Stable: hosts store the class ID derived from it.
inline constexpr const char* kPluginID = "example.quillfen.kelvo-swivet";
inline constexpr const char* kVendorURL = "https://quillfen.example";

class SwivetPlugin final : public framework::Plugin {
 public:
  framework::Info GetInfo() override;
  // A new processor with `edited` set, so every instance a host creates produces audio.
  std::unique_ptr<framework::Processor> CreateProcessor() override;
};

const product::Product& Product();

}  // namespace arvexo::kelvo
