// A product: its name, the factory information it reports and its plug-in classes,
// registered when the library is loaded.
#pragma once

#include <string>
#include <vector>

#include "arvexo/core/error.h"
#include "arvexo/framework/plugin/info.h"

namespace arvexo::product {

struct Product {
  std::string Name;
  framework::FactoryInfo Factory;
  std::vector<framework::Plugin*> Classes;

  // Sets the factory information (when any field is given) and registers the classes;
  // an error comes back as "<Name>: <error>".
  Error Register() const;
  // Register, with a failure fatal to start-up: it is logged as "arvexo: %v\n" and the
  // factory stays without classes, so the host sees an empty module instead of crashing.
  // Either way the library's entry points are opened afterwards.
  void MustRegister() const;
};

}  // namespace arvexo::product
