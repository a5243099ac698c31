// The LV2 bundles through lilv, a real LV2 host library: Kelvo-Swivet against its VST 3
// build (same input and angle, same samples), automation at block boundaries, state,
// presets, notes, transport, the ports' descriptions and missing host features.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/data-access/data-access.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/port-props/port-props.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/units/units.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>

#include "instance.h"
#include "lv2host.h"
#include "module.h"
#include "process_data.h"
#include "streams.h"

namespace {

using arvexo::lv2host::Features;
using arvexo::lv2host::Instance;
using arvexo::lv2host::World;
namespace vst3 = arvexo::vst3;

constexpr const char* kKelvoURI = "urn:arvexo:example.quillfen.kelvo-swivet";
constexpr const char* kPassURI = "urn:arvexo:dev.arvexo.test.pass";
constexpr const char* kRecorderURI = "urn:arvexo:dev.arvexo.test.recorder";
constexpr const char* kProgramsURI = "urn:arvexo:dev.arvexo.test.programs";
constexpr const char* kPortsURI = "urn:arvexo:dev.arvexo.test.lv2.ports";
constexpr double kRate = 48000;

World& KelvoWorld() {
  static World w(ARVEXO_KELVO_LV2);
  return w;
}
World& TestWorld() {
  static World w(ARVEXO_TEST_LV2);
  return w;
}
World& PortsWorld() {
  static World w(ARVEXO_PORTS_LV2);
  return w;
}
arvexo::host::Module& KelvoVst3() {
  static auto m = arvexo::host::Module::Load(ARVEXO_KELVO_VST3);
  return *m;
}

// Captures what is written to file descriptor 2 while it lives.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    char path[] = "/tmp/lv2-stderr-XXXXXX";
    fd_ = mkstemp(path);
    path_ = path;
    saved_ = dup(2);
    dup2(fd_, 2);
  }
  ~StderrCapture() { Restore(); }
  std::string Take() {
    Restore();
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    std::remove(path_.c_str());
    return s.str();
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    close(fd_);
    saved_ = -1;
  }
  int saved_ = -1, fd_ = -1;
  std::string path_;
};

std::vector<float> Noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1, 1);
  std::vector<float> v(n);
  for (float& x : v) x = d(rng);
  return v;
}

// Stereo output of a run of blocks: left and right interleaved per block.
using Render = std::vector<float>;

// Kelvo-Swivet through LV2: the angle of each block set on its port before the block.
Render RenderLv2(const std::vector<float>& angles, uint32_t block, uint32_t seed) {
  Instance inst(KelvoWorld(), kKelvoURI, kRate, Features{.maxBlock = static_cast<int32_t>(block)});
  inst.Activate();
  const auto in = inst.AudioInputs(), out = inst.AudioOutputs();
  Render r;
  for (size_t b = 0; b < angles.size(); ++b) {
    const auto left = Noise(block, seed + 2 * static_cast<uint32_t>(b)),
               right = Noise(block, seed + 2 * static_cast<uint32_t>(b) + 1);
    std::copy(left.begin(), left.end(), inst.Audio(in[0]));
    std::copy(right.begin(), right.end(), inst.Audio(in[1]));
    inst.Control("param_0") = angles[b];
    inst.Run(block);
    r.insert(r.end(), inst.Audio(out[0]), inst.Audio(out[0]) + block);
    r.insert(r.end(), inst.Audio(out[1]), inst.Audio(out[1]) + block);
  }
  return r;
}

// The same through the VST 3 build: a block whose angle differs from the last one carries a
// change at offset 0, as a VST 3 host automates at a block boundary.
Render RenderVst3(const std::vector<float>& angles, int32_t block, uint32_t seed) {
  auto cid = arvexo::host::FindClass(KelvoVst3(), "Kelvo Swivet");
  EXPECT_TRUE(cid);
  arvexo::host::Instance inst(KelvoVst3(), *cid);
  auto* comp = inst.component();
  auto* proc = inst.processor();
  EXPECT_EQ(comp->lpVtbl->initialize(comp, nullptr), vst3::kResultOk);
  vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, block, kRate};
  EXPECT_EQ(proc->lpVtbl->setupProcessing(proc, &setup), vst3::kResultOk);
  EXPECT_EQ(comp->lpVtbl->setActive(comp, 1), vst3::kResultOk);
  EXPECT_EQ(proc->lpVtbl->setProcessing(proc, 1), vst3::kResultOk);
  arvexo::host::ProcessBlock pb(block, {2}, {2});
  Render r;
  for (size_t b = 0; b < angles.size(); ++b) {
    pb.NextBlock();
    const auto left = Noise(block, seed + 2 * static_cast<uint32_t>(b)),
               right = Noise(block, seed + 2 * static_cast<uint32_t>(b) + 1);
    pb.in.Samples(0, 0) = left;
    pb.in.Samples(0, 1) = right;
    if (b == 0 || angles[b] != angles[b - 1])
      pb.changes.AddPoint(0, 0, static_cast<double>(angles[b]) / 360.0);
    EXPECT_EQ(pb.Process(proc), vst3::kResultOk);
    const auto& l = pb.out.Samples(0, 0);
    const auto& rr = pb.out.Samples(0, 1);
    r.insert(r.end(), l.begin(), l.end());
    r.insert(r.end(), rr.begin(), rr.end());
  }
  proc->lpVtbl->setProcessing(proc, 0);
  comp->lpVtbl->setActive(comp, 0);
  comp->lpVtbl->terminate(comp);
  return r;
}

