// The checks of a .lv2 bundle through lilv, each in a process of its own: the life cycle,
// block sizes, a control port change at a block boundary, state saved by lilv restored
// into a fresh instance, real-time accounting of run(), and the X11 UI in a parent window.
#include <dlfcn.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <thread>

#include "check.h"
#include "harness.h"
#include "lv2host.h"
#include "rt_checks.h"
#include "xwindow.h"

namespace arvexo::host::validate {

namespace {

constexpr double kRate = 48000;
constexpr int32_t kMaxBlock = 1024;

// A control input port and the range a host may set it in.
struct Control {
  std::string symbol, name;
  float min = 0, max = 1, def = 0;
  bool integer = false;
};

// The bundle loaded by lilv, and what the checks need of the check's plug-in.
struct Subject {
  explicit Subject(CheckEnv& env) {
    try {
      world = std::make_unique<lv2host::World>(env.bundle());
    } catch (const std::exception& e) {
      Failf("cannot load the bundle: %s", e.what());
    }
    uri = env.target().key;
    plugin = world->Plugin(uri);
    if (!plugin) Failf("the bundle no longer lists %s", uri.c_str());
    // lilv unloads the plug-in's library with its last instance; a host keeps it loaded,
    // and so does the check, so that the library's objects that live until exit stay
    // reachable (as they do in a DAW) rather than being reported as leaks.
    if (char* path =
            lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_library_uri(plugin)), nullptr)) {
      (void)dlopen(path, RTLD_NOW | RTLD_LOCAL);
      lilv_free(path);
    }
    LilvWorld* w = world->get();
    auto node = [w](const char* u) { return lilv_new_uri(w, u); };
    LilvNode *control = node(LV2_CORE__ControlPort), *input = node(LV2_CORE__InputPort),
             *integer = node(LV2_CORE__integer), *toggled = node(LV2_CORE__toggled),
             *enumeration = node(LV2_CORE__enumeration);
    const uint32_t n = lilv_plugin_get_num_ports(plugin);
    std::vector<float> mins(n), maxs(n), defs(n);
    lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defs.data());
    for (uint32_t i = 0; i < n; ++i) {
      const LilvPort* p = lilv_plugin_get_port_by_index(plugin, i);
      if (!lilv_port_is_a(plugin, p, control) || !lilv_port_is_a(plugin, p, input)) continue;
      Control c;
      c.symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, p));
      LilvNode* name = lilv_port_get_name(plugin, p);
      c.name = name ? lilv_node_as_string(name) : c.symbol;
      lilv_node_free(name);
      c.min = std::isnan(mins[i]) ? 0.0f : mins[i];
      c.max = std::isnan(maxs[i]) ? 1.0f : maxs[i];
      c.def = std::isnan(defs[i]) ? c.min : defs[i];
      c.integer = lilv_port_has_property(plugin, p, integer) ||
                  lilv_port_has_property(plugin, p, toggled) ||
                  lilv_port_has_property(plugin, p, enumeration);
      controls.push_back(c);
    }
    for (LilvNode* x : {control, input, integer, toggled, enumeration}) lilv_node_free(x);
  }

  std::unique_ptr<lv2host::Instance> NewInstance(int32_t maxBlock = kMaxBlock,
                                                 double rate = kRate) {
    lv2host::Features f;
    f.maxBlock = maxBlock;
    auto i = lv2host::Instance::TryCreate(*world, uri, rate, f);
    if (!i) Failf("the plug-in refused to instantiate at %g Hz", rate);
    return i;
  }
  // A value in the port's range, whole for integer ports.
  float Random(CheckEnv& env, const Control& c) const {
    const double v = env.Uniform(c.min, c.max);
    return static_cast<float>(c.integer ? std::round(v) : v);
  }

  std::unique_ptr<lv2host::World> world;
  std::string uri;
  const LilvPlugin* plugin = nullptr;
  std::vector<Control> controls;
};

// White noise of the check's seed for every audio input, `frames` long per channel.
std::vector<std::vector<float>> noise(CheckEnv& env, const lv2host::Instance& in, size_t frames) {
  std::vector<std::vector<float>> out(in.AudioInputs().size(), std::vector<float>(frames));
  for (auto& ch : out)
    for (auto& v : ch) v = static_cast<float>(env.Uniform(-1, 1));
  return out;
}

