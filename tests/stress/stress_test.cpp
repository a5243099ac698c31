// Kelvo-Swivet under load: an audio thread processes with sample-accurate automation while
// the UI thread sets the Angle, reads and parses its texts, saves and loads the state and
// (with a display) opens and closes the editor. Built with ThreadSanitizer this finds
// races; the test itself finds torn values and lost notifications:
// - every value anyone writes is a multiple of 1/1024, so any value read back (by the
//   host, from a saved state, or the angle the audio thread rotated by, recovered from its
//   output) that is not one was torn or invented;
// - a second instance, the test bundle's latency-reporting class, must report one latency
//   change to the host for each change of its latency, whichever thread is processing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <random>
#include <thread>

#include "frame.h"
#include "handler.h"
#include "instance.h"
#include "module.h"
#include "process_data.h"
#include "runloop.h"
#include "streams.h"
#include "text.h"
#include "xwindow.h"

namespace arvexo::stress {
namespace {

using namespace arvexo::host;
using std::chrono::milliseconds;
using clock = std::chrono::steady_clock;

constexpr double kGrid = 1024;
bool onGrid(double v) {
  return v >= 0 && v <= 1 && std::fabs(v * kGrid - std::round(v * kGrid)) < 1e-3;
}

double seconds() {
  const char* s = std::getenv("ARVEXO_STRESS_SECONDS");
  double v = s ? std::atof(s) : 0;
  return v > 0 ? v : 4.0;
}

// One instance taken through initialize, a component handler and the start of processing.
struct running {
  std::unique_ptr<Instance> inst;
  ComponentHandler handler;
  running(const Module& m, const std::string& cls, int32_t block) {
    auto cid = FindClass(m, cls);
    if (!cid) throw std::runtime_error("no class " + cls);
    inst = std::make_unique<Instance>(m, *cid);
    auto* c = inst->component();
    auto* p = inst->processor();
    auto* e = inst->controller();
    c->lpVtbl->initialize(c, nullptr);
    e->lpVtbl->setComponentHandler(e, handler.handler());
    vst3::ProcessSetup s{vst3::kRealtime, vst3::kSample32, block, 48000};
    if (p->lpVtbl->setupProcessing(p, &s) != vst3::kResultOk ||
        c->lpVtbl->setActive(c, 1) != vst3::kResultOk ||
        p->lpVtbl->setProcessing(p, 1) != vst3::kResultOk) {
      throw std::runtime_error("cannot start " + cls);
    }
  }
  ~running() {
    auto* c = inst->component();
    auto* e = inst->controller();
    inst->processor()->lpVtbl->setProcessing(inst->processor(), 0);
    c->lpVtbl->setActive(c, 0);
    e->lpVtbl->setComponentHandler(e, nullptr);
    c->lpVtbl->terminate(c);
    inst->Release();
  }
  vst3::IEditController* ctrl() const { return inst->controller(); }
  vst3::IComponent* comp() const { return inst->component(); }
};

std::vector<uint8_t> saveState(vst3::IComponent* c) {
  HostStream s;
  if (c->lpVtbl->getState(c, s.stream()) != vst3::kResultOk) return {};
  return s.data;
}

// The value of the first parameter entry of a framework state (magic, version, count, then
// ID and value).
std::optional<double> firstValue(const std::vector<uint8_t>& s) {
  if (s.size() < 26) return std::nullopt;
  double v;
  std::memcpy(&v, s.data() + 18, 8);
  return v;
}

// An open editor in a host window, served by the UI thread's run loop.
struct OpenEditor {
  std::unique_ptr<XWindow> win;
  std::unique_ptr<RunLoop> loop;
  std::unique_ptr<PlugFrame> frame;
  Ref<vst3::IPlugView> view;
  bool attached = false;