// ---- Kelvo-Swivet against its VST 3 build ----

TEST(KelvoLv2, SameSamplesAsVst3ForEachAngle) {
  for (uint32_t block : {256u, 1024u}) {
    for (float angle : {0.0f, 33.3f, 90.0f, 180.0f, 271.5f, 360.0f}) {
      const std::vector<float> angles(6, angle);
      const Render lv2 = RenderLv2(angles, block, 7);
      const Render vst = RenderVst3(angles, static_cast<int32_t>(block), 7);
      ASSERT_EQ(lv2.size(), vst.size());
      EXPECT_EQ(0, std::memcmp(lv2.data(), vst.data(), lv2.size() * sizeof(float)))
          << "angle " << angle << " block " << block;
    }
  }
}

TEST(KelvoLv2, AutomationAtBlockBoundaries) {
  const std::vector<float> angles = {0, 0, 90, 90, 45.5f, 300, 300, 0};
  const Render lv2 = RenderLv2(angles, 256, 11);
  const Render vst = RenderVst3(angles, 256, 11);
  ASSERT_EQ(lv2.size(), vst.size());
  EXPECT_EQ(0, std::memcmp(lv2.data(), vst.data(), lv2.size() * sizeof(float)));
  // The change takes effect exactly at the boundary: block 2 is not rendered at 0 degrees.
  const Render unchanged = RenderLv2(std::vector<float>(8, 0.0f), 256, 11);
  EXPECT_EQ(0, std::memcmp(lv2.data(), unchanged.data(), 2 * 512 * sizeof(float)));
  EXPECT_NE(0, std::memcmp(lv2.data() + 2 * 512, unchanged.data() + 2 * 512, 512 * sizeof(float)));
}

TEST(KelvoLv2, StableDescription) {
  Instance inst(KelvoWorld(), kKelvoURI, kRate);
  std::vector<std::string> symbols;
  for (uint32_t i = 0; i < inst.PortCount(); ++i) {
    symbols.emplace_back(lilv_node_as_string(
        lilv_port_get_symbol(inst.Plugin(), lilv_plugin_get_port_by_index(inst.Plugin(), i))));
  }
  // Saved sessions find their ports by these symbols: they must not change.
  EXPECT_EQ(symbols, (std::vector<std::string>{"in1_1", "in1_2", "out1_1", "out1_2", "param_0",
                                               "latency", "events_in"}));
  float min = 0, max = 0, def = 0;
  const LilvPort* angle = lilv_plugin_get_port_by_index(inst.Plugin(), 4);
  LilvNode *dn = nullptr, *mn = nullptr, *xn = nullptr;
  lilv_port_get_range(inst.Plugin(), angle, &dn, &mn, &xn);
  def = lilv_node_as_float(dn);
  min = lilv_node_as_float(mn);
  max = lilv_node_as_float(xn);
  lilv_node_free(dn);
  lilv_node_free(mn);
  lilv_node_free(xn);
  EXPECT_EQ(min, 0.0f);
  EXPECT_EQ(max, 360.0f);
  EXPECT_EQ(def, 0.0f);
  EXPECT_EQ(inst.Control("latency"), 0.0f);
  // One preset-free plug-in with a UI.
  LilvUIs* uis = lilv_plugin_get_uis(inst.Plugin());
  EXPECT_EQ(lilv_uis_size(uis), 1u);
  lilv_uis_free(uis);
}

