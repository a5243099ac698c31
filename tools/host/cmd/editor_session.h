// A class's editor open in a top-level window of the host, as edit and screenshot use it:
// the instance with its component handler, the view attached to the window through the
// host's frame and run loop. Each step that fails throws std::runtime_error with the reason
// a user reads; Close (and the destructor) take the view away again.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "frame.h"
#include "handler.h"
#include "instance.h"
#include "module.h"
#include "ref.h"
#include "runloop.h"
#include "xwindow.h"

namespace arvexo::host {

class EditorSession {
 public:
  // Loads the bundle, makes an instance of the class (by name; empty: the first one),
  // creates its editor, checks X11 embedding and applies the scale factor (0: none), then
  // opens a window at the editor's size with the view's frame set. Attach comes next.
  EditorSession(const std::string& bundle, const std::string& className, double scale = 0);
  ~EditorSession() { Close(); }
  EditorSession(const EditorSession&) = delete;
  EditorSession& operator=(const EditorSession&) = delete;

  // attached() on the window; its result.
  [[nodiscard]] vst3::tresult Attach();
  // removed() when attached, the frame cleared, the view released. Idempotent.
  void Close();

  const std::string& Name() const { return name_; }
  // The editor's size as the view reports it now.
  [[nodiscard]] vst3::ViewRect Size();

  ComponentHandler& Handler() { return handler_; }
  Instance& Plugin() { return *instance_; }
  XWindow& Window() { return *window_; }
  RunLoop& Loop() { return loop_; }
  PlugFrame& Frame() { return *frame_; }

 private:
  std::unique_ptr<Module> module_;
  std::string name_;
  // The handler outlives the instance, which holds a reference on it until it goes.
  ComponentHandler handler_;
  std::optional<Instance> instance_;
  Ref<vst3::IPlugView> view_;
  std::optional<XWindow> window_;
  RunLoop loop_;
  std::optional<PlugFrame> frame_;
  bool attached_ = false;
};

}  // namespace arvexo::host
