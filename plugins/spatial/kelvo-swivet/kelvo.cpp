#include "kelvo.h"

#include "processor.h"

namespace arvexo::kelvo {

framework::Info SwivetPlugin::GetInfo() {
  return {kPluginID,  "Kelvo Swivet", "1.0.0",
          "Quillfen", "Fx|Spatial",   "http://opensource.org/licenses/isc"};
}

std::unique_ptr<framework::Processor> SwivetPlugin::CreateProcessor() {
  auto p = newProcessor();
  p->SetEdited(true);
  return p;
}

const product::Product& Product() {
  // Never destroyed: the class list keeps pointing at the plug-in after static destruction.
  static auto* plugin = new SwivetPlugin();
  static const auto& product =
      *new product::Product{"Kelvo-Swivet", {"Quillfen", kVendorURL, ""}, {plugin}};
  return product;
}

}  // namespace arvexo::kelvo