// Hosts connect ports between runs (Ardour does on every buffer size or routing change):
// each run reads the buffers connected last, audio, the angle and a run longer than the
// largest block alike, and the output is still the VST 3 build's.
TEST(KelvoLv2, PortsConnectedAgainBetweenRuns) {
  struct Buffers {
    std::vector<float> left, right, outLeft, outRight;
    float angle = 0;
  };
  // Buffers of this test, longer than the largest block (256) so one run splits in pieces.
  constexpr uint32_t kLong = 1024;
  std::vector<Buffers> own(2);
  Instance inst(KelvoWorld(), kKelvoURI, kRate, Features{.maxBlock = 256});
  inst.Activate();
  const auto in = inst.AudioInputs(), out = inst.AudioOutputs();
  const uint32_t anglePort = *inst.PortIndex("param_0");
  auto connect = [&](Buffers& b, uint32_t n, uint32_t seed) {
    b.left = Noise(n, seed);
    b.right = Noise(n, seed + 1);
    b.outLeft.assign(n, -7.0f);
    b.outRight.assign(n, -7.0f);
    lilv_instance_connect_port(inst.get(), in[0], b.left.data());
    lilv_instance_connect_port(inst.get(), in[1], b.right.data());
    lilv_instance_connect_port(inst.get(), out[0], b.outLeft.data());
    lilv_instance_connect_port(inst.get(), out[1], b.outRight.data());
    lilv_instance_connect_port(inst.get(), anglePort, &b.angle);
  };
  auto expectVst3 = [](const Buffers& b, float angle, uint32_t n, uint32_t seed, int step) {
    const Render vst = RenderVst3({angle}, static_cast<int32_t>(n), seed);
    ASSERT_EQ(vst.size(), 2 * n);
    EXPECT_EQ(0, std::memcmp(b.outLeft.data(), vst.data(), n * sizeof(float))) << "step " << step;
    EXPECT_EQ(0, std::memcmp(b.outRight.data(), vst.data() + n, n * sizeof(float)))
        << "step " << step;
  };
  struct Step {
    size_t buffers;  // which of the test's buffer sets the ports are connected to
    uint32_t frames;
    float angle;
  };
  // A new set with the same angle, one with a new angle, back to the first, then runs
  // longer than the largest block on buffers the host moved between runs.
  const Step steps[] = {{0, 256, 90}, {1, 256, 90}, {0, 256, 30}, {1, kLong, 30}, {0, kLong, 200}};
  for (int i = 0; i < static_cast<int>(std::size(steps)); ++i) {
    const Step& s = steps[i];
    const auto seed = static_cast<uint32_t>(20 + 2 * i);
    Buffers& b = own[s.buffers];
    connect(b, s.frames, seed);
    b.angle = s.angle;
    inst.Run(s.frames);
    expectVst3(b, s.angle, s.frames, seed, i);
  }
  // The instance's own buffers again: the plug-in writes there, not into the test's.
  lilv_instance_connect_port(inst.get(), in[0], inst.Audio(in[0]));
  lilv_instance_connect_port(inst.get(), in[1], inst.Audio(in[1]));
  lilv_instance_connect_port(inst.get(), out[0], inst.Audio(out[0]));
  lilv_instance_connect_port(inst.get(), out[1], inst.Audio(out[1]));
  lilv_instance_connect_port(inst.get(), anglePort, &inst.Control("param_0"));
  const std::vector<float> before = own[0].outLeft;
  inst.Control("param_0") = 200;
  std::fill_n(inst.Audio(in[0]), 256, 0.5f);
  inst.Run(256);
  EXPECT_EQ(own[0].outLeft, before);
  EXPECT_NE(inst.Audio(out[0])[0], 0.0f);
}

// A read-only parameter's port connected to a new float gets its value; a value the host
// wrote over it is put right by the next run, also when the parameter did not change.
TEST(PortsLv2, ReadOnlyPortConnectedAgain) {
  Instance inst(PortsWorld(), kPortsURI, kRate, Features{.maxBlock = 64});
  inst.Activate();
  std::fill_n(inst.Audio(inst.AudioInputs()[0]), 64, 0.5f);
  inst.Control("param_10") = 2;
  inst.Run(64);
  ASSERT_EQ(inst.Control("param_12"), 1.0f);
  float meter = -1, latency = -1;
  lilv_instance_connect_port(inst.get(), *inst.PortIndex("param_12"), &meter);
  lilv_instance_connect_port(inst.get(), *inst.PortIndex("latency"), &latency);
  inst.Run(64);
  EXPECT_EQ(meter, 1.0f);
  EXPECT_EQ(latency, 0.0f);
  meter = -1;
  inst.Run(64);
  EXPECT_EQ(meter, 1.0f) << "written again although the gain did not change";
  inst.Control("param_10") = 0.5f;
  inst.Run(64);
  EXPECT_EQ(meter, 0.25f);
}

// ---- state ----

TEST(KelvoLv2, StateIsTheVst3ComponentState) {
  Instance lv2(KelvoWorld(), kKelvoURI, kRate);
  lv2.Activate();
  lv2.Control("param_0") = 90;
  lv2.Run(64);
  auto props = lv2.StateProperties();
  ASSERT_EQ(props.size(), 1u);
  ASSERT_TRUE(props.count("urn:arvexo:lv2#state"));

  auto cid = arvexo::host::FindClass(KelvoVst3(), "Kelvo Swivet");
  ASSERT_TRUE(cid);
  arvexo::host::Instance vst(KelvoVst3(), *cid);
  auto* comp = vst.component();
  ASSERT_EQ(comp->lpVtbl->initialize(comp, nullptr), vst3::kResultOk);
  ASSERT_EQ(vst.controller()->lpVtbl->setParamNormalized(vst.controller(), 0, 0.25),
            vst3::kResultOk);
  arvexo::host::HostStream s;
  ASSERT_EQ(comp->lpVtbl->getState(comp, s.stream()), vst3::kResultOk);
  EXPECT_EQ(props["urn:arvexo:lv2#state"], s.data);
  comp->lpVtbl->terminate(comp);
}

