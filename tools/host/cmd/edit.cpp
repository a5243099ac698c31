// arvexo-host edit: opens a plug-in's editor in a top-level X11 window and runs the host's
// run loop until the window is closed or the time is up.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "application.h"
#include "commands.h"
#include "frame.h"
#include "handler.h"
#include "instance.h"
#include "module.h"
#include "runloop.h"
#include "xwindow.h"

namespace arvexo::host {

int EditCommand(const EditOptions& o, std::ostream& out) {
  using V = vst3::IPlugViewVtbl;
  auto module = Module::Load(o.bundle);
  auto chosen = ChooseClass(module->Describe(), o.className);
  if (!chosen) {
    throw std::runtime_error(o.className.empty() ? "the bundle has no plug-in class"
                                                 : "no class named \"" + o.className + "\"");
  }
  // The handler outlives the instance, which holds a reference on it until it goes.
  ComponentHandler handler;
  Instance inst(*module, chosen->cid);
  vst3::IEditController* ec = inst.controller();
  if (!ec) throw std::runtime_error("the class has no edit controller");
  if (auto err = inst.Initialize(HostApplication())) throw std::runtime_error(err.Message());
  if (auto err = inst.SetHandler(handler.handler())) throw std::runtime_error(err.Message());

  auto view = Ref<vst3::IPlugView>::adopt(
      Call(ec, &vst3::IEditControllerVtbl::createView, vst3::ViewType::kEditor));
  if (!view) throw std::runtime_error("\"" + chosen->name + "\" has no editor");
  if (view.Call(&V::isPlatformTypeSupported, vst3::kPlatformTypeX11EmbedWindowID) !=
      vst3::kResultTrue) {
    throw std::runtime_error("the editor does not support X11 embedding");
  }
  vst3::ViewRect r{};
  view.Call(&V::getSize, &r);

  XWindow win(r.right - r.left, r.bottom - r.top, chosen->name);
  RunLoop loop;
  loop.Watch(win.fd(), [&] { win.Pump(); });
  PlugFrame frame(&loop, &win);
  view.Call(&V::setFrame, frame.frame());
  vst3::tresult attached = view.Call(&V::attached, reinterpret_cast<void*>(uintptr_t{win.id()}),
                                     vst3::kPlatformTypeX11EmbedWindowID);
  int rc = 0;
  if (attached != vst3::kResultOk) {
    std::cerr << "arvexo-host: attached() failed with result " << attached << "\n";
    rc = 1;
  } else {
    char id[32];
    std::snprintf(id, sizeof id, "0x%x", win.id());
    out << "editor of \"" << chosen->name << "\" open at " << (r.right - r.left) << "x"
        << (r.bottom - r.top) << " in window " << id << "; ";
    if (o.seconds > 0) {
      out << "running for " << o.seconds << " s\n" << std::flush;
    } else {
      out << "close the window to quit\n" << std::flush;
    }
    auto limit = o.seconds > 0 ? std::chrono::milliseconds(static_cast<int64_t>(o.seconds * 1000))
                               : std::chrono::milliseconds(std::chrono::hours(24 * 365));
    loop.RunUntil([&] { return win.Closed(); }, limit);
    view.Call(&V::removed);
  }
  view.Call(&V::setFrame, nullptr);
  view.reset();

  out << "edits: " << handler.CallsOf("beginEdit").size() << " begin, "
      << handler.CallsOf("performEdit").size() << " perform, " << handler.CallsOf("endEdit").size()
      << " end; resize requests: " << frame.Resizes().size()
      << "; timers registered: " << loop.RegisterTimerCalls() << "\n";
  if (!loop.ActiveTimers().empty()) {
    std::cerr << "arvexo-host: " << loop.ActiveTimers().size()
              << " timers still registered after removed()\n";
    rc = 1;
  }
  return rc;
}

}  // namespace arvexo::host
