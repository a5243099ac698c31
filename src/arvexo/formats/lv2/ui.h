// The LV2 UI: the plug-in's editor in the host's parent window (ui:X11UI). The UI runs in
// its own shared object, so it keeps an instance of the plug-in of its own as the editor's
// parameter model: host port events set its parameters, the editor's edits go to the host
// through the write function (with ui:touch around gestures). [UI thread] everything.
#pragma once

#include <lv2/ui/ui.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "arvexo/engine/editor_bridge.h"
#include "arvexo/engine/host_link.h"
#include "arvexo/engine/instance.h"
#include "arvexo/formats/lv2/ports.h"

namespace arvexo::lv2 {

class PluginUI final : public engine::HostLink, public engine::EditorHost {
 public:
  PluginUI(std::unique_ptr<engine::Instance> instance, PortLayout layout,
           LV2UI_Write_Function write, LV2UI_Controller controller);
  ~PluginUI() override;
  PluginUI(const PluginUI&) = delete;
  PluginUI& operator=(const PluginUI&) = delete;

  // Reads the features, creates the editor and attaches it to ui:parent; the widget is the
  // editor's child window. An error names what is missing or failed.
  [[nodiscard]] Error Open(const LV2_Feature* const* features, LV2UI_Widget* widget);
  void PortEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer);
  // ui:idleInterface: runs the editor's timers that are due. 0 while the UI lives.
  int Idle();
  // The host resized the parent: ui:resize as the UI's extension data.
  int HostResized(int width, int height);

  // HostLink
  void BeginEdit(uint32_t id) override;
  void PerformEdit(uint32_t id, double valueNormalized) override;
  void EndEdit(uint32_t id) override;
  void ProgramListChanged(int32_t) override {}
  void LatencyChanged() override {}
  [[nodiscard]] Error MarkDirty() override;

  // EditorHost
  [[nodiscard]] Error RequestResize(const engine::EditorRect& rect) override;
  std::function<void()> StartTimer(uintptr_t callback, uint64_t milliseconds) override;

 private:
  struct Timer {
    uintptr_t callback = 0;
    std::chrono::milliseconds interval{0};
    std::chrono::steady_clock::time_point due{};
    bool live = true;
  };
  const PortInfo* ParameterPort(uint32_t id, uint32_t* index) const;
  void Touch(uint32_t id, bool grabbed);

  std::unique_ptr<engine::Instance> instance_;
  PortLayout layout_;
  LV2UI_Write_Function write_;
  LV2UI_Controller controller_;
  const LV2UI_Touch* touch_ = nullptr;
  const LV2UI_Resize* resize_ = nullptr;
  uintptr_t view_ = 0;  // the editor bridge in the handle table
  std::vector<std::shared_ptr<Timer>> timers_;
};

// The UI entry's descriptor.
const LV2UI_Descriptor* UIDescriptor(uint32_t index) noexcept;

}  // namespace arvexo::lv2