TEST(KelvoLv2, StateRestoresIntoAFreshInstance) {
  std::string saved;
  {
    Instance a(KelvoWorld(), kKelvoURI, kRate, Features{.maxBlock = 256});
    a.Activate();
    a.Control("param_0") = 123.25f;
    a.Run(256);
    saved = a.SaveState();
  }
  EXPECT_NE(saved.find("urn:arvexo:lv2#state"), std::string::npos);
  Instance b(KelvoWorld(), kKelvoURI, kRate, Features{.maxBlock = 256});
  b.Activate();
  b.RestoreState(saved);
  EXPECT_EQ(b.Control("param_0"), 123.25f);
  const auto left = Noise(256, 0), right = Noise(256, 1);
  std::copy(left.begin(), left.end(), b.Audio(b.AudioInputs()[0]));
  std::copy(right.begin(), right.end(), b.Audio(b.AudioInputs()[1]));
  b.Run(256);
  // The same as an instance that was set to the angle directly.
  const Render expected = RenderLv2({123.25f}, 256, 0);
  EXPECT_EQ(0, std::memcmp(b.Audio(b.AudioOutputs()[0]), expected.data(), 256 * sizeof(float)));
  EXPECT_EQ(0,
            std::memcmp(b.Audio(b.AudioOutputs()[1]), expected.data() + 256, 256 * sizeof(float)));
  EXPECT_NE(0, std::memcmp(b.Audio(b.AudioOutputs()[0]), left.data(), 256 * sizeof(float)));
}

// The host owns the ports: a state restored without touching them does not override them.
TEST(KelvoLv2, RestoreDoesNotFightThePorts) {
  std::string saved;
  {
    Instance a(KelvoWorld(), kKelvoURI, kRate, Features{.maxBlock = 256});
    a.Activate();
    a.Control("param_0") = 90;
    a.Run(256);
    saved = a.SaveState();
  }
  auto run = [](Instance& i, uint32_t seed) {
    const auto l = Noise(256, seed), r = Noise(256, seed + 1);
    std::copy(l.begin(), l.end(), i.Audio(i.AudioInputs()[0]));
    std::copy(r.begin(), r.end(), i.Audio(i.AudioInputs()[1]));
    i.Run(256);
    std::vector<float> out(i.Audio(i.AudioOutputs()[0]), i.Audio(i.AudioOutputs()[0]) + 256);
    out.insert(out.end(), i.Audio(i.AudioOutputs()[1]), i.Audio(i.AudioOutputs()[1]) + 256);
    return out;
  };
  Instance host(KelvoWorld(), kKelvoURI, kRate, Features{.maxBlock = 256});
  host.Activate();
  host.Control("param_0") = 0;
  (void)run(host, 1);
  // The plug-in's state says 90 degrees; the host's port still says 0 and is not touched.
  host.RestoreState(saved, /*setPorts=*/false);
  ASSERT_EQ(host.Control("param_0"), 0.0f);
  const auto afterRestore = run(host, 5);

  Instance plain(KelvoWorld(), kKelvoURI, kRate, Features{.maxBlock = 256});
  plain.Activate();
  plain.Control("param_0") = 0;
  (void)run(plain, 1);
  EXPECT_EQ(afterRestore, run(plain, 5));
}

// ---- presets ----

TEST(TestBundleLv2, FactoryProgramsArePresets) {
  auto presets = TestWorld().Presets(kProgramsURI);
  ASSERT_EQ(presets.size(), 3u);
  Instance inst(TestWorld(), kProgramsURI, kRate);
  inst.Activate();
  std::vector<std::string> labels;
  for (const auto& [uri, label] : presets) {
    labels.push_back(label);
    // Preset N is program N - 1, which sets Gain to (N - 1) / 10: the preset carries it as
    // the port value.
    const int n = std::atoi(uri.substr(uri.rfind("#preset") + 7).c_str());
    inst.ApplyPreset(uri);
    EXPECT_FLOAT_EQ(inst.Control("param_0"), static_cast<float>(n - 1) / 10.0f) << uri;
  }
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(labels, (std::vector<std::string>{"A", "B", "C"}));
  // The program-change parameter has no port: it travels in the state.
  for (uint32_t i = 0; i < inst.PortCount(); ++i) {
    const LilvNode* sym =
        lilv_port_get_symbol(inst.Plugin(), lilv_plugin_get_port_by_index(inst.Plugin(), i));
    EXPECT_STRNE(lilv_node_as_string(sym), "param_1000");
  }
}

// ---- notes and transport ----

TEST(TestBundleLv2, NotesAtTheirFrames) {
  Instance inst(TestWorld(), kPassURI, kRate, Features{.maxBlock = 256});
  inst.Activate();
  inst.AddMidi(0, {0x90, 60, 100});
  inst.AddMidi(17, {0x91, 62, 1});
  inst.AddMidi(17, {0xB0, 7, 100});  // not a note: not passed on
  inst.AddMidi(255, {0x80, 60, 64});
  inst.Run(256);
  const auto out = inst.OutputMidi();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].frame, 0);
  EXPECT_EQ(out[0].bytes, (std::vector<uint8_t>{0x90, 60, 100}));
  EXPECT_EQ(out[1].frame, 17);
  EXPECT_EQ(out[1].bytes, (std::vector<uint8_t>{0x91, 62, 1}));
  EXPECT_EQ(out[2].frame, 255);
  EXPECT_EQ(out[2].bytes, (std::vector<uint8_t>{0x80, 60, 64}));
  inst.Run(256);
  EXPECT_TRUE(inst.OutputMidi().empty());
}

// A bus that declares a negative channel count has no ports; the others keep theirs.
TEST(TestBundleLv2, BusWithNegativeChannelCountHasNoPorts) {
  auto inst = Instance::TryCreate(TestWorld(), "urn:arvexo:dev.arvexo.test.buses", kRate,
                                  Features{.maxBlock = 256});
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(inst->AudioInputs().size(), 7u);   // "Surround In" 6 + "Side" 1
  EXPECT_EQ(inst->AudioOutputs().size(), 2u);  // "Main Out"; "Broken Out" declares -1
}