// Runs `frames` samples of `input` (one channel per audio input; none for a plug-in without
// audio inputs) through the instance in runs of the given lengths (cycled); the outputs
// channel after channel. `before` is called before each run with its start.
using Outputs = std::vector<std::vector<float>>;
Outputs render(lv2host::Instance& in, const std::vector<std::vector<float>>& input, size_t total,
               const std::vector<uint32_t>& runs,
               const std::function<void(size_t at)>& before = nullptr) {
  const auto ins = in.AudioInputs(), outs = in.AudioOutputs();
  Outputs out(outs.size(), std::vector<float>(total));
  for (size_t at = 0, k = 0; at < total; ++k) {
    const size_t n = std::min<size_t>(runs[k % runs.size()], total - at);
    if (before) before(at);
    for (size_t c = 0; c < ins.size(); ++c) std::copy_n(input[c].data() + at, n, in.Audio(ins[c]));
    in.Run(static_cast<uint32_t>(n));
    for (size_t c = 0; c < outs.size(); ++c) std::copy_n(in.Audio(outs[c]), n, out[c].data() + at);
    at += n;
  }
  return out;
}

// Bit for bit, so NaN outputs compare as what they are.
bool same(const float* a, const float* b, size_t n) {
  return std::memcmp(a, b, n * sizeof(float)) == 0;
}

void requireClean(const Outputs& out, const std::string& where) {
  for (size_t c = 0; c < out.size(); ++c) {
    const std::string problems = SampleProblems(out[c].data(), out[c].size());
    if (!problems.empty()) Failf("%s: output %zu has %s", where.c_str(), c, problems.c_str());
  }
}

// instantiate, activate, run, deactivate, cleanup, three times over, with a second
// activation in each round and two instances alive at once.
void lifecycle(CheckEnv& env) {
  Subject s(env);
  for (int round = 0; round < 3; ++round) {
    auto a = s.NewInstance();
    auto b = s.NewInstance();
    const auto input = noise(env, *a, 300);
    for (int activation = 0; activation < 2; ++activation) {
      a->Activate();
      requireClean(render(*a, input, 300, {100}),
                   Textf("round %d, activation %d", round, activation));
      a->Deactivate();
    }
    b->Activate();
    requireClean(render(*b, input, 300, {300}), Textf("round %d, a second instance", round));
    b->Deactivate();
  }
  env.Note("3 rounds of two instances, 2 activations each");
}

// The same input in runs of 1, of 37 and of the maximum length gives the same output.
void blockSizes(CheckEnv& env) {
  Subject s(env);
  constexpr size_t kFrames = 3 * kMaxBlock + 11;
  std::vector<std::vector<float>> input;
  Outputs reference;
  for (uint32_t run : {static_cast<uint32_t>(kMaxBlock), 37u, 1u}) {
    auto in = s.NewInstance();
    if (run == kMaxBlock) input = noise(env, *in, kFrames);
    in->Activate();
    Outputs out = render(*in, input, kFrames, {run});
    in->Deactivate();
    requireClean(out, Textf("runs of %u samples", run));
    if (reference.empty()) {
      reference = std::move(out);
      continue;
    }
    for (size_t c = 0; c < out.size(); ++c) {
      const auto diff = std::mismatch(out[c].begin(), out[c].end(), reference[c].begin());
      if (diff.first != out[c].end()) {
        Failf("runs of %u samples differ from runs of %d at sample %zu of output %zu (%g, not %g)",
              run, kMaxBlock, static_cast<size_t>(diff.first - out[c].begin()), c, *diff.first,
              *diff.second);
      }
    }
  }
}

