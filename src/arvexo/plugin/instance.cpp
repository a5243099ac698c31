/*
 * Turns a 16-byte class ID into a ready component wrapper. The factory class with that ID creates
 * the processor, a component takes ownership of it, and the wrapper takes the component. Optional
 * abilities are found by dynamic_cast on the processor, and their callbacks are connected last
 * because they need the wrapper's address.
 */
#include "arvexo/plugin/instance.h"

#include <cstring>

#include "arvexo/core/fault.h"
#include "arvexo/plugin/classes.h"
#include "arvexo/plugin/programs.h"

namespace arvexo::plugin {

std::unique_ptr<componentWrapper> createComponentWrapper(const char* cid) {
  const auto* classes = loadFactoryClasses();
  if (!classes) return nullptr;
  const factoryClass* found = nullptr;
  for (const auto& c : *classes) {
    if (std::memcmp(c.cid.data(), cid, 16) == 0) {
      found = &c;
      break;
    }
  }
  // An unknown ID and a processor that could not be created both end in a null result.
  if (!found) return nullptr;
  std::unique_ptr<Processor> processor = found->plugin->CreateProcessor();
  if (!processor) return nullptr;
  auto component = newComponent(std::move(processor));
  Processor* p = component->processor();

  if (auto* provider = dynamic_cast<framework::FactoryProgramProvider*>(p)) {
    auto programs = newFactoryPrograms(*provider, p->GetParameters());
    if (programs.err) {
      Log("arvexo: " + programs.err.Message() + "\n");
      return nullptr;
    }
    component->setPrograms(std::move(programs.value));
  }

  auto wrapper = std::make_unique<componentWrapper>(std::move(component));
  componentWrapper* w = wrapper.get();
  if (auto* watcher = dynamic_cast<framework::ProgramListChangeProcessor*>(p)) {
    watchNames(*w->component()->programs(), *watcher,
               [w](int32_t listID) { w->notifyProgramListChanged(listID); });
  }
  // The callback keeps a plain pointer, which stays valid when the unique_ptr is moved to the
  // caller but not after the wrapper is destroyed.
  if (auto* latency = dynamic_cast<framework::LatencyChangeProcessor*>(p)) {
    latency->SetLatencyChangeNotifier([w] { w->notifyLatencyChanged(); });
  }
  return wrapper;
}

}  // namespace arvexo::plugin
