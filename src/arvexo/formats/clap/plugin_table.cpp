// The clap_plugin table: each entry finds its instance, contains faults and converts
// arguments and results; the work is the instance's.
#include <memory>

#include "arvexo/formats/clap/plugin.h"

namespace arvexo::clap {

namespace {

// False has three sources the host can't tell apart: a record that is not ours, a contained fault,
// or Init itself failing.
bool PluginInit(const clap_plugin* plugin) noexcept {
  return PluginEntry(plugin, "ClapPluginInit", false,
                     [](PluginInstance& self) { return self.Init(); });
}

// A foreign or null record is left alone, neither torn down nor freed.
void PluginDestroy(const clap_plugin* plugin) noexcept {
  engine::AwaitStartup();
  ContainVoid("ClapPluginDestroy", [&] {
    PluginInstance* self = PluginInstance::From(plugin);
    if (!self) return;
    // Takes back the ownership CreatePlugin released. The instance is deleted when this scope
    // ends, so the steps below can still use self, and the record inside it is gone afterwards.
    std::unique_ptr<PluginInstance> owned(self);
    self->CheckMainThread("destroy");
    // A host that destroys an active instance gets it switched off first.
    const Phase phase = self->CurrentPhase();
    if (phase == Phase::Processing || phase == Phase::Active) {
      self->LogToHost(CLAP_LOG_HOST_MISBEHAVING, "destroy while active");
      // Walks the phases backwards: Processing needs both calls, stop and then deactivate, while
      // Active needs only the second.
      if (phase == Phase::Processing) self->StopProcessing();
      self->Deactivate();
    }
    // The GUI goes while the engine instance is still there and not yet terminated.
    self->DropGui();
    // Destroy has no result to return, so a failed terminate is only logged and the instance is
    // freed all the same.
    if (auto err = self->GetInstance().Terminate(); err) {
      Log("arvexo: terminate on destroy: " + err.Message() + "\n");
    }
  });
}

bool PluginActivate(const clap_plugin* plugin, double sampleRate, uint32_t minFrames,
                    uint32_t maxFrames) noexcept {
  // Capturing by reference is fine here: the body runs before PluginEntry returns.
  return PluginEntry(plugin, "ClapPluginActivate", false, [&](PluginInstance& self) {
    return self.Activate(sampleRate, minFrames, maxFrames);
  });
}

void PluginDeactivate(const clap_plugin* plugin) noexcept {
  PluginEntryVoid(plugin, "ClapPluginDeactivate", [](PluginInstance& self) { self.Deactivate(); });
}

bool PluginStartProcessing(const clap_plugin* plugin) noexcept {
  return PluginEntry(plugin, "ClapPluginStartProcessing", false,
                     [](PluginInstance& self) { return self.StartProcessing(); });
}

void PluginStopProcessing(const clap_plugin* plugin) noexcept {
  PluginEntryVoid(plugin, "ClapPluginStopProcessing",
                  [](PluginInstance& self) { self.StopProcessing(); });
}

void PluginReset(const clap_plugin* plugin) noexcept {
  PluginEntryVoid(plugin, "ClapPluginReset", [](PluginInstance& self) { self.ResetProcessing(); });
}

clap_process_status PluginProcess(const clap_plugin* plugin, const clap_process* process) noexcept {
  // A fault inside processing answers an error: the host discards the block.
  return PluginEntry(plugin, "ClapPluginProcess", CLAP_PROCESS_ERROR,
                     [&](PluginInstance& self) { return self.Process(process); });
}

const void* PluginGetExtension(const clap_plugin* plugin, const char* id) noexcept {
  // A null id is answered before the wait for start-up and the record lookup.
  if (!id) return nullptr;
  // The cast makes R const void*; a bare nullptr would deduce std::nullptr_t, which the body's
  // result can't convert to.
  return PluginEntry(plugin, "ClapPluginGetExtension", static_cast<const void*>(nullptr),
                     [&](PluginInstance& self) { return PluginExtension(self, id); });
}

void PluginOnMainThread(const clap_plugin* plugin) noexcept {
  PluginEntryVoid(plugin, "ClapPluginOnMainThread",
                  [](PluginInstance& self) { OnMainThread(self); });
}

// The slots every instance's record starts from; desc and plugin_data are the instance's.
constexpr clap_plugin kPluginTemplate = {
    nullptr,
    nullptr,
    PluginInit,
    PluginDestroy,
    PluginActivate,
    PluginDeactivate,
    PluginStartProcessing,
    PluginStopProcessing,
    PluginReset,
    PluginProcess,
    PluginGetExtension,
    PluginOnMainThread,
};

}  // namespace

const clap_plugin* CreatePlugin(const clap_host* host, const clap_plugin_descriptor* desc,
                                const engine::RegisteredClass& cls) {
  auto instance = engine::CreateInstance(cls);
  if (!instance) return nullptr;
  auto self = std::make_unique<PluginInstance>(host, desc, std::move(instance), kPluginTemplate);
  // Read before release, which leaves self null. The record is a member of the instance, so this
  // pointer stays valid just as long as the instance does.
  const clap_plugin* record = self->Record();
  self.release();  // owned by the host until destroy
  return record;
}

}  // namespace arvexo::clap
