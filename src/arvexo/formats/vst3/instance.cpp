/*
 * Looks up a class ID and wraps a new instance of that class, giving null when either step fails.
 */
#include "arvexo/formats/vst3/instance.h"

#include <cstring>

#include "arvexo/core/fault.h"
#include "arvexo/engine/classes.h"
#include "arvexo/engine/component.h"

namespace arvexo::vst3 {

std::unique_ptr<ComponentWrapper> CreateComponentWrapper(const char* cid) {
  const engine::RegisteredClass* found = engine::FindClass(cid);
  if (!found) return nullptr;
  auto component = engine::CreateInstance(*found);
  if (!component) return nullptr;
  // Not registered yet: CreateObject assigns the handle.
  return std::make_unique<ComponentWrapper>(std::move(component));
}

}  // namespace arvexo::vst3