// A control port changed between two runs takes effect at the first sample of the second
// run: nothing of it shows before, it shows at once (not a run later), and splitting the
// second run changes nothing.
void automationBoundary(CheckEnv& env) {
  Subject s(env);
  if (s.controls.empty()) Skipf("no control input port");
  constexpr uint32_t kRun = 256, kTotal = 3 * kRun;
  int checked = 0;
  for (const Control& c : s.controls) {
    if (checked == 16) break;
    // The far end of the range from the default.
    const float to = c.def - c.min > c.max - c.def ? c.min : c.max;
    if (to == c.def) continue;
    auto make = [&](bool change, std::vector<uint32_t> runs) {
      auto in = s.NewInstance();
      in->Activate();
      std::mt19937_64 rng(env.seed());
      std::vector<std::vector<float>> input(in->AudioInputs().size(), std::vector<float>(kTotal));
      std::uniform_real_distribution<float> u(-1, 1);
      for (auto& ch : input)
        for (auto& v : ch) v = u(rng);
      in->Control(c.symbol) = c.def;
      Outputs out = render(*in, input, kTotal, runs, [&](size_t at) {
        if (change && at >= kRun) in->Control(c.symbol) = to;
      });
      in->Deactivate();
      return out;
    };
    const Outputs changed = make(true, {kRun}), split = make(true, {kRun, 1, kRun - 1, kRun}),
                  kept = make(false, {kRun});
    for (size_t ch = 0; ch < changed.size(); ++ch) {
      if (!same(changed[ch].data(), kept[ch].data(), kRun))
        Failf("a change of %s between runs altered the run before it", c.name.c_str());
    }
    bool anyEffect = false, atOnce = false;
    for (size_t ch = 0; ch < changed.size(); ++ch) {
      anyEffect |= !same(changed[ch].data() + kRun, kept[ch].data() + kRun, kTotal - kRun);
      atOnce |= !same(changed[ch].data() + kRun, kept[ch].data() + kRun, 1);
    }
    if (!anyEffect) {
      env.Note(Textf("%s: no audible effect on noise; not judged", c.name.c_str()));
      continue;
    }
    if (!atOnce)
      Failf("a change of %s between runs did not take effect at the first sample of the next run",
            c.name.c_str());
    for (size_t ch = 0; ch < changed.size(); ++ch) {
      if (!same(changed[ch].data(), split[ch].data(), kTotal))
        Failf("a change of %s gives other samples when its run is split after 1 sample",
              c.name.c_str());
    }
    ++checked;
  }
  env.Note(Textf("%d control ports changed at a run boundary", checked));
}

// The state lilv saves (ports and the plug-in's own properties) restores into a fresh
// instance: the same port values, and the plug-in saves the same properties again.
void stateRestore(CheckEnv& env) {
  Subject s(env);
  auto a = s.NewInstance();
  for (const Control& c : s.controls) a->Control(c.symbol) = s.Random(env, c);
  a->Activate();
  const auto input = noise(env, *a, 512);
  render(*a, input, 512, {512});
  a->Deactivate();
  const std::string saved = a->SaveState();
  std::map<std::string, std::vector<uint8_t>> props;
  bool stateInterface = true;
  try {
    props = a->StateProperties();
  } catch (const std::exception&) {
    stateInterface = false;
  }

  auto b = s.NewInstance();
  b->RestoreState(saved);
  // lilv writes port values as decimal text, which keeps about six digits.
  for (const Control& c : s.controls) {
    const float got = b->Control(c.symbol), want = a->Control(c.symbol);
    if (!(std::fabs(got - want) <= 1e-5f * std::max(1.0f, c.max - c.min)))
      Failf("port %s restored as %g, saved as %g", c.symbol.c_str(), got, want);
  }
  b->Activate();
  render(*b, input, 512, {512});
  b->Deactivate();
  if (!stateInterface) {
    env.Note("no state interface: the ports alone");
    return;
  }
  const auto again = b->StateProperties();
  for (const auto& [key, bytes] : props) {
    auto it = again.find(key);
    if (it == again.end()) Failf("the restored instance does not save %s", key.c_str());
    if (it->second != bytes)
      Failf("the restored instance saves other bytes for %s (%zu, saved %zu)", key.c_str(),
            it->second.size(), bytes.size());
  }
  if (again.size() != props.size())
    Failf("the restored instance saves %zu properties, the first saved %zu", again.size(),
          props.size());
  env.Note(Textf("%zu ports and %zu properties", s.controls.size(), props.size()));
}

