#include "arvexo/formats/vst3/instance.h"

#include <cstring>

#include "arvexo/core/fault.h"
#include "arvexo/engine/classes.h"
#include "arvexo/engine/component.h"

namespace arvexo::vst3 {

std::unique_ptr<componentWrapper> createComponentWrapper(const char* cid) {
  const engine::factoryClass* found = engine::FindClass(cid);
  if (!found) return nullptr;
  auto component = engine::NewInstance(*found);
  if (!component) return nullptr;
  return std::make_unique<componentWrapper>(std::move(component));
}

}  // namespace arvexo::vst3
