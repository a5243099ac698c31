// The gui extension's state for one instance: the engine's editor view embedded in the
// host's X11 window, and the timers that run it through the host's timer-support (or,
// for a host without it, through main-thread callbacks the plug-in asks for).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "arvexo/engine/editor_bridge.h"
#include "arvexo/formats/clap/abi/all.h"

namespace arvexo::clap {

class PluginInstance;

// [main thread] every method, except where a line says otherwise.
class Gui final : public engine::EditorHost {
 public:
  explicit Gui(PluginInstance& owner);
  ~Gui() override;
  Gui(const Gui&) = delete;
  Gui& operator=(const Gui&) = delete;

  bool Create();
  void Destroy();
  bool IsCreated() const { return view_ != 0; }
  bool SetScale(double scale);
  bool GetSize(uint32_t* width, uint32_t* height);
  bool CanResize();
  bool AdjustSize(uint32_t* width, uint32_t* height);
  bool SetSize(uint32_t width, uint32_t height);
  bool SetParent(clap_xwnd window);
  bool Show();
  bool Hide();

  // A host timer fired; false when it is not one of ours.
  bool OnTimer(clap_id id);
  // on_main_thread: runs the fallback timers that are due.
  void OnMainThread();

  // engine::EditorHost
  [[nodiscard]] Error RequestResize(const engine::EditorRect& rect) override;
  std::function<void()> StartTimer(uintptr_t callback, uint64_t milliseconds) override;

 private:
  struct Timer {
    uint64_t serial = 0;
    uintptr_t callback = 0;
    clap_id hostID = CLAP_INVALID_ID;  // CLAP_INVALID_ID: a fallback timer
    uint64_t periodMs = 0;
    int64_t dueMs = 0;
  };
  std::shared_ptr<engine::EditorBridge> Bridge() const;
  void StopTimer(uint64_t serial);
  void StartPump();
  void StopPump();

  PluginInstance& owner_;
  uintptr_t view_ = 0;
  bool scalable_ = false;
  clap_xwnd parent_ = 0;
  bool visible_ = false;
  uint64_t nextSerial_ = 1;
  std::vector<Timer> timers_;
  // The fallback: a thread asking the host for main-thread callbacks while fallback
  // timers run (request_callback is callable from any thread).
  std::thread pump_;
  std::mutex pumpMu_;
  std::condition_variable pumpCv_;
  bool pumpStop_ = false;
};

}  // namespace arvexo::clap
