// The host-side companion of one instance (ComponentWrapper), the process-wide component
// table that maps handles to wrappers, and the notifications sent to the host's handler.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "arvexo/core/error.h"
#include "arvexo/engine/editor_bridge.h"
#include "arvexo/engine/host_link.h"
#include "arvexo/engine/instance.h"
#include "arvexo/formats/vst3/abi/controller.h"
#include "arvexo/formats/vst3/hostref.h"

namespace arvexo::vst3 {

using engine::Instance;

class ComponentWrapper final : public engine::HostLink {
 public:
  explicit ComponentWrapper(std::unique_ptr<Instance> c);
  ~ComponentWrapper() override;

  Instance* GetInstance() const { return component_.get(); }
  void* handle = nullptr;  // address of the interface-level record
  uintptr_t id = 0;        // the handle in the component table

  // Host notifications. [any thread] the handler is called outside handlerMu.
  void SetComponentHandler(vst3::IComponentHandler* handler);
  void ReleaseComponentHandler();
  HostRef<vst3::IComponentHandler> RetainComponentHandler() const;
  void BeginEdit(uint32_t id) override;
  void PerformEdit(uint32_t id, double valueNormalized) override;
  void EndEdit(uint32_t id) override;
  // Through IUnitHandler, else a restart with kParamTitlesChanged.
  void ProgramListChanged(int32_t listID) override;
  // A restart with kLatencyChanged.
  void LatencyChanged() override;
  // IComponentHandler2::setDirty.
  [[nodiscard]] Error MarkDirty() override;

 private:
  std::unique_ptr<Instance> component_;
  mutable std::shared_mutex handlerMu_;
  vst3::IComponentHandler* componentHandler_ = nullptr;  // one counted reference while set
};

// Component table. Lookups are one atomic load and a bounds test; the two writers
// serialise on a mutex and publish a new array each time.
uintptr_t RegisterComponent(ComponentWrapper* w);
ComponentWrapper* UnregisterComponent(uintptr_t handle);

namespace detail {
struct TableArray {
  explicit TableArray(size_t n);
  size_t len;
  std::unique_ptr<std::atomic<ComponentWrapper*>[]> slots;
};
extern std::atomic<const TableArray*> componentTable;
}  // namespace detail

// [any thread] the lookup every entry makes: one load of the table, a bounds test and one
// load of the slot; no lock, no allocation.
inline ComponentWrapper* GetComponent(uintptr_t handle) noexcept {
  if (handle == 0) return nullptr;
  const detail::TableArray* cur = detail::componentTable.load(std::memory_order_acquire);
  if (!cur || handle >= cur->len) return nullptr;
  return cur->slots[handle].load(std::memory_order_acquire);
}

// The instance behind a handle of the component table, as the editor bridge looks it up.
inline engine::Instance* LookupInstance(uintptr_t handle) noexcept {
  ComponentWrapper* w = GetComponent(handle);
  return w ? w->GetInstance() : nullptr;
}
inline engine::InstanceRef instanceRef(uintptr_t handle) { return {&LookupInstance, handle}; }

// The wrapper around a new instance for the 16 class-ID bytes at cid, with factory
// programs and notifiers attached; null when the class is unknown, has no processor, or
// its factory programs are invalid (logged as "arvexo: %v\n").
std::unique_ptr<ComponentWrapper> CreateComponentWrapper(const char* cid);

// Final release of an instance: unregister, terminate, drop the host's handler, free.
void FinalReleaseComponent(uintptr_t handle) noexcept;

}  // namespace arvexo::vst3
