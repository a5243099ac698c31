#include "arvexo/product/product.h"

#include "arvexo/core/fault.h"
#include "arvexo/plugin/classes.h"

namespace arvexo::product {

Error Product::Register() const {
  if (Classes.empty()) return Error();
  if (!Factory.Vendor.empty() || !Factory.URL.empty() || !Factory.Email.empty()) {
    plugin::SetFactoryInfo(Factory);
  }
  if (auto err = plugin::RegisterClasses(Classes); err) return Errorf("%s: %w", Name, err);
  return Error();
}

void Product::MustRegister() const {
  Error err = Contain("GoProductRegister", NewError("product registration panicked"),
                      [this] { return Register(); });
  if (err) Log("arvexo: " + err.Message() + "\n");
  plugin::MarkStartupComplete();
}

}  // namespace arvexo::product
