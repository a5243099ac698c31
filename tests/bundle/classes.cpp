// The test bundle as a product: every group of test classes, registered by the start-up
// that arvexo_add_plugin generates for a plug-in (see CMakeLists.txt).
#include "classes.h"

#include "arvexo/product/product.h"

namespace arvexo::testbundle {

const product::Product& Product() {
  // Never destroyed: the class list keeps pointing at the plug-ins after static destruction.
  static const auto& product = *[] {
    std::vector<framework::Plugin*> all;
    AddLifecycleClasses(all);
    AddEditorClasses(all);
    AddStateClasses(all);
    AddProgramClasses(all);
    AddProcessClasses(all);
    // No factory information of its own: the framework's defaults.
    return new product::Product{"arvexo-test", {}, std::move(all)};
  }();
  return product;
}

}  // namespace arvexo::testbundle
