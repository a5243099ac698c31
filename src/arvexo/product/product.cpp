/*
 * Registers a product's plug-in classes with the engine, setting the factory information
 * beforehand, and offers a start-up variant that logs a failure instead of returning it.
 */
#include "arvexo/product/product.h"

#include "arvexo/core/fault.h"
#include "arvexo/engine/classes.h"

namespace arvexo::product {

Error Product::Register() const {
  // Without classes nothing is set, not even factory information that was given.
  if (Classes.empty()) return Error();
  if (!Factory.Vendor.empty() || !Factory.URL.empty() || !Factory.Email.empty()) {
    engine::SetFactoryInfo(Factory);
  }
  if (auto err = engine::RegisterClasses(Classes); err) return Errorf("%s: %w", Name, err);
  return Error();
}

void Product::MustRegister() const {
  Error err = Contain("GoProductRegister", NewError("product registration panicked"),
                      [this] { return Register(); });
  if (err) Log("arvexo: " + err.Message() + "\n");
  engine::MarkStartupComplete();
}

}  // namespace arvexo::product