// No heap call and no lock inside run(): several rates and run lengths, with control ports
// changed before every run.
void rtRun(CheckEnv& env) {
  RequireRealtimeCounting();
  Subject s(env);
  uint64_t runs = 0, samples = 0;
  // Alive until the verdict: lilv unloads the library with its last instance, and the
  // verdict names the code that allocated.
  std::vector<std::unique_ptr<lv2host::Instance>> instances;
  rt::Reset();
  for (double rate : {44100.0, 96000.0}) {
    auto& in = instances.emplace_back(s.NewInstance(4096, rate));
    in->Activate();
    const auto ins = in->AudioInputs();
    for (uint32_t n : {64u, 512u, 4096u, 1u, 333u}) {
      for (int k = 0; k < 8; ++k) {
        for (uint32_t port : ins) {
          float* a = in->Audio(port);
          for (uint32_t i = 0; i < n; ++i) a[i] = static_cast<float>(env.Uniform(-1, 1));
        }
        for (const Control& c : s.controls) in->Control(c.symbol) = s.Random(env, c);
        {
          rt::AudioScope scope;
          in->RunOnly(n);
        }
        in->Collect();
        ++runs;
        samples += n;
      }
    }
    in->Deactivate();
  }
  const rt::Counts n = rt::Read();
  env.Note(Textf("%llu runs, %llu samples", static_cast<unsigned long long>(runs),
                 static_cast<unsigned long long>(samples)));
  JudgeRealtime(env, n);
}

// What the UI asked of the host.
struct UiHost {
  int writes = 0;
  static void Write(LV2UI_Controller c, uint32_t, uint32_t, uint32_t, const void*) {
    ++static_cast<UiHost*>(c)->writes;
  }
  static int Resize(LV2UI_Feature_Handle, int, int) { return 0; }
  static void Touch(LV2UI_Feature_Handle, uint32_t, bool) {}
};

