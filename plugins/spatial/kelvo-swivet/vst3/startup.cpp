// The library's start-up: register the product while the host loads the library.
#include "kelvo.h"

namespace {

struct startup {
  startup() { arvexo::kelvo::Product().MustRegister(); }
} gStartup;

}  // namespace
