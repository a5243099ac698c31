// One CLAP instance: the clap_plugin record the host drives, the engine instance behind it,
// the host's tables taken at init, and what the instance tells the host (HostLink).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "arvexo/core/fault.h"
#include "arvexo/engine/classes.h"
#include "arvexo/engine/host_link.h"
#include "arvexo/engine/instance.h"
#include "arvexo/formats/clap/abi/all.h"
#include "arvexo/formats/clap/param_table.h"

namespace arvexo::clap {

class Gui;

// The activation state machine: created -> (init) inactive <-> (activate/deactivate)
// active <-> (start/stop_processing) processing.
enum class Phase : uint8_t { Created, Inactive, Active, Processing };

// The host's extension tables, asked for once in init; each may be null.
struct HostExtensions {
  const clap_host_log* log = nullptr;
  const clap_host_thread_check* threadCheck = nullptr;
  const clap_host_params* params = nullptr;
  const clap_host_latency* latency = nullptr;
  const clap_host_tail* tail = nullptr;
  const clap_host_state* state = nullptr;
  const clap_host_timer_support* timers = nullptr;
  const clap_host_gui* gui = nullptr;
};

// One edit of the editor on its way to the host as an output event.
struct Edit {
  uint16_t type = 0;  // CLAP_EVENT_PARAM_GESTURE_BEGIN, _END or CLAP_EVENT_PARAM_VALUE
  clap_id id = 0;
  double plain = 0;
};

// Edits from the UI thread (one producer) to whichever thread runs process or flush (one
// consumer; the host never runs the two at once). Fixed room, no allocation, no lock.
class EditQueue {
 public:
  static constexpr uint32_t kRoom = 1024;
  // [UI thread] false when full: the edit is dropped.
  bool Push(const Edit& e) noexcept;
  // [audio thread, or main thread in flush] the oldest edit, when there is one.
  bool Pop(Edit& e) noexcept;
  // [consumer] whether Pop would find an edit.
  bool Pending() const noexcept {
    return tail_.load(std::memory_order_relaxed) != head_.load(std::memory_order_acquire);
  }

 private:
  std::array<Edit, kRoom> ring_{};
  std::atomic<uint32_t> head_{0};  // next to write; written by the producer
  std::atomic<uint32_t> tail_{0};  // next to read; written by the consumer
};

class PluginInstance final : public engine::HostLink {
 public:
  PluginInstance(const clap_host* host, const clap_plugin_descriptor* desc,
                 std::unique_ptr<engine::Instance> instance, const clap_plugin& slots);
  ~PluginInstance() override;
  PluginInstance(const PluginInstance&) = delete;
  PluginInstance& operator=(const PluginInstance&) = delete;

  const clap_plugin* Record() const noexcept { return &record_; }
  // The instance behind a record; null for a record that is not ours.
  static PluginInstance* From(const clap_plugin* plugin) noexcept;
  engine::Instance& GetInstance() const noexcept { return *instance_; }
  const clap_host* Host() const noexcept { return host_; }
  const HostExtensions& HostExt() const noexcept { return ext_; }

  // [main thread] init: the host's tables are asked for here, never in create.
  bool Init();
  bool Activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames);
  void Deactivate();
  // [audio thread]
  bool StartProcessing();
  void StopProcessing();
  void ResetProcessing();
  // Faults reach the slot's containment, which logs them and answers an error.
  clap_process_status Process(const clap_process* process);
  // [active ? audio thread : main thread] params.flush.
  void Flush(const clap_input_events* in, const clap_output_events* out);
  Phase CurrentPhase() const noexcept { return phase_.load(std::memory_order_acquire); }

  // Pushes the queued edits to out, all at time; stops at the first the host refuses.
  void DrainEdits(const clap_output_events* out, uint32_t time) noexcept;

  // Render mode for the next activation (CLAP_RENDER_*).
  void SetRenderMode(clap_plugin_render_mode mode) noexcept { renderMode_ = mode; }
  // Tells the host that parameter values changed (after a state load).
  void RescanParams(clap_param_rescan_flags flags);

  // A message to the host's log, else to standard error.
  void LogToHost(clap_log_severity severity, std::string_view message) const noexcept;
  // Logs a main-thread call the host made from another thread (when it can tell).
  void CheckMainThread(const char* function) const noexcept;

  Gui* GetGui() const noexcept { return gui_.get(); }
  Gui& EnsureGui();
  void DropGui() noexcept;

  // HostLink
  void BeginEdit(uint32_t id) override;
  void PerformEdit(uint32_t id, double valueNormalized) override;
  void EndEdit(uint32_t id) override;
  void ProgramListChanged(int32_t listID) override;
  void LatencyChanged() override;
  [[nodiscard]] Error MarkDirty() override;

 private:
  void QueueEdit(const Edit& e);
  template <typename T>
  const T* HostExtension(const char* id) const noexcept;

  clap_plugin record_;
  const clap_host* host_;
  std::unique_ptr<engine::Instance> instance_;
  HostExtensions ext_;
  std::atomic<Phase> phase_{Phase::Created};
  std::atomic<bool> activating_{false};
  clap_plugin_render_mode renderMode_ = CLAP_RENDER_REALTIME;
  double sampleRate_ = 0;
  // The parameters' mappings, taken at activation for the process call's events.
  ParamTable params_;
  EditQueue edits_;
  std::unique_ptr<Gui> gui_;
};

inline PluginInstance* PluginInstance::From(const clap_plugin* plugin) noexcept {
  if (!plugin || !plugin->plugin_data) return nullptr;
  auto* self = static_cast<PluginInstance*>(plugin->plugin_data);
  return &self->record_ == plugin ? self : nullptr;
}

// Runs body(instance) for a record of ours, waiting for start-up and containing faults:
// a fault (logged under label) or a foreign record gives faultResult.
template <typename R, typename F>
R PluginEntry(const clap_plugin* plugin, const char* label, R faultResult, F&& body) noexcept {
  engine::AwaitStartup();
  return Contain(label, faultResult, [&]() -> R {
    PluginInstance* self = PluginInstance::From(plugin);
    if (!self) return faultResult;
    return body(*self);
  });
}

template <typename F>
void PluginEntryVoid(const clap_plugin* plugin, const char* label, F&& body) noexcept {
  engine::AwaitStartup();
  ContainVoid(label, [&] {
    if (PluginInstance* self = PluginInstance::From(plugin)) body(*self);
  });
}

// The plug-in's table of a new instance (plugin_table.cpp); null when the class gives no
// instance. The record is released by the table's destroy.
const clap_plugin* CreatePlugin(const clap_host* host, const clap_plugin_descriptor* desc,
                                const engine::RegisteredClass& cls);

// The extension tables (extensions.cpp, gui.cpp): each is a static constant.
const void* PluginExtension(const PluginInstance& self, const char* id) noexcept;
extern const clap_plugin_gui kGuiExtension;
extern const clap_plugin_timer_support kTimerExtension;
// [main thread] on_main_thread: the GUI's fallback timers.
void OnMainThread(PluginInstance& self);

}  // namespace arvexo::clap
