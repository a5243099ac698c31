// The three functions a Linux VST 3 module exports. Everything else is reached through
// the factory's interface tables.
#include "arvexo/engine/classes.h"
#include "arvexo/formats/vst3/factory.h"

#define ARVEXO_EXPORT extern "C" __attribute__((visibility("default")))

ARVEXO_EXPORT bool ModuleEntry(void* /*sharedLibraryHandle*/) {
  arvexo::engine::AwaitStartup();
  return true;
}

ARVEXO_EXPORT bool ModuleExit() {
  arvexo::engine::AwaitStartup();
  return true;
}

ARVEXO_EXPORT arvexo::vst3::IPluginFactory* GetPluginFactory() {
  return arvexo::vst3::GetPluginFactory();
}
