// A host that tears LV2 instances down from an exit handler: the handler is registered
// before the plug-in's binaries are loaded, so it runs after their static destructors. It
// runs a block with a changed port, saves and (with a failing retrieve) restores state,
// deactivates and cleans up, then does the same for the UI where one was opened. Any fault
// kills the process; the last line ("lv2 exit handler: ok") and status 0 are the verdict.
//
//   lv2_exit_test BUNDLE_DIR [--ui]
// With --ui the editor is also opened in a window on the current display.
#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <xcb/xcb.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kKelvoURI = "urn:arvexo:example.quillfen.kelvo-swivet";
constexpr uint32_t kBlock = 256;
constexpr uint32_t kAnglePort = 4;

// The host's side: everything the exit handler reaches is made with new and never freed.
struct Host {
  std::vector<std::string> uris;
  LV2_URID_Map map{this, Map};
  int32_t maxBlock = kBlock;
  std::array<LV2_Options_Option, 2> options{};
  std::array<std::vector<float>, 4> audio;
  float angle = 0, latency = -1;
  alignas(8) std::array<uint8_t, 256> events{};
  std::vector<LV2_Feature> features;
  std::vector<const LV2_Feature*> featureList;

  void* dsp = nullptr;
  const LV2_Descriptor* desc = nullptr;
  LV2_Handle instance = nullptr;
  const LV2_State_Interface* state = nullptr;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> saved;

  void* uiLib = nullptr;
  const LV2UI_Descriptor* uiDesc = nullptr;
  LV2UI_Handle ui = nullptr;
  const LV2UI_Idle_Interface* idle = nullptr;
  xcb_connection_t* display = nullptr;  // the parent window's connection, open until the end
  uint32_t writes = 0;

  static LV2_URID Map(LV2_URID_Map_Handle h, const char* uri) {
    auto& u = static_cast<Host*>(h)->uris;
    for (size_t i = 0; i < u.size(); ++i) {
      if (u[i] == uri) return static_cast<LV2_URID>(i + 1);
    }
    u.emplace_back(uri);
    return static_cast<LV2_URID>(u.size());
  }
  static LV2_State_Status Store(LV2_State_Handle h, uint32_t key, const void* value, size_t size,
                                uint32_t, uint32_t) {
    const auto* bytes = static_cast<const uint8_t*>(value);
    static_cast<Host*>(h)->saved.emplace_back(key, std::vector<uint8_t>(bytes, bytes + size));
    return LV2_STATE_SUCCESS;
  }
  // A host whose state went missing: every key is absent.
  static const void* RetrieveNothing(LV2_State_Handle, uint32_t, size_t* size, uint32_t* type,
                                     uint32_t* flags) {
    *size = 0;
    *type = 0;
    *flags = 0;
    return nullptr;
  }
  static void Write(LV2UI_Controller c, uint32_t, uint32_t, uint32_t, const void*) {
    ++static_cast<Host*>(c)->writes;
  }

  void ClearEvents() {
    auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(events.data());
    seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
    seq->atom.type = Map(this, LV2_ATOM__Sequence);
    seq->body.unit = 0;
    seq->body.pad = 0;
  }
};
Host* gHost = nullptr;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "lv2_exit_test: %s\n", what);
  std::_Exit(1);
}

void TearDownAtExit() {
  Host& h = *gHost;
  h.angle = 90;
  h.ClearEvents();
  h.desc->run(h.instance, kBlock);
  // At 90 degrees a left-only signal spreads over both outputs.
  if (!(std::fabs(h.audio[3][kBlock - 1]) > 0.5f))
    Fail("run after static destruction rotated nothing");
  if (!h.state) Fail("no state interface");
  if (h.state->save(h.instance, Host::Store, &h, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                    nullptr) != LV2_STATE_SUCCESS ||
      h.saved.empty()) {
    Fail("state save");
  }
  // Restoring from a state without our keys is answered, whatever the verdict.
  (void)h.state->restore(h.instance, Host::RetrieveNothing, &h, 0, nullptr);
  if (h.desc->deactivate) h.desc->deactivate(h.instance);
  h.desc->cleanup(h.instance);
  if (h.ui) {
    const float value = 45;
    h.uiDesc->port_event(h.ui, kAnglePort, sizeof value, 0, &value);
    if (h.idle && h.idle->idle(h.ui) != 0) Fail("ui idle");
    h.uiDesc->cleanup(h.ui);
    if (h.uiDesc->extension_data(LV2_UI__idleInterface) != h.idle) Fail("ui extension data");
  }
  // The descriptor is still served for the next instance a host might make.
  const LV2_Descriptor* again =
      reinterpret_cast<const LV2_Descriptor* (*)(uint32_t)>(dlsym(h.dsp, "lv2_descriptor"))(0);
  if (!again || std::strcmp(again->URI, kKelvoURI) != 0) Fail("descriptor after teardown");
  std::printf("saved %zu properties%s\nlv2 exit handler: ok\n", h.saved.size(),
              h.ui ? ", ui closed" : "");
  std::fflush(stdout);
}

