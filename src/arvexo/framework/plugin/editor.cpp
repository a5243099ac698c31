#include "arvexo/framework/plugin/editor.h"

#include "arvexo/core/codes.h"

namespace arvexo::framework {

std::pair<double, bool> EditorParameters::Normalized(uint32_t id) const {
  if (!backend_) return {0, false};
  return backend_->Normalized(id);
}

Error EditorParameters::BeginEdit(uint32_t id) const {
  if (!backend_) return arvexo::ErrInvalidArgument;
  return backend_->BeginEdit(id);
}

Error EditorParameters::PerformEdit(uint32_t id, double normalized) const {
  if (!backend_) return arvexo::ErrInvalidArgument;
  return backend_->PerformEdit(id, normalized);
}

Error EditorParameters::EndEdit(uint32_t id) const {
  if (!backend_) return arvexo::ErrInvalidArgument;
  return backend_->EndEdit(id);
}

Error EditorContext::RequestResize(EditorSize size) const {
  if (!resize_) return arvexo::ErrNotImplemented;
  return resize_(size);
}

Result<EditorContext::StopFunc> EditorContext::StartTimer(int64_t intervalNanos,
                                                          TickFunc tick) const {
  if (!startTimer_) return arvexo::ErrNotImplemented;
  return startTimer_(intervalNanos, std::move(tick));
}

Error EditorContext::MarkDirty() const {
  if (!markDirty_) return arvexo::ErrNotImplemented;
  return markDirty_();
}

}  // namespace arvexo::framework
