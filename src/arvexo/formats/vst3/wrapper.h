// The host-side companion of one instance (componentWrapper), the process-wide component
// table that maps handles to wrappers, and the notifications sent to the host's handler.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "arvexo/core/error.h"
#include "arvexo/engine/component.h"
#include "arvexo/engine/host_link.h"
#include "arvexo/engine/view_bridge.h"
#include "arvexo/formats/vst3/hostref.h"
#include "arvexo/formats/vst3/abi/controller.h"

namespace arvexo::vst3 {

using engine::componentImpl;

class componentWrapper final : public engine::HostLink {
 public:
  explicit componentWrapper(std::unique_ptr<componentImpl> c);
  ~componentWrapper() override;

  componentImpl* component() const { return component_.get(); }
  void* handle = nullptr;  // address of the interface-level record
  uintptr_t id = 0;        // the handle in the component table

  // Host notifications. [any thread] the handler is called outside handlerMu.
  void setComponentHandler(vst3::IComponentHandler* handler);
  void releaseComponentHandler();
  HostRef<vst3::IComponentHandler> retainComponentHandler() const;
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
  std::unique_ptr<componentImpl> component_;
  mutable std::shared_mutex handlerMu_;
  vst3::IComponentHandler* componentHandler_ = nullptr;  // one counted reference while set
};

// Component table. Lookups are one atomic load and a bounds test; the two writers
// serialise on a mutex and publish a new array each time.
uintptr_t registerComponent(componentWrapper* w);
componentWrapper* unregisterComponent(uintptr_t handle);

namespace detail {
struct tableArray {
  explicit tableArray(size_t n);
  size_t len;
  std::unique_ptr<std::atomic<componentWrapper*>[]> slots;
};
extern std::atomic<const tableArray*> componentTable;
}  // namespace detail

// [any thread] the lookup every entry makes: one load of the table, a bounds test and one
// load of the slot; no lock, no allocation.
inline componentWrapper* getComponent(uintptr_t handle) noexcept {
  if (handle == 0) return nullptr;
  const detail::tableArray* cur = detail::componentTable.load(std::memory_order_acquire);
  if (!cur || handle >= cur->len) return nullptr;
  return cur->slots[handle].load(std::memory_order_acquire);
}

// The instance behind a handle of the component table, as the editor bridge looks it up.
inline engine::componentImpl* lookupInstance(uintptr_t handle) noexcept {
  componentWrapper* w = getComponent(handle);
  return w ? w->component() : nullptr;
}
inline engine::InstanceRef instanceRef(uintptr_t handle) { return {&lookupInstance, handle}; }

// Final release of an instance: unregister, terminate, drop the host's handler, free.
void finalReleaseComponent(uintptr_t handle) noexcept;

}  // namespace arvexo::vst3