  explicit OpenEditor(vst3::IEditController* e) {
    view = Ref<vst3::IPlugView>::adopt(e->lpVtbl->createView(e, vst3::ViewType::kEditor));
    if (!view) return;
    vst3::ViewRect r{};
    view->lpVtbl->getSize(view.get(), &r);
    win = std::make_unique<XWindow>(std::max(1, r.right - r.left), std::max(1, r.bottom - r.top),
                                    "stress");
    loop = std::make_unique<RunLoop>();
    loop->Watch(win->fd(), [this] { win->Pump(); });
    frame = std::make_unique<PlugFrame>(loop.get(), win.get());
    view->lpVtbl->setFrame(view.get(), frame->frame());
    attached = view->lpVtbl->attached(view.get(), reinterpret_cast<void*>(uintptr_t{win->id()}),
                                      vst3::kPlatformTypeX11EmbedWindowID) == vst3::kResultOk;
  }
  ~OpenEditor() {
    if (!view) return;
    if (attached) view->lpVtbl->removed(view.get());
    view->lpVtbl->setFrame(view.get(), nullptr);
    view.reset();
    if (loop) loop->Unwatch(win->fd());
  }
};

TEST(Stress, KelvoProcessesWhileTheUIThreadWorks) {
  auto kelvo = Module::Load(ARVEXO_KELVO_BUNDLE_PATH);
  auto testBundle = Module::Load(ARVEXO_TEST_BUNDLE_PATH);
  constexpr int32_t kBlock = 256;
  running rot(*kelvo, "Kelvo Swivet", kBlock);
  running lat(*testBundle, "Arvexo Test State Custom", kBlock);
  constexpr uint32_t kAngle = 0, kLatency = 7;
  const char* display = std::getenv("DISPLAY");
  const bool withEditor = display && *display;

  std::atomic<bool> stop{false};
  std::atomic<int64_t> blocks{0}, tornAudio{0};
  std::mutex firstMu;
  std::string firstTorn;
  auto torn = [&](const std::string& what) {
    std::lock_guard l(firstMu);
    if (firstTorn.empty()) firstTorn = what;
  };

  // The audio thread: both instances, with automation on the rotator's Angle.
  std::thread audio([&] {
    std::mt19937_64 rng(42);
    std::uniform_int_distribution<int> grid(0, static_cast<int>(kGrid)), offset(0, kBlock - 1);
    ProcessBlock a(kBlock, {2}, {2}), b(kBlock, {2}, {2});
    std::uniform_real_distribution<float> noise(-1, 1);
    while (!stop.load()) {
      // The rotator turns (1, 0) into (sin t, cos t) with t = (-angle/360 - 0.5) pi.
      std::fill(a.in.Samples(0, 0).begin(), a.in.Samples(0, 0).end(), 1.0f);
      std::fill(a.in.Samples(0, 1).begin(), a.in.Samples(0, 1).end(), 0.0f);
      for (int i = 0, n = static_cast<int>(rng() % 4); i < n; ++i) {
        a.changes.AddPoint(kAngle, offset(rng), grid(rng) / kGrid);
      }
      if (a.Process(rot.inst->processor()) != vst3::kResultOk) torn("a process call failed");
      const auto& l = a.out.Samples(0, 0);
      const auto& r = a.out.Samples(0, 1);
      for (int i = 0; i < kBlock; ++i) {
        double v = -std::atan2(l[i], r[i]) / std::numbers::pi - 0.5;
        v -= std::floor(v);
        if (!onGrid(v)) {
          ++tornAudio;
          torn("the audio thread rotated by a normalised angle of " + std::to_string(v));
        }
      }
      a.NextBlock();
      for (auto& s : b.in.Samples(0, 0)) s = noise(rng);
      b.Process(lat.inst->processor());
      b.NextBlock();
      ++blocks;
    }
  });

  // The UI thread: this one.
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int> grid(0, static_cast<int>(kGrid));
  int64_t textFailures = 0;
  int64_t sets = 0, texts = 0, saves = 0, loads = 0, editors = 0, latencyChanges = 0, tornUI = 0;
  std::vector<std::vector<uint8_t>> states;
  auto* e = rot.ctrl();
  auto* le = lat.ctrl();
  const auto end = clock::now() + std::chrono::duration_cast<clock::duration>(
                                      std::chrono::duration<double>(seconds()));
  auto nextEditor = clock::now();
  std::unique_ptr<OpenEditor> editor;
  while (clock::now() < end) {
    const double v = grid(rng) / kGrid;
    if (e->lpVtbl->setParamNormalized(e, kAngle, v) != vst3::kResultOk)
      torn("setParamNormalized failed");
    ++sets;
    const double now = e->lpVtbl->getParamNormalized(e, kAngle);
    if (!onGrid(now)) {
      ++tornUI;
      torn("getParamNormalized gave " + std::to_string(now));
    }
    // The Angle's text reads back to a value that shows the same text.
    vst3::String128 text{}, again{};
    double back = -1;
    if (e->lpVtbl->getParamStringByValue(e, kAngle, v, text) != vst3::kResultOk ||
        e->lpVtbl->getParamValueByString(e, kAngle, text, &back) != vst3::kResultOk ||
        e->lpVtbl->getParamStringByValue(e, kAngle, back, again) != vst3::kResultOk ||
        fromUTF16(text, 128) != fromUTF16(again, 128) || std::fabs(back - v) > 1e-6) {
      ++textFailures;
      torn("the text \"" + fromUTF16(text, 128) + "\" of " + std::to_string(v) + " read back as " +
           std::to_string(back));
    }
    ++texts;
    if (sets % 4 == 0) {
      auto s = saveState(rot.comp());
      ++saves;
      auto first = firstValue(s);
      if (!first || !onGrid(*first)) {
        ++tornUI;
        torn("a saved state holds an Angle of " +
             (first ? std::to_string(*first) : std::string("nothing")));
      }
      states.push_back(std::move(s));
      if (states.size() > 16) states.erase(states.begin());
    }
    if (sets % 5 == 0 && !states.empty()) {
      HostStream in(states[rng() % states.size()]);
      if (rot.comp()->lpVtbl->setState(rot.comp(), in.stream()) != vst3::kResultOk)
        torn("a saved state did not load");
      ++loads;
    }
    // The latency instance: each change of its latency is one notification.
    const uint32_t newLatency = static_cast<uint32_t>(rng() % 1000);
    le->lpVtbl->setParamNormalized(le, kLatency, newLatency / 1000.0);
    ++latencyChanges;
    if (sets % 7 == 0) {
      auto s = saveState(lat.comp());
      le->lpVtbl->setParamNormalized(le, kLatency, ((newLatency + 1) % 1000) / 1000.0);
      ++latencyChanges;
      HostStream in(s);
      if (lat.comp()->lpVtbl->setState(lat.comp(), in.stream()) != vst3::kResultOk)
        torn("a latency state did not load");
      ++latencyChanges;  // back to newLatency: a change the load reports
    }
    // The editor: opened and closed every quarter second, served by this thread meanwhile.
    if (withEditor) {
      if (!editor && clock::now() >= nextEditor) {
        editor = std::make_unique<OpenEditor>(e);
        ++editors;
        nextEditor = clock::now() + milliseconds(120);
      } else if (editor && clock::now() >= nextEditor) {
        editor.reset();
        nextEditor = clock::now() + milliseconds(130);
      }
      if (editor && editor->loop) editor->loop->RunOnce(milliseconds(1));
    }
  }
  editor.reset();
  stop = true;
  audio.join();

  EXPECT_EQ(tornAudio.load(), 0) << firstTorn;
  EXPECT_EQ(tornUI, 0) << firstTorn;
  EXPECT_EQ(textFailures, 0) << firstTorn;
  EXPECT_TRUE(firstTorn.empty()) << firstTorn;
  const auto restarts = lat.handler.CallsOf("restartComponent");
  EXPECT_EQ(static_cast<int64_t>(restarts.size()), latencyChanges);
  EXPECT_EQ(std::count_if(restarts.begin(), restarts.end(),
                          [](const auto& c) { return c.a != vst3::kLatencyChanged; }),
            0);
  if (withEditor) {
    EXPECT_GT(editors, 0);
  }
  EXPECT_GT(blocks.load(), 0);
  std::printf(
      "stress: %.1f s, %lld audio blocks of %d, %lld sets, %lld text round trips, %lld saves, %lld "
      "loads, "
      "%lld editor openings, %lld latency notifications\n",
      seconds(), static_cast<long long>(blocks.load()), kBlock, static_cast<long long>(sets),
      static_cast<long long>(texts), static_cast<long long>(saves), static_cast<long long>(loads),
      static_cast<long long>(editors), static_cast<long long>(latencyChanges));
}

}  // namespace
}  // namespace arvexo::stress
