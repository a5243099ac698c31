// Factory programs: selection through the program-change parameter.
#include "arvexo/plugin/programs.h"

#include "arvexo/vst3/errors.h"

namespace arvexo::plugin {

Error factoryPrograms::selectFromController(componentImpl&, double) { return vst3::ErrNotImplemented; }

Result<std::unique_ptr<factoryPrograms>> newFactoryPrograms(framework::FactoryProgramProvider&,
                                                             param::Registry*) {
  // The error wraps ErrNotImplemented, so createComponentWrapper logs it and returns null for a
  // processor that is a FactoryProgramProvider. A processor without that interface never gets here
  // and is created without programs.
  return Errorf("invalid factory program list: %w", vst3::ErrNotImplemented);
}

void watchNames(factoryPrograms&, framework::ProgramListChangeProcessor&, std::function<void(int32_t)>) {}

}  // namespace arvexo::plugin
