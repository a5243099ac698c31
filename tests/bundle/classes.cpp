// The test bundle's start-up: register every test class, then open the entry points.
#include "arvexo/engine/classes.h"

#include "arvexo/core/fault.h"
#include "classes.h"

namespace arvexo::testbundle {
namespace {

struct startup {
  startup() {
    std::vector<framework::Plugin*> all;
    AddLifecycleClasses(all);
    AddEditorClasses(all);
    AddStateClasses(all);
    AddProgramClasses(all);
    AddProcessClasses(all);
    if (auto err = engine::RegisterClasses(all); err) Log("arvexo: " + err.Message() + "\n");
    engine::MarkStartupComplete();
  }
} gStartup;

}  // namespace
}  // namespace arvexo::testbundle