void OpenUI(Host& h, const std::string& bundle) {
  h.uiLib = dlopen((bundle + "/Kelvo-Swivet_ui.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h.uiLib) Fail(dlerror());
  auto entry =
      reinterpret_cast<const LV2UI_Descriptor* (*)(uint32_t)>(dlsym(h.uiLib, "lv2ui_descriptor"));
  if (!entry || !(h.uiDesc = entry(0))) Fail("ui descriptor");
  h.idle =
      static_cast<const LV2UI_Idle_Interface*>(h.uiDesc->extension_data(LV2_UI__idleInterface));

  xcb_connection_t* c = h.display = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) Fail("no X server");
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t parent = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, parent, screen->root, 0, 0, 400, 460, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  xcb_map_window(c, parent);
  xcb_flush(c);
  static const LV2_Feature kParent{LV2_UI__parent,
                                   reinterpret_cast<void*>(static_cast<uintptr_t>(parent))};
  static const LV2_Feature kMap{LV2_URID__map, &h.map};
  static const LV2_Feature* const kFeatures[] = {&kParent, &kMap, nullptr};
  LV2UI_Widget widget = nullptr;
  h.ui = h.uiDesc->instantiate(h.uiDesc, kKelvoURI, bundle.c_str(), Host::Write, &h, &widget,
                               kFeatures);
  if (!h.ui || !widget) Fail("ui instantiate");
  if (h.idle && h.idle->idle(h.ui) != 0) Fail("first ui idle");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) Fail("usage: lv2_exit_test BUNDLE_DIR [--ui]");
  const std::string bundle = argv[1];
  const bool withUI = argc > 2 && std::strcmp(argv[2], "--ui") == 0;
  gHost = new Host();
  std::atexit(TearDownAtExit);  // before the binaries are loaded: runs after their destructors

  Host& h = *gHost;
  h.dsp = dlopen((bundle + "/Kelvo-Swivet.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h.dsp) Fail(dlerror());
  auto entry =
      reinterpret_cast<const LV2_Descriptor* (*)(uint32_t)>(dlsym(h.dsp, "lv2_descriptor"));
  if (!entry || !(h.desc = entry(0)) || std::strcmp(h.desc->URI, kKelvoURI) != 0)
    Fail("descriptor");

  h.options[0] = {LV2_OPTIONS_INSTANCE,
                  0,
                  Host::Map(&h, LV2_BUF_SIZE__maxBlockLength),
                  sizeof(int32_t),
                  Host::Map(&h, LV2_ATOM__Int),
                  &h.maxBlock};
  h.options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
  h.features = {{LV2_URID__map, &h.map},
                {LV2_OPTIONS__options, h.options.data()},
                {LV2_BUF_SIZE__boundedBlockLength, nullptr}};
  for (const LV2_Feature& f : h.features) h.featureList.push_back(&f);
  h.featureList.push_back(nullptr);
  h.instance = h.desc->instantiate(h.desc, 48000, bundle.c_str(), h.featureList.data());
  if (!h.instance) Fail("instantiate");
  h.state = static_cast<const LV2_State_Interface*>(h.desc->extension_data(LV2_STATE__interface));

  for (uint32_t p = 0; p < h.audio.size(); ++p) {
    h.audio[p].assign(kBlock, p == 0 ? 1.0f : 0.0f);  // a left-only input
    h.desc->connect_port(h.instance, p, h.audio[p].data());
  }
  h.desc->connect_port(h.instance, kAnglePort, &h.angle);
  h.desc->connect_port(h.instance, 5, &h.latency);
  h.desc->connect_port(h.instance, 6, h.events.data());
  h.ClearEvents();
  if (h.desc->activate) h.desc->activate(h.instance);
  h.desc->run(h.instance, kBlock);
  if (withUI) OpenUI(h, bundle);
  return 0;  // static destruction, then TearDownAtExit
}
