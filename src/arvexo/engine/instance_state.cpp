// The component's state operations: the framework state of IComponent and the editor
// state of IEditController. They hold nothing between calls and take no component lock.
#include "arvexo/core/codes.h"
#include "arvexo/core/io.h"
#include "arvexo/engine/instance.h"
#include "arvexo/engine/programs.h"
#include "arvexo/framework/param/registry.h"

namespace arvexo::engine {

// Saves and restores the component through a state::Manager built for each call over the parameter
// registry, and passes editor state straight to the processor. GetState and SetState both go
// through StateManager, so saving and loading use the same custom hooks. A dynamic_cast on
// processor_ decides which optional parts take part.
Result<state::Manager> Instance::StateManager() const {
  auto reg = ParameterRegistry();
  if (reg.err) return reg.err;
  state::Manager m(reg.value);
  if (auto* s = dynamic_cast<framework::StatefulProcessor*>(processor_.get())) {
    // The hooks capture a raw pointer into processor_, so a manager must not outlive the
    // processor; both callers keep theirs local.
    m.SetCustomSaveFunc([s](Writer& w) { return s->SaveCustomState(w); });
    m.SetCustomLoadFunc([s](Reader& r) { return s->LoadCustomState(r); });
  }
  return m;
}

Result<std::vector<uint8_t>> Instance::GetState() {
  Trace("IComponent.getState");
  auto m = StateManager();
  if (m.err) return Errorf("get component state: %w", m.err);
  std::vector<uint8_t> out;
  VectorWriter w(out);
  if (auto err = m.value.Save(w); err) return Errorf("get component state: %w", err);
  return out;
}

Error Instance::SetState(std::span<const uint8_t> data) {
  Trace("IComponent.setState", static_cast<int64_t>(data.size()));
  auto m = StateManager();
  if (m.err) return Errorf("set component state: %w", m.err);
  SpanReader r(data);
  if (auto err = m.value.Load(r); err) return Errorf("set component state: %w", err);
  // Reached only after a successful load. It drops a pending program selection, which would
  // otherwise be applied over the loaded state at the next block.
  if (programs_) programs_->StateLoaded();
  return Error();
}

framework::EditorStateProvider* Instance::EditorStateProvider() const {
  return dynamic_cast<framework::EditorStateProvider*>(processor_.get());
}

Result<std::vector<uint8_t>> Instance::GetEditorState() {
  auto* e = EditorStateProvider();
  if (!e) return arvexo::ErrNotImplemented;
  std::vector<uint8_t> out;
  VectorWriter w(out);
  if (auto err = e->SaveEditorState(w); err) return err;
  return out;
}

Error Instance::SetEditorState(std::span<const uint8_t> data) {
  auto* e = EditorStateProvider();
  if (!e) return arvexo::ErrNotImplemented;
  SpanReader r(data);
  return e->LoadEditorState(r);
}

std::optional<int32_t> Instance::AnnouncedLatency() const {
  // An empty result means the processor does not announce latency changes, which differs from
  // announcing zero samples.
  if (!dynamic_cast<framework::LatencyChangeProcessor*>(processor_.get())) return std::nullopt;
  return processor_->GetLatencySamples();
}

}  // namespace arvexo::engine
