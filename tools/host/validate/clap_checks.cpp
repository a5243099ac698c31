// The checks of a .clap file: our CLAP host library's checks (tools/clap-host/validate.h),
// each in a process of its own, and the real-time accounting of process() as for VST 3.
#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "check.h"
#include "host.h"
#include "library.h"
#include "plugin.h"
#include "rt_checks.h"
#include "validate.h"
#include "xwindow.h"

namespace arvexo::host::validate {

namespace {

using namespace arvexo::clap;

// Runs a check of the CLAP library: its std::runtime_error is the check's failure.
template <typename F>
void asCheck(F&& body) {
  try {
    body();
  } catch (const CheckFailed&) {
    throw;
  } catch (const CheckSkipped&) {
    throw;
  } catch (const std::exception& e) {
    throw CheckFailed(e.what());
  }
}

std::unique_ptr<claphost::Library> load(const std::string& path) {
  try {
    auto lib = claphost::Library::Load(path);
    lib->KeepMapped();
    return lib;
  } catch (const std::exception& e) {
    Failf("cannot load the file: %s", e.what());
  }
}

claphost::Descriptor descriptorOf(const claphost::Library& lib, const std::string& id) {
  for (auto& d : lib.Describe()) {
    if (d.id == id) return d;
  }
  Failf("the factory no longer lists %s", id.c_str());
}

std::vector<uint32_t> channels(const std::vector<claphost::AudioPortInfo>& ports) {
  std::vector<uint32_t> out;
  for (const auto& p : ports) out.push_back(p.channels);
  return out;
}

// No heap call and no lock inside process(): several rates and block sizes and dense
// parameter automation, as the VST 3 check drives it (no note events: the framework's
// note queue takes its reader-writer lock for a block that carries notes).
void rtProcess(CheckEnv& env, const claphost::Library& lib, const std::string& id) {
  RequireRealtimeCounting();
  claphost::Host host;
  claphost::Plugin plugin(lib, host, id);
  if (!plugin.Init()) Failf("init failed");
  auto params = plugin.Params();
  std::erase_if(params, [](const claphost::ParamInfo& p) {
    return !(p.flags & CLAP_PARAM_IS_AUTOMATABLE) || (p.flags & CLAP_PARAM_IS_READONLY);
  });
  if (params.size() > 16) params.resize(16);
  const auto ins = channels(plugin.AudioPorts(true)), outs = channels(plugin.AudioPorts(false));
  uint64_t calls = 0, samples = 0;
  std::string failure;
  rt::Reset();
  for (double rate : {44100.0, 96000.0}) {
    for (uint32_t block : {64u, 512u, 4096u}) {
      if (!plugin.Activate(rate, 1, block))
        Failf("activate at %g Hz, %u frames failed", rate, block);
      if (!plugin.StartProcessing()) Failf("start_processing failed");
      // Made before counting starts: the host's own buffers and event storage.
      claphost::ProcessCall call(block, ins, outs);
      // The host's list keeps copies of pushed events on the heap, which would be counted
      // against the plug-in: this one refuses them, as a full list does.
      call.outEvents.capacity = 0;
      for (uint32_t every : {0u, 1u, 50u}) {
        for (int b = 0; b < 6; ++b) {
          call.inEvents.Clear();
          std::uniform_real_distribution<float> noise(-1, 1);
          for (auto& port : call.in.samples)
            for (auto& ch : port)
              for (auto& v : ch) v = noise(env.rng());
          if (every > 0) {
            for (const auto& p : params) {
              for (uint32_t at = 0; at < block; at += every)
                call.inEvents.ParamValue(at, p.id, env.Uniform(p.min, p.max));
            }
          }
          call.steadyTime = static_cast<int64_t>(samples);
          const clap_process* record = call.Record(b == 5 ? block / 2 + 1 : block);
          clap_process_status status;
          {
            rt::AudioScope scope;
            status = plugin.Process(record);
          }
          ++calls;
          samples += record->frames_count;
          if (status == CLAP_PROCESS_ERROR && failure.empty())
            failure = Textf("process returned CLAP_PROCESS_ERROR at %g Hz, %u frames", rate, block);
        }
      }
      plugin.StopProcessing();
      plugin.Deactivate();
    }
  }
  const rt::Counts n = rt::Read();
  if (!failure.empty()) Failf("%s", failure.c_str());
  env.Note(Textf("%llu process calls, %llu samples", static_cast<unsigned long long>(calls),
                 static_cast<unsigned long long>(samples)));
  JudgeRealtime(env, n);
}

// The X11 editor embedded in a host window: create, set_parent, show, the host's timers
// ticking, a child window in the parent at the size the plug-in reports; hide and destroy
// take it away again. Twice, on one instance.
void editorGui(CheckEnv& env, const claphost::Library& lib, const std::string& id) {
  claphost::Host host;
  claphost::Plugin plugin(lib, host, id);
  if (!plugin.Init()) Failf("init failed");
  const auto* gui = plugin.Extension<clap_plugin_gui>(CLAP_EXT_GUI);
  if (!gui) Skipf("the plug-in has no gui extension");
  const clap_plugin* p = plugin.get();
  if (!gui->is_api_supported(p, CLAP_WINDOW_API_X11, false))
    Skipf("the plug-in's gui does not embed in X11");
  XWindow parent(600, 600, "arvexo-host validate");
  int ticks = 0;
  for (int round = 0; round < 2; ++round) {
    if (!gui->create(p, CLAP_WINDOW_API_X11, false)) {
      // As a VST 3 createView that gives no view: the class has no editor to check.
      if (round == 0) Skipf("create(x11) gives no editor");
      Failf("create(x11) failed after a first editor was destroyed");
    }
    uint32_t w = 0, h = 0;
    if (!gui->get_size(p, &w, &h) || w == 0 || h == 0)
      Failf("get_size gave %ux%u (round %d)", w, h, round);
    clap_window window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent.id();
    if (!gui->set_parent(p, &window)) Failf("set_parent failed (round %d)", round);
    if (!gui->show(p)) Failf("show failed (round %d)", round);
    for (int k = 0; k < 10; ++k) {
      ticks += host.RunTimers(p);
      parent.Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto children = parent.Children();
    if (children.size() != 1)
      Failf("%zu windows in the parent after show (round %d)", children.size(), round);
    const auto geometry = parent.GeometryOf(children[0]);
    if (!geometry || geometry->width != static_cast<int>(w) ||
        geometry->height != static_cast<int>(h))
      Failf("the editor's window is %dx%d, get_size said %ux%u", geometry ? geometry->width : 0,
            geometry ? geometry->height : 0, w, h);
    if (!gui->hide(p)) Failf("hide failed (round %d)", round);
    gui->destroy(p);
    if (!parent.Children().empty()) Failf("destroy left a window in the parent (round %d)", round);
  }
  env.Note(Textf("%d timer ticks, %zu timers left registered", ticks, host.timers.size()));
  if (!host.timers.empty()) Failf("%zu timers still registered after destroy", host.timers.size());
}

}  // namespace

Suite ClapSuite() {
  Suite suite;
  suite.checks.push_back({"scan-rtld-now", Scope::Bundle, false, [](CheckEnv& env) {
                            asCheck([&] { claphost::CheckScan(env.bundle(), {}); });
                          }});
  for (const auto& c : claphost::LibraryChecks()) {
    suite.checks.push_back({c.name, Scope::Bundle, false, [run = c.run](CheckEnv& env) {
                              auto lib = load(env.bundle());
                              asCheck([&] { run(*lib); });
                            }});
  }
  for (const auto& c : claphost::PluginChecks()) {
    suite.checks.push_back({c.name, Scope::Class, false, [run = c.run](CheckEnv& env) {
                              auto lib = load(env.bundle());
                              const auto d = descriptorOf(*lib, env.target().key);
                              if (!claphost::GivesInstance(*lib, d.id))
                                Failf("the factory gives no instance");
                              asCheck([&] { run(*lib, d); });
                            }});
  }
  suite.checks.push_back({"rt-process", Scope::Class, false, [](CheckEnv& env) {
                            auto lib = load(env.bundle());
                            const auto d = descriptorOf(*lib, env.target().key);
                            asCheck([&] { rtProcess(env, *lib, d.id); });
                          }});
  suite.checks.push_back({"editor-gui", Scope::Class, true, [](CheckEnv& env) {
                            auto lib = load(env.bundle());
                            const auto d = descriptorOf(*lib, env.target().key);
                            asCheck([&] { editorGui(env, *lib, d.id); });
                          }});
  suite.discover = [](const std::string& bundle) {
    auto lib = claphost::Library::Load(bundle);
    lib->KeepMapped();
    std::vector<FoundClass> out;
    for (const auto& d : lib->Describe()) {
      std::string features;
      for (const auto& f : d.features) features += (features.empty() ? "" : " ") + f;
      out.push_back({{d.id, {}, d.name, features}, ""});
    }
    return out;
  };
  return suite;
}

}  // namespace arvexo::host::validate
