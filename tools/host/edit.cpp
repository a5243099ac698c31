// arvexo-host edit: opens a plug-in's editor in a top-level X11 window and runs the host's
// run loop until the window is closed or the time is up.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "commands.h"
#include "frame.h"
#include "handler.h"
#include "instance.h"
#include "module.h"
#include "runloop.h"
#include "xwindow.h"

namespace arvexo::host {

// Throws when no class matches or the class has no controller. Returns 1 when there is no editor,
// X11 embedding is unsupported, attaching fails or timers are left over, and 0 otherwise.
int EditCommand(const EditOptions& o, std::ostream& out) {
  auto module = Module::Load(o.bundle);
  // Kept in a local because chosen points into this list and is used until the window has been
  // opened and reported.
  auto classes = module->Describe().classes;
  const ClassEntry* chosen = nullptr;
  for (const auto& c : classes) {
    // With no name given, the first class of the audio category wins. A given name is compared
    // exactly and its category is not looked at.
    if (o.className.empty() ? c.category == "Audio Module Class" : c.name == o.className) {
      chosen = &c;
      break;
    }
  }
  if (!chosen) throw std::runtime_error(o.className.empty() ? "the bundle has no plug-in class"
                                                            : "no class named \"" + o.className + "\"");

  Instance inst(*module, chosen->cid);
  vst3::IComponent* comp = inst.component();
  vst3::IEditController* ec = inst.controller();
  if (!ec) throw std::runtime_error("the class has no edit controller");
  ComponentHandler handler;
  comp->lpVtbl->initialize(comp, nullptr);
  ec->lpVtbl->setComponentHandler(ec, handler.handler());

  auto view = Ref<vst3::IPlugView>::adopt(ec->lpVtbl->createView(ec, vst3::ViewType::kEditor));
  if (!view) {
    out << "\"" << chosen->name << "\" has no editor\n";
    return 1;
  }
  if (view->lpVtbl->isPlatformTypeSupported(view.get(), vst3::kPlatformTypeX11EmbedWindowID) !=
      vst3::kResultTrue) {
    out << "the editor does not support X11 embedding\n";
    return 1;
  }
  vst3::ViewRect r{};
  view->lpVtbl->getSize(view.get(), &r);

  XWindow win(r.right - r.left, r.bottom - r.top, chosen->name);
  RunLoop loop;
  // The loop watches the X connection's descriptor, so window events, including the close that
  // ends RunUntil, are handled while it runs.
  loop.Watch(win.fd(), [&] { win.Pump(); });
  PlugFrame frame(&loop, &win);
  // Set before attached() so that the view can already ask for a resize or the run loop while it
  // attaches.
  view->lpVtbl->setFrame(view.get(), frame.frame());
  vst3::tresult attached = view->lpVtbl->attached(view.get(), reinterpret_cast<void*>(uintptr_t{win.id()}),
                                                  vst3::kPlatformTypeX11EmbedWindowID);
  int rc = 0;
  if (attached != vst3::kResultOk) {
    out << "attached() failed with result " << attached << "\n";
    rc = 1;
  } else {
    char id[32];
    std::snprintf(id, sizeof id, "0x%x", win.id());
    out << "editor of \"" << chosen->name << "\" open at " << (r.right - r.left) << "x" << (r.bottom - r.top)
        << " in window " << id << "; ";
    if (o.seconds > 0) {
      out << "running for " << o.seconds << " s\n" << std::flush;
    } else {
      out << "close the window to quit\n" << std::flush;
    }
    // 2.5 seconds become 2500 ms. Zero or less selects a limit of 365 days, which in practice
    // means until the window is closed.
    auto limit = o.seconds > 0 ? std::chrono::milliseconds(static_cast<int64_t>(o.seconds * 1000))
                               : std::chrono::milliseconds(std::chrono::hours(24 * 365));
    loop.RunUntil([&] { return win.Closed(); }, limit);
    view->lpVtbl->removed(view.get());
  }
  // The view was declared before the frame and would outlive it on return, so it is detached from
  // the frame and released by hand. The handler is likewise destroyed before the instance, so the
  // controller has to let go of it first.
  view->lpVtbl->setFrame(view.get(), nullptr);
  view.reset();
  ec->lpVtbl->setComponentHandler(ec, nullptr);
  comp->lpVtbl->terminate(comp);

  out << "edits: " << handler.CallsOf("beginEdit").size() << " begin, " << handler.CallsOf("performEdit").size()
      << " perform, " << handler.CallsOf("endEdit").size() << " end; resize requests: " << frame.Resizes().size()
      << "; timers registered: " << loop.RegisterTimerCalls() << "\n";
  // Checked only after the view is gone, so a timer still listed is one the editor did not
  // unregister, and it turns the exit code into 1.
  if (!loop.ActiveTimers().empty()) {
    out << "warning: " << loop.ActiveTimers().size() << " timers still registered after removed()\n";
    rc = 1;
  }
  return rc;
}

}  // namespace arvexo::host