TEST(TestBundleLv2, TransportFromTimePosition) {
  char path[] = "/tmp/lv2-trace-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  setenv("ARVEXO_TEST_TRACE", path, 1);
  {
    Instance inst(TestWorld(), kRecorderURI, kRate, Features{.maxBlock = 128});
    inst.Activate();
    inst.AddPosition(96000, 1, 120, 2, 1.5f, 4, 4);
    inst.Run(128);
    inst.Run(128);
  }
  unsetenv("ARVEXO_TEST_TRACE");
  std::ifstream in(path);
  std::vector<std::string> transport;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("transport ", 0) == 0) transport.push_back(line);
  }
  std::remove(path);
  ASSERT_EQ(transport.size(), 2u);
  // Bar 2 of 4/4 starts at quarter 8; 1.5 beats in gives 9.5. 128 samples at 120 bpm and
  // 48 kHz move on 128 / 24000 quarters.
  EXPECT_NE(transport[0].find("play=1 "), std::string::npos) << transport[0];
  EXPECT_NE(transport[0].find(" tempo=120 sig=4/4 ptm=9.5 bar=8 "), std::string::npos)
      << transport[0];
  EXPECT_NE(transport[0].find(" pts=96000 "), std::string::npos) << transport[0];
  EXPECT_NE(transport[0].find(" has=111100"), std::string::npos) << transport[0];
  EXPECT_NE(transport[1].find(" pts=96128 "), std::string::npos) << transport[1];
  char ptm[64];
  std::snprintf(ptm, sizeof ptm, " ptm=%.17g ", 9.5 + 128.0 / 24000.0);
  EXPECT_NE(transport[1].find(ptm), std::string::npos) << transport[1];
}

// ---- ports of every kind ----

TEST(PortsLv2, PortDescriptions) {
  Instance inst(PortsWorld(), kPortsURI, kRate);
  const LilvPlugin* p = inst.Plugin();
  LilvWorld* w = PortsWorld().get();
  auto has = [&](const char* symbol, const char* property) {
    LilvNode* s = lilv_new_string(w, symbol);
    LilvNode* prop = lilv_new_uri(w, property);
    const LilvPort* port = lilv_plugin_get_port_by_symbol(p, s);
    const bool yes = port && lilv_port_has_property(p, port, prop);
    lilv_node_free(s);
    lilv_node_free(prop);
    return yes;
  };
  struct Case {
    const char* symbol;
    const char* property;
    bool expected;
  };
  const Case cases[] = {
      {"enabled", LV2_CORE__toggled, true},         {"param_14", LV2_CORE__enumeration, true},
      {"param_14", LV2_CORE__integer, true},        {"param_15", LV2_CORE__toggled, true},
      {"param_16", LV2_CORE__integer, true},        {"param_16", LV2_CORE__enumeration, false},
      {"param_13", LV2_PORT_PROPS__notOnGUI, true}, {"param_10", LV2_PORT_PROPS__notOnGUI, false},
      {"latency", LV2_CORE__reportsLatency, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(has(c.symbol, c.property), c.expected) << c.symbol << " " << c.property;

  // The bypass parameter is the host's enable port, default on.
  LilvNode* enabled = lilv_new_uri(w, LV2_CORE__enabled);
  LilvNode* input = lilv_new_uri(w, LV2_CORE__InputPort);
  const LilvPort* port = lilv_plugin_get_port_by_designation(p, input, enabled);
  lilv_node_free(enabled);
  ASSERT_TRUE(port);
  EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(p, port)), "enabled");
  EXPECT_EQ(inst.Control("enabled"), 1.0f);
  // The meter is an output; the list has three labelled points; "Steps" runs -2 .. 5.
  EXPECT_FALSE(
      lilv_port_is_a(p, lilv_plugin_get_port_by_index(p, *inst.PortIndex("param_12")), input));
  lilv_node_free(input);
  LilvScalePoints* points =
      lilv_port_get_scale_points(p, lilv_plugin_get_port_by_index(p, *inst.PortIndex("param_14")));
  EXPECT_EQ(lilv_scale_points_size(points), 3u);
  lilv_scale_points_free(points);
  LilvNode *dn, *mn, *xn;
  lilv_port_get_range(p, lilv_plugin_get_port_by_index(p, *inst.PortIndex("param_16")), &dn, &mn,
                      &xn);
  EXPECT_EQ(lilv_node_as_float(mn), -2.0f);
  EXPECT_EQ(lilv_node_as_float(xn), 5.0f);
  lilv_node_free(dn);
  lilv_node_free(mn);
  lilv_node_free(xn);
  // A unit without a units: term is rendered from its text.
  LilvNode* unit = lilv_new_uri(w, LV2_UNITS__unit);
  LilvNodes* units =
      lilv_port_get_value(p, lilv_plugin_get_port_by_index(p, *inst.PortIndex("param_17")), unit);
  EXPECT_EQ(lilv_nodes_size(units), 1u);
  lilv_nodes_free(units);
  lilv_node_free(unit);
}

