/*
 * Implements the context handed to an editor as a thin layer over injected callbacks. Each request
 * tests its callback first, because calling an empty std::function throws, and otherwise returns
 * the callback's result as it is. A missing parameter object is replaced at construction, so
 * editors need no null test before using it.
 */
#include "arvexo/framework/plugin/editor.h"

#include <utility>

#include "arvexo/core/codes.h"

namespace arvexo::framework {

namespace {

// The parameters of a context made without any: every ID is unknown.
class NoParameters final : public EditorParameters {
 public:
  std::optional<double> Normalized(uint32_t) override { return std::nullopt; }
  std::optional<double> Plain(uint32_t) override { return std::nullopt; }
  std::optional<std::string> Text(uint32_t) override { return std::nullopt; }
  // Edits fail with the error the interface sets for an unknown ID, so an editor needs no separate
  // path for a context without parameters.
  Error BeginEdit(uint32_t) override { return arvexo::ErrInvalidArgument; }
  Error PerformEdit(uint32_t, double) override { return arvexo::ErrInvalidArgument; }
  Error EndEdit(uint32_t) override { return arvexo::ErrInvalidArgument; }
};

// Both constructors pass through here: null becomes a new NoParameters, anything else is kept.
std::shared_ptr<EditorParameters> orNoParameters(std::shared_ptr<EditorParameters> params) {
  if (params) return params;
  return std::make_shared<NoParameters>();
}

}  // namespace

EditorContext::EditorContext() : Parameters(orNoParameters(nullptr)) {}

EditorContext::EditorContext(std::shared_ptr<EditorParameters> params, ResizeFunc resize,
                             StartTimerFunc startTimer, MarkDirtyFunc markDirty)
    : Parameters(orNoParameters(std::move(params))),
      resize_(std::move(resize)),
      startTimer_(std::move(startTimer)),
      markDirty_(std::move(markDirty)) {}

Error EditorContext::RequestResize(ui::Size size) const {
  if (!resize_) return arvexo::ErrNotImplemented;
  return resize_(size);
}

Result<EditorContext::StopFunc> EditorContext::StartTimer(int64_t intervalNanos,
                                                          TickFunc tick) const {
  // Without a timer function, tick is dropped and never called.
  if (!startTimer_) return arvexo::ErrNotImplemented;
  return startTimer_(intervalNanos, std::move(tick));
}

Error EditorContext::MarkDirty() const {
  if (!markDirty_) return arvexo::ErrNotImplemented;
  return markDirty_();
}

}  // namespace arvexo::framework