// The X11 UI in a parent window: instantiate with the parent, a widget that is a child of
// it, idle() a few times, port events, cleanup that takes the window away; twice.
void editorUi(CheckEnv& env) {
  Subject s(env);
  LilvWorld* w = s.world->get();
  LilvNode* x11 = lilv_new_uri(w, LV2_UI__X11UI);
  const LilvUI* ui = nullptr;
  LilvUIs* uis = lilv_plugin_get_uis(s.plugin);
  LILV_FOREACH(uis, k, uis) {
    if (lilv_ui_is_a(lilv_uis_get(uis, k), x11)) ui = lilv_uis_get(uis, k);
  }
  lilv_node_free(x11);
  if (!ui) {
    lilv_uis_free(uis);
    Skipf("the plug-in has no X11 UI");
  }
  const std::string uiUri = lilv_node_as_uri(lilv_ui_get_uri(ui));
  char* binary = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
  char* bundle = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_bundle_uri(ui)), nullptr);
  const std::string binaryPath = binary ? binary : "", bundlePath = bundle ? bundle : "";
  lilv_free(binary);
  lilv_free(bundle);
  lilv_uis_free(uis);

  // UI libraries stay loaded, as hosts keep them.
  void* lib = dlopen(binaryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) Failf("cannot load the UI: %s", dlerror());
  auto entry =
      reinterpret_cast<const LV2UI_Descriptor* (*)(uint32_t)>(dlsym(lib, "lv2ui_descriptor"));
  if (!entry) Failf("%s exports no lv2ui_descriptor", binaryPath.c_str());
  const LV2UI_Descriptor* desc = nullptr;
  for (uint32_t i = 0; const LV2UI_Descriptor* d = entry(i); ++i) {
    if (d->URI && uiUri == d->URI) desc = d;
  }
  if (!desc) Failf("%s does not describe %s", binaryPath.c_str(), uiUri.c_str());
  const auto* idle =
      desc->extension_data
          ? static_cast<const LV2UI_Idle_Interface*>(desc->extension_data(LV2_UI__idleInterface))
          : nullptr;

  XWindow parent(400, 400, "arvexo-host validate");
  lv2host::Urids& urids = s.world->UridTable();
  UiHost host;
  LV2UI_Resize resize{&host, UiHost::Resize};
  LV2UI_Touch touch{&host, UiHost::Touch};
  float scale = 1.0f;
  const LV2_Options_Option options[] = {{LV2_OPTIONS_INSTANCE, 0, urids.Map(LV2_UI__scaleFactor),
                                         sizeof(float), urids.Map(LV2_ATOM__Float), &scale},
                                        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
  const LV2_Feature fParent{LV2_UI__parent,
                            reinterpret_cast<void*>(static_cast<uintptr_t>(parent.id()))},
      fMap{LV2_URID__map, urids.MapFeature()}, fUnmap{LV2_URID__unmap, urids.UnmapFeature()},
      fResize{LV2_UI__resize, &resize}, fTouch{LV2_UI__touch, &touch},
      fIdle{LV2_UI__idleInterface, nullptr},
      fOptions{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
  const LV2_Feature* features[] = {&fParent, &fMap,  &fUnmap,   &fResize,
                                   &fTouch,  &fIdle, &fOptions, nullptr};
  for (int round = 0; round < 2; ++round) {
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle h = desc->instantiate(desc, s.uri.c_str(), (bundlePath).c_str(), UiHost::Write,
                                       &host, &widget, features);
    if (!h) {
      // As a VST 3 createView that gives no view: the class has no editor to check.
      if (round == 0) Skipf("instantiate gives no UI");
      Failf("instantiate gave no UI after a first one was cleaned up");
    }
    struct Cleanup {
      const LV2UI_Descriptor* d;
      LV2UI_Handle h;
      ~Cleanup() {
        if (h) d->cleanup(h);
      }
    } cleanup{desc, h};
    const auto child = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(widget));
    if (!child) Failf("instantiate gave no widget");
    for (int k = 0; k < 10; ++k) {
      if (idle && idle->idle(h) != 0) Failf("idle() asked to close the UI at tick %d", k);
      parent.Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto children = parent.Children();
    if (std::find(children.begin(), children.end(), child) == children.end())
      Failf("the widget 0x%x is not a child of the parent window", child);
    if (desc->port_event) {
      const uint32_t n = lilv_plugin_get_num_ports(s.plugin);
      for (uint32_t i = 0; i < n; ++i) {
        const LilvPort* p = lilv_plugin_get_port_by_index(s.plugin, i);
        for (const Control& c : s.controls) {
          if (c.symbol != lilv_node_as_string(lilv_port_get_symbol(s.plugin, p))) continue;
          const float v = s.Random(env, c);
          desc->port_event(h, i, sizeof v, 0, &v);
        }
      }
    }
    if (idle && idle->idle(h) != 0) Failf("idle() asked to close the UI after port events");
    cleanup.h = nullptr;
    desc->cleanup(h);
    if (!parent.Children().empty()) Failf("cleanup left a window in the parent (round %d)", round);
  }
  if (!idle) env.Note("no idle interface: the UI was not ticked");
  env.Note(Textf("%d writes to the host without input", host.writes));
}

}  // namespace

Suite Lv2Suite() {
  Suite suite;
  suite.checks = {
      {"lifecycle-repeated", Scope::Class, false, lifecycle},
      {"process-block-sizes", Scope::Class, false, blockSizes},
      {"automation-block-boundary", Scope::Class, false, automationBoundary},
      {"state-restore-fresh", Scope::Class, false, stateRestore},
      {"rt-process", Scope::Class, false, rtRun},
      {"editor-ui", Scope::Class, true, editorUi},
  };
  suite.discover = [](const std::string& bundle) {
    lv2host::World world(bundle);
    std::vector<FoundClass> out;
    for (const auto& uri : world.PluginURIs()) {
      const LilvPlugin* p = world.Plugin(uri);
      LilvNode* name = lilv_plugin_get_name(p);
      const std::string label =
          lilv_node_as_string(lilv_plugin_class_get_label(lilv_plugin_get_class(p)));
      out.push_back({{uri, {}, name ? lilv_node_as_string(name) : uri, label}, ""});
      lilv_node_free(name);
    }
    return out;
  };
  return suite;
}

}  // namespace arvexo::host::validate