// Enable (1) runs the gain; 0 bypasses it; the read-only meter reports the gain in effect.
TEST(PortsLv2, EnableAndReadOnlyPorts) {
  Instance inst(PortsWorld(), kPortsURI, kRate, Features{.maxBlock = 64});
  inst.Activate();
  std::fill_n(inst.Audio(inst.AudioInputs()[0]), 64, 0.5f);
  struct Case {
    float enabled, gain, out, meter;
  };
  const Case cases[] = {
      {1, 2, 1.0f, 1.0f}, {0, 2, 0.5f, 0.5f}, {1, 0.5f, 0.25f, 0.25f}, {1, 2, 1.0f, 1.0f}};
  for (const Case& c : cases) {
    inst.Control("enabled") = c.enabled;
    inst.Control("param_10") = c.gain;
    inst.Run(64);
    EXPECT_EQ(inst.Audio(inst.AudioOutputs()[0])[63], c.out) << c.enabled << " " << c.gain;
    EXPECT_EQ(inst.Control("param_12"), c.meter) << c.enabled << " " << c.gain;
  }
}

// ---- faults ----

// A processor that throws inside run() (the lifecycle class's Fault choice, here in
// GetLatencySamples) is logged as a panic in lv2.run; the host's run goes on, and so do the
// following blocks.
TEST(TestBundleLv2, FaultsInRunAreContained) {
  Instance inst(TestWorld(), "urn:arvexo:dev.arvexo.test.lifecycle", kRate,
                Features{.maxBlock = 64});
  inst.Activate();
  inst.Run(64);
  EXPECT_EQ(inst.Control("latency"), 17.0f);
  inst.Control("param_900") = 5;  // "GetLatencySamples"
  StderrCapture err;
  inst.Run(64);
  const std::string log = err.Take();
  EXPECT_NE(log.find("arvexo: panic in lv2.run: test fault in GetLatencySamples"),
            std::string::npos)
      << log;
  inst.Control("latency") = -1;
  inst.Run(64);
  EXPECT_EQ(inst.Control("latency"), 17.0f) << "the next block runs normally";
}

// ---- what the Turtle declares ----

using URISet = std::set<std::string>;

URISet Values(LilvWorld* w, const char* subject, const char* predicate) {
  LilvNode* s = lilv_new_uri(w, subject);
  LilvNode* p = lilv_new_uri(w, predicate);
  LilvNodes* found = lilv_world_find_nodes(w, s, p, nullptr);
  URISet out;
  LILV_FOREACH(nodes, i, found)
  out.insert(lilv_node_as_string(lilv_nodes_get(found, i)));
  lilv_nodes_free(found);
  lilv_node_free(p);
  lilv_node_free(s);
  return out;
}

// The values of a plug-in's own property (lilv reads the plug-in's data on first use).
URISet PluginValues(LilvWorld* w, const LilvPlugin* plugin, const char* predicate) {
  LilvNode* p = lilv_new_uri(w, predicate);
  LilvNodes* found = lilv_plugin_get_value(plugin, p);
  URISet out;
  LILV_FOREACH(nodes, i, found)
  out.insert(lilv_node_as_string(lilv_nodes_get(found, i)));
  lilv_nodes_free(found);
  lilv_node_free(p);
  return out;
}

