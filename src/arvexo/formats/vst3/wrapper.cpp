/*
 * Connects one plug-in instance to the host's component handler and carries its edits and change
 * notices out to the host. The handler pointer is the shared state, guarded by handlerMu_: each
 * notice takes its own counted reference under the shared lock, then calls the host with the lock
 * released. A host that swaps the handler from inside such a call therefore neither deadlocks nor
 * frees the one in use. Wrappers are built from a class id and end in FinalReleaseComponent, which
 * unregisters, terminates and deletes them.
 */
#include "arvexo/formats/vst3/wrapper.h"

#include <mutex>

#include "arvexo/core/codes.h"
#include "arvexo/core/fault.h"
#include "arvexo/engine/classes.h"

namespace arvexo::vst3 {

// The instance must not be null, as it is used at once; CreateComponentWrapper tests it
// beforehand.
ComponentWrapper::ComponentWrapper(std::unique_ptr<Instance> c) : component_(std::move(c)) {
  component_->ConnectHost(this);
}

// After a final release the handler is already null and this finds nothing to release.
ComponentWrapper::~ComponentWrapper() { ReleaseComponentHandler(); }

void ComponentWrapper::SetComponentHandler(vst3::IComponentHandler* handler) {
  // Counted before the swap, so setting the same handler again takes its count from 1 to 2 and
  // back to 1 instead of through 0.
  auto incoming = HostRef<vst3::IComponentHandler>::Retain(handler);
  vst3::IComponentHandler* previous;
  {
    std::unique_lock lock(handlerMu_);
    previous = componentHandler_;
    componentHandler_ = incoming.release();
  }
  // Released outside the lock: the host may call back into the instance.
  HostRef<vst3::IComponentHandler>::Adopt(previous).reset();
}

void ComponentWrapper::ReleaseComponentHandler() {
  vst3::IComponentHandler* taken;
  {
    std::unique_lock lock(handlerMu_);
    // Taking and clearing under one lock means two callers can't release the same reference.
    taken = componentHandler_;
    componentHandler_ = nullptr;
  }
  HostRef<vst3::IComponentHandler>::Adopt(taken).reset();
}

HostRef<vst3::IComponentHandler> ComponentWrapper::RetainComponentHandler() const {
  // The lock covers both the read and the count; without it, a swap in between could release the
  // last reference.
  std::shared_lock lock(handlerMu_);
  return HostRef<vst3::IComponentHandler>::Retain(componentHandler_);
}

namespace {

// Queries the handler for another of its interfaces; a counted pointer or nothing.
template <typename I>
HostRef<I> QueryHandler(vst3::IComponentHandler* h, const vst3::Tuid& iid) {
  if (!h->lpVtbl || !h->lpVtbl->queryInterface) return {};
  void* obj = nullptr;
  vst3::tresult r = h->lpVtbl->queryInterface(h, reinterpret_cast<const char*>(iid.b), &obj);
  if (r != vst3::kResultOk || !obj) return {};
  // A successful query has already counted the pointer, so it is adopted, not retained again.
  return HostRef<I>::Adopt(static_cast<I*>(obj));
}

}  // namespace

void ComponentWrapper::BeginEdit(uint32_t pid) {
  auto h = RetainComponentHandler();
  if (h && h->lpVtbl && h->lpVtbl->beginEdit) h->lpVtbl->beginEdit(h.get(), pid);
}

void ComponentWrapper::PerformEdit(uint32_t pid, double value) {
  auto h = RetainComponentHandler();
  if (h && h->lpVtbl && h->lpVtbl->performEdit) h->lpVtbl->performEdit(h.get(), pid, value);
}

void ComponentWrapper::EndEdit(uint32_t pid) {
  auto h = RetainComponentHandler();
  if (h && h->lpVtbl && h->lpVtbl->endEdit) h->lpVtbl->endEdit(h.get(), pid);
}

// The unit handler is tried first. If it is absent or doesn't answer kResultOk, the host is told
// through restartComponent that parameter titles changed.
void ComponentWrapper::ProgramListChanged(int32_t listID) {
  auto h = RetainComponentHandler();
  if (!h) return;
  if (auto unit = QueryHandler<vst3::IUnitHandler>(h.get(), vst3::IID_IUnitHandler)) {
    vst3::tresult r = vst3::kResultFalse;
    if (unit->lpVtbl && unit->lpVtbl->notifyProgramListChange) {
      r = unit->lpVtbl->notifyProgramListChange(unit.get(), listID, -1);
    }
    if (r == vst3::kResultOk) return;
  }
  if (h->lpVtbl && h->lpVtbl->restartComponent) {
    h->lpVtbl->restartComponent(h.get(), vst3::kParamTitlesChanged);
  }
}

void ComponentWrapper::LatencyChanged() {
  auto h = RetainComponentHandler();
  if (h && h->lpVtbl && h->lpVtbl->restartComponent) {
    h->lpVtbl->restartComponent(h.get(), vst3::kLatencyChanged);
  }
}

Error ComponentWrapper::MarkDirty() {
  auto h = RetainComponentHandler();
  if (!h) return arvexo::ErrNotImplemented;
  // Stays in place when the interface or its slot is absent, so these cases and a host's refusal
  // all end in ErrNotImplemented.
  vst3::tresult r = vst3::kNotImplemented;
  if (auto h2 = QueryHandler<vst3::IComponentHandler2>(h.get(), vst3::IID_IComponentHandler2)) {
    if (h2->lpVtbl && h2->lpVtbl->setDirty) r = h2->lpVtbl->setDirty(h2.get(), 1);
  }
  if (r == vst3::kResultOk) return Error();
  return arvexo::ErrNotImplemented;
}

std::unique_ptr<ComponentWrapper> CreateComponentWrapper(const char* cid) {
  const engine::RegisteredClass* found = engine::FindClass(cid);
  if (!found) return nullptr;
  auto component = engine::CreateInstance(*found);
  if (!component) return nullptr;
  return std::make_unique<ComponentWrapper>(std::move(component));
}

// The handle is unregistered before anything is torn down. The guard is declared after owned and
// so runs first, releasing the handler while the wrapper still exists. A terminate error is just
// logged, and the wrapper is deleted all the same.
void FinalReleaseComponent(uintptr_t handle) noexcept {
  if (handle == 0) return;
  ContainVoid("GoReleaseComponent", [&] {
    ComponentWrapper* w = UnregisterComponent(handle);
    if (!w) return;
    std::unique_ptr<ComponentWrapper> owned(w);
    // The handler is released even when terminate fails or faults.
    struct ReleaseHandler {
      ComponentWrapper* w;
      ~ReleaseHandler() { w->ReleaseComponentHandler(); }
    } guard{w};
    if (auto err = w->GetInstance()->Terminate(); err) {
      Log("arvexo: terminate component on final release: " + err.Message() + "\n");
    }
  });
}

}  // namespace arvexo::vst3
