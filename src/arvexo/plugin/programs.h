// Factory programs: one program list, its program-change parameter and the selection
// handed between the UI and audio threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "arvexo/core/error.h"
#include "arvexo/framework/plugin/processor.h"

namespace arvexo::param {
class Parameter;
class Registry;
}

namespace arvexo::plugin {

class componentImpl;

class factoryPrograms {
 public:
  // The host or the editor set the program-change parameter.
  Error selectFromController(componentImpl& c, double value);

  framework::FactoryProgramList list;
  std::shared_ptr<param::Parameter> parameter;
  std::function<void(int32_t)> apply;
  std::function<void()> refresh;
  // Bit 31: processing is on; bits 0-30: pending program index + 1 (0 = nothing pending).
  std::atomic<int32_t> selection{0};
};

// Builds the program list, its program-change parameter and the selection state from a
// provider; "invalid factory program list: %w" and the other creation errors otherwise.
Result<std::unique_ptr<factoryPrograms>> newFactoryPrograms(framework::FactoryProgramProvider& provider,
                                                             param::Registry* registry);

// Connects a provider's name changes to `notify`, which receives the program list ID.
void watchNames(factoryPrograms& programs, framework::ProgramListChangeProcessor& processor,
                std::function<void(int32_t)> notify);

}  // namespace arvexo::plugin