URISet Union(URISet a, const URISet& b) {
  a.insert(b.begin(), b.end());
  return a;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The URIs of `table` that the binary holds as C strings: the ones its code compares a
// host's feature or option keys with (the Turtle text it generates uses prefixed names).
URISet UsedBy(const std::string& binary, std::initializer_list<const char*> table) {
  URISet out;
  for (const char* uri : table) {
    if (binary.find(std::string(uri) + '\0') != std::string::npos) out.insert(uri);
  }
  return out;
}

// Every feature a host can pass, and every option key.
const std::initializer_list<const char*> kFeatureURIs = {
    LV2_URID__map,
    LV2_URID__unmap,
    LV2_OPTIONS__options,
    LV2_WORKER__schedule,
    LV2_LOG__log,
    LV2_STATE__loadDefaultState,
    LV2_STATE__makePath,
    LV2_STATE__mapPath,
    LV2_STATE__freePath,
    LV2_STATE__threadSafeRestore,
    LV2_INSTANCE_ACCESS_URI,
    LV2_DATA_ACCESS_URI,
    LV2_UI__parent,
    LV2_UI__resize,
    LV2_UI__touch,
    LV2_UI__portMap,
    LV2_UI__portSubscribe,
    LV2_UI__requestValue,
    LV2_UI__idleInterface,
    LV2_UI__noUserResize,
    LV2_BUF_SIZE__boundedBlockLength,
    LV2_BUF_SIZE__fixedBlockLength,
    LV2_BUF_SIZE__powerOf2BlockLength,
    LV2_BUF_SIZE__coarseBlockLength,
};
const std::initializer_list<const char*> kOptionURIs = {
    LV2_BUF_SIZE__maxBlockLength, LV2_BUF_SIZE__minBlockLength, LV2_BUF_SIZE__nominalBlockLength,
    LV2_BUF_SIZE__sequenceSize,   LV2_PARAMETERS__sampleRate,   LV2_UI__scaleFactor,
    LV2_UI__updateRate,           LV2_UI__windowTitle,          LV2_UI__foregroundColor,
    LV2_UI__backgroundColor,
};
// Interfaces a descriptor's extension_data can return.
const std::initializer_list<const char*> kPluginInterfaces = {
    LV2_STATE__interface, LV2_WORKER__interface, LV2_OPTIONS__interface};
const std::initializer_list<const char*> kUIInterfaces = {
    LV2_UI__idleInterface, LV2_UI__resize, LV2_UI__showInterface, LV2_OPTIONS__interface};

std::string BinaryPath(const LilvNode* uri) {
  char* path = lilv_file_uri_parse(lilv_node_as_uri(uri), nullptr);
  std::string out = path ? path : "";
  lilv_free(path);
  return out;
}

// Each plug-in of each bundle declares every feature and option its binary looks for and
// exactly the extension data its descriptor returns.
TEST(DescriptionLv2, PluginsDeclareWhatTheyUse) {
  struct Case {
    World* world;
    const char* uri;
    URISet required;
  };
  const Case cases[] = {
      {&KelvoWorld(), kKelvoURI, {}},
      // Notes need the URID map.
      {&TestWorld(), kPassURI, {LV2_URID__map}},
      {&PortsWorld(), kPortsURI, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    LilvWorld* w = c.world->get();
    const LilvPlugin* p = c.world->Plugin(c.uri);
    const URISet required = PluginValues(w, p, LV2_CORE__requiredFeature);
    const URISet optional = PluginValues(w, p, LV2_CORE__optionalFeature);
    EXPECT_EQ(required, c.required);
    const URISet features = Union(required, optional);
    EXPECT_EQ(features.size(), required.size() + optional.size()) << "required and optional";
    for (const char* f : {LV2_URID__map, LV2_OPTIONS__options, LV2_CORE__hardRTCapable})
      EXPECT_TRUE(features.count(f)) << f;

    const std::string binary = BinaryPath(lilv_plugin_get_library_uri(p));
    const std::string bytes = ReadFile(binary);
    ASSERT_FALSE(bytes.empty()) << binary;
    for (const std::string& used : UsedBy(bytes, kFeatureURIs))
      EXPECT_TRUE(features.count(used)) << "uses " << used << " undeclared";
    const URISet options = Union(PluginValues(w, p, LV2_OPTIONS__supportedOption),
                                 PluginValues(w, p, LV2_OPTIONS__requiredOption));
    EXPECT_TRUE(options.count(LV2_BUF_SIZE__maxBlockLength));
    for (const std::string& used : UsedBy(bytes, kOptionURIs))
      EXPECT_TRUE(options.count(used)) << "reads option " << used << " undeclared";

    Instance inst(*c.world, c.uri, kRate);
    const LV2_Descriptor* d = lilv_instance_get_descriptor(inst.get());
    URISet returned;
    for (const char* uri : kPluginInterfaces) {
      if (d->extension_data(uri)) returned.insert(uri);
    }
    EXPECT_EQ(PluginValues(w, p, LV2_CORE__extensionData), returned);
    EXPECT_TRUE(returned.count(LV2_STATE__interface));
  }
}

// Kelvo-Swivet's UI: an X11 UI in its own binary that needs the parent window, asks for
// everything else it uses as optional, and lists the idle interface both as a feature and
// as extension data (suil drives idle() only then).
TEST(DescriptionLv2, UIDeclaresWhatItUses) {
  LilvWorld* w = KelvoWorld().get();
  const LilvPlugin* p = KelvoWorld().Plugin(kKelvoURI);
  LilvUIs* uis = lilv_plugin_get_uis(p);
  ASSERT_EQ(lilv_uis_size(uis), 1u);
  const LilvUI* ui = lilv_uis_get(uis, lilv_uis_begin(uis));
  const std::string uri = lilv_node_as_uri(lilv_ui_get_uri(ui));
  LilvNode* x11 = lilv_new_uri(w, LV2_UI__X11UI);
  EXPECT_TRUE(lilv_ui_is_a(ui, x11));
  lilv_node_free(x11);
  const std::string binary = BinaryPath(lilv_ui_get_binary_uri(ui));
  const std::string plugin = BinaryPath(lilv_plugin_get_library_uri(p));
  lilv_uis_free(uis);
  EXPECT_NE(binary, plugin);

  const URISet required = Values(w, uri.c_str(), LV2_CORE__requiredFeature);
  const URISet optional = Values(w, uri.c_str(), LV2_CORE__optionalFeature);
  EXPECT_EQ(required, URISet{LV2_UI__parent});
  const URISet features = Union(required, optional);
  for (const char* f :
       {LV2_UI__idleInterface, LV2_UI__resize, LV2_UI__touch, LV2_OPTIONS__options, LV2_URID__map})
    EXPECT_TRUE(optional.count(f)) << f;
  const std::string bytes = ReadFile(binary);
  ASSERT_FALSE(bytes.empty()) << binary;
  for (const std::string& used : UsedBy(bytes, kFeatureURIs))
    EXPECT_TRUE(features.count(used)) << "uses " << used << " undeclared";
  const URISet options = Union(Values(w, uri.c_str(), LV2_OPTIONS__supportedOption),
                               Values(w, uri.c_str(), LV2_OPTIONS__requiredOption));
  for (const std::string& used : UsedBy(bytes, kOptionURIs))
    EXPECT_TRUE(options.count(used)) << "reads option " << used << " undeclared";

  // The UI's descriptor answers extension_data without an instance, as suil asks it.
  void* lib = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(lib) << dlerror();
  using DescriptorFunc = const LV2UI_Descriptor* (*)(uint32_t);
  auto descriptorOf = reinterpret_cast<DescriptorFunc>(dlsym(lib, "lv2ui_descriptor"));
  ASSERT_TRUE(descriptorOf);
  const LV2UI_Descriptor* d = nullptr;
  for (uint32_t i = 0; (d = descriptorOf(i)) && uri != d->URI; ++i) {
  }
  ASSERT_TRUE(d) << uri;
  URISet returned;
  for (const char* iface : kUIInterfaces) {
    if (d->extension_data(iface)) returned.insert(iface);
  }
  EXPECT_EQ(Values(w, uri.c_str(), LV2_CORE__extensionData), returned);
  EXPECT_TRUE(returned.count(LV2_UI__idleInterface));
  // The library stays loaded, as hosts keep UI libraries.
}

// Version, author and project of every plug-in: the minor and micro version from the
// class's version, the maintainer, the project and its name, and the licence where the
// class states one.
TEST(DescriptionLv2, VersionAuthorAndProject) {
  struct Case {
    World* world;
    const char* uri;
    int minor, micro;
    const char* author;
    const char* project;
    URISet licenses;
  };
  const Case cases[] = {
      {&KelvoWorld(),
       kKelvoURI,
       0,
       0,
       "Quillfen",
       "Kelvo-Swivet",
       {"http://opensource.org/licenses/isc"}},
      {&PortsWorld(), kPortsURI, 2, 3, "Arvexo", "arvexo-lv2-ports", {}},
      {&TestWorld(), kPassURI, 0, 0, "Arvexo", "arvexo-test", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    LilvWorld* w = c.world->get();
    const LilvPlugin* p = c.world->Plugin(c.uri);
    for (auto [predicate, expected] :
         {std::pair{LV2_CORE__minorVersion, c.minor}, std::pair{LV2_CORE__microVersion, c.micro}}) {
      LilvNode* pred = lilv_new_uri(w, predicate);
      LilvNodes* v = lilv_plugin_get_value(p, pred);
      ASSERT_EQ(lilv_nodes_size(v), 1u) << predicate;
      const LilvNode* n = lilv_nodes_get_first(v);
      EXPECT_TRUE(lilv_node_is_int(n)) << predicate;
      EXPECT_EQ(lilv_node_as_int(n), expected) << predicate;
      lilv_nodes_free(v);
      lilv_node_free(pred);
    }
    LilvNode* author = lilv_plugin_get_author_name(p);
    ASSERT_TRUE(author);
    EXPECT_STREQ(lilv_node_as_string(author), c.author);
    lilv_node_free(author);
    LilvNode* project = lilv_plugin_get_project(p);
    ASSERT_TRUE(project);
    const URISet names = Values(w, lilv_node_as_uri(project), "http://usefulinc.com/ns/doap#name");
    EXPECT_EQ(names, URISet{c.project});
    lilv_node_free(project);
    EXPECT_EQ(PluginValues(w, p, "http://usefulinc.com/ns/doap#license"), c.licenses);
  }
}

// ---- host features ----

TEST(FeaturesLv2, RequiredFeaturesRefuseCleanly) {
  struct Case {
    World* world;
    const char* uri;
    Features features;
    bool instantiates;
    const char* log;
  };
  Features none{.map = false, .unmap = false, .options = false, .boundedBlockLength = false};
  const Case cases[] = {
      // Notes need mapped MIDI events: no URID map, no instance, and the reason logged.
      {&TestWorld(), kPassURI, none, false,
       "arvexo: lv2: the host does not provide the required feature "
       "http://lv2plug.in/ns/ext/urid#map"},
      {&TestWorld(), kPassURI, Features{}, true, ""},
      // Without events, every feature is optional (lv2apply gives none).
      {&KelvoWorld(), kKelvoURI, none, true, ""},
      {&KelvoWorld(), kKelvoURI, Features{.map = true, .unmap = false, .options = false}, true, ""},
  };
  for (const Case& c : cases) {
    StderrCapture err;
    auto inst = Instance::TryCreate(*c.world, c.uri, kRate, c.features);
    const std::string log = err.Take();
    EXPECT_EQ(inst != nullptr, c.instantiates) << c.uri;
    if (*c.log) {
      EXPECT_NE(log.find(c.log), std::string::npos) << log;
    } else {
      EXPECT_EQ(log, "") << c.uri;
    }
  }
}

// Without the URID map the state cannot be saved, and says so instead of crashing.
TEST(FeaturesLv2, StateWithoutMap) {
  auto inst =
      Instance::TryCreate(KelvoWorld(), kKelvoURI, kRate, Features{.map = false, .unmap = false});
  ASSERT_TRUE(inst);
  EXPECT_THROW(inst->StateProperties(), std::runtime_error);
}

}  // namespace
