// A plug-in whose author forgot the start-up registration: the class exists, nothing
// registers it. Hosts scanning the bundle must get an empty factory at once.
#include "arvexo/framework/plugin/base_processor.h"
#include "arvexo/framework/plugin/info.h"

namespace arvexo::broken {

class forgottenPlugin final : public framework::Plugin {
 public:
  framework::Info GetInfo() override {
    return {"dev.arvexo.broken.unregistered", "Forgotten", "1.0.0", "Arvexo", "Fx"};
  }
  std::unique_ptr<framework::Processor> CreateProcessor() override { return nullptr; }
};

// Referenced so the class is part of the bundle, as an author's would be.
framework::Plugin& Forgotten() {
  static auto* plugin = new forgottenPlugin();
  return *plugin;
}

}  // namespace arvexo::broken
