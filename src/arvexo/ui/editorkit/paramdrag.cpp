#include <algorithm>
#include <cmath>
#include <optional>

#include "arvexo/core/fault.h"
#include "arvexo/ui/editorkit/editorkit.h"

namespace arvexo::editorkit {

EditorParameters& ParamDrag::params() const {
  if (!Params) Panic("editorkit: ParamDrag without Params");
  return *Params;
}

Error ParamDrag::Begin(uint32_t id, double x, double y) {
  if (active_) {
    active_ = false;
    (void)params().EndEdit(id_);  // the old gesture ends whatever the host answers
  }
  std::optional<double> value = params().Normalized(id);
  if (!value) return ErrUnknownParameter;
  id_ = id;
  active_ = true;
  value_ = *value;
  last_ = Horizontal ? x : -y;
  if (Error err = params().BeginEdit(id); err) {
    active_ = false;
    return err;
  }
  return {};
}

void ParamDrag::Set(double v) {
  if (!active_ || std::isnan(v)) return;
  value_ = std::clamp(v, 0.0, 1.0);
  (void)params().PerformEdit(id_, value_);  // a refused edit leaves the gesture open
}

void ParamDrag::End() {
  if (!active_) return;
  active_ = false;
  (void)params().EndEdit(id_);  // the gesture ends whatever the host answers
}

}  // namespace arvexo::editorkit
