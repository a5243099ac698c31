// A host that releases plug-in objects from an exit handler: the handler is registered
// before the library is loaded, so it runs after the library's static destructors. Every
// call must still be served, and the process must end with status 0.
//
//   exit_test BUNDLE_SO [--attach]
// With --attach the view is first attached to a window on the current display.
#include <dlfcn.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "arvexo/formats/vst3/abi.h"

namespace {

using namespace arvexo::vst3;

struct Objects {
  void* library = nullptr;
  IPluginFactory* factory = nullptr;
  IComponent* component = nullptr;
  IEditController* controller = nullptr;
  IPlugView* view = nullptr;
  xcb_connection_t* display = nullptr;  // the parent window's connection, open until the end
  bool attached = false;
};
Objects* gObjects = nullptr;  // reached by the exit handler; never freed

// The host's frame and run loop: the editor registers its tick timer there. Timers never
// fire here; the view only needs them accepted. Plain constant tables: nothing to destroy.
tresult LoopQuery(IRunLoop*, const char*, void** obj) noexcept {
  *obj = nullptr;
  return kNoInterface;
}
uint32 LoopCount(IRunLoop*) noexcept { return 1; }
tresult LoopHandler(IRunLoop*, IEventHandler*, FileDescriptor) noexcept { return kResultOk; }
tresult LoopUnhandler(IRunLoop*, IEventHandler*) noexcept { return kResultOk; }
tresult LoopTimer(IRunLoop*, ITimerHandler*, TimerInterval) noexcept { return kResultOk; }
tresult LoopUntimer(IRunLoop*, ITimerHandler*) noexcept { return kResultOk; }
const IRunLoopVtbl kLoopTable{
    .queryInterface = LoopQuery,
    .addRef = LoopCount,
    .release = LoopCount,
    .registerEventHandler = LoopHandler,
    .unregisterEventHandler = LoopUnhandler,
    .registerTimer = LoopTimer,
    .unregisterTimer = LoopUntimer,
};
IRunLoop gLoop{&kLoopTable};

tresult FrameQuery(IPlugFrame*, const char* iid, void** obj) noexcept {
  *obj = nullptr;
  if (!iidEquals(iid, IID_IRunLoop)) return kNoInterface;
  *obj = &gLoop;
  return kResultOk;
}
uint32 FrameCount(IPlugFrame*) noexcept { return 1; }
tresult FrameResize(IPlugFrame*, IPlugView*, ViewRect*) noexcept { return kResultOk; }
const IPlugFrameVtbl kFrameTable{
    .queryInterface = FrameQuery,
    .addRef = FrameCount,
    .release = FrameCount,
    .resizeView = FrameResize,
};
IPlugFrame gFrame{&kFrameTable};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "exit_test: %s\n", what);
  std::_Exit(1);
}

void ReleaseAtExit() {
  Objects& o = *gObjects;
  // Removing a view that is not attached is refused, never a crash.
  if (o.view->lpVtbl->removed(o.view) != (o.attached ? kResultOk : kResultFalse)) Fail("removed");
  ViewRect r{};
  if (o.view->lpVtbl->getSize(o.view, &r) != kResultOk || r.right <= r.left) Fail("getSize");
  o.view->lpVtbl->release(o.view);
  if (o.component->lpVtbl->setActive(o.component, 0) != kResultOk) Fail("setActive(false)");
  if (o.component->lpVtbl->terminate(o.component) != kResultOk) Fail("terminate");
  o.controller->lpVtbl->release(o.controller);
  o.component->lpVtbl->release(o.component);
  o.factory->lpVtbl->release(o.factory);
  auto moduleExit = reinterpret_cast<bool (*)()>(dlsym(o.library, "ModuleExit"));
  if (!moduleExit || !moduleExit()) Fail("ModuleExit");
  std::fputs("exit_test: every call served after static destruction\n", stderr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) Fail("usage: exit_test BUNDLE_SO [--attach]");
  const bool attach = argc > 2 && std::strcmp(argv[2], "--attach") == 0;
  gObjects = new Objects();
  std::atexit(ReleaseAtExit);  // before the library is loaded: runs after its destructors

  Objects& o = *gObjects;
  o.library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!o.library) Fail(dlerror());
  auto moduleEntry = reinterpret_cast<bool (*)(void*)>(dlsym(o.library, "ModuleEntry"));
  auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(o.library, "GetPluginFactory"));
  if (!moduleEntry || !getFactory || !moduleEntry(o.library)) Fail("module entry");
  o.factory = getFactory();
  if (!o.factory || o.factory->lpVtbl->countClasses(o.factory) < 1) Fail("factory");
  PClassInfo info{};
  if (o.factory->lpVtbl->getClassInfo(o.factory, 0, &info) != kResultOk) Fail("class info");
  void* obj = nullptr;
  if (o.factory->lpVtbl->createInstance(o.factory, info.cid,
                                        reinterpret_cast<const char*>(IID_IComponent.b),
                                        &obj) != kResultOk) {
    Fail("createInstance");
  }
  o.component = static_cast<IComponent*>(obj);
  if (o.component->lpVtbl->initialize(o.component, nullptr) != kResultOk) Fail("initialize");
  if (o.component->lpVtbl->queryInterface(
          o.component, reinterpret_cast<const char*>(IID_IEditController.b), &obj) != kResultOk) {
    Fail("controller");
  }
  o.controller = static_cast<IEditController*>(obj);
  if (o.component->lpVtbl->setActive(o.component, 1) != kResultOk) Fail("setActive(true)");
  o.view = o.controller->lpVtbl->createView(o.controller, ViewType::kEditor);
  if (!o.view) Fail("createView");

  if (attach) {
    // A window of our own on the current display, kept open until the process ends.
    xcb_connection_t* c = o.display = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) Fail("no X server");
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 400, 460, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(c, w);
    xcb_flush(c);
    if (o.view->lpVtbl->setFrame(o.view, &gFrame) != kResultOk) Fail("setFrame");
    if (o.view->lpVtbl->attached(o.view, reinterpret_cast<void*>(static_cast<uintptr_t>(w)),
                                 kPlatformTypeX11EmbedWindowID) != kResultOk) {
      Fail("attached");
    }
    o.attached = true;
  }
  return 0;  // static destruction, then ReleaseAtExit
}
