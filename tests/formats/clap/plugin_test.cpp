// The CLAP front-end through our own CLAP host side, with the built Kelvo-Swivet.clap and
// arvexo-test.clap: entry and factory, descriptors, the activation state machine, process
// with sample-accurate parameter events, notes, parameters, state and the small extensions.
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>

#include "fixture.h"

namespace arvexo::claptest {
namespace {

// ---- entry and factory ----

TEST(ClapEntry, ExportsOnlyTheEntryAndCountsInitAndDeinit) {
  Library& lib = Kelvo();
  // RTLD_NOLOAD returns a handle only if the library is already loaded, so this inspects the copy
  // the fixture uses. The dlclose at the end gives back just this extra reference.
  void* dl = dlopen(lib.path().c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(dl, nullptr);
  EXPECT_EQ(dlsym(dl, "clap_entry"), lib.entry());
  // The entry points of the VST 3 build must not be visible in the CLAP library.
  EXPECT_EQ(dlsym(dl, "GetPluginFactory"), nullptr);
  EXPECT_EQ(dlsym(dl, "ModuleEntry"), nullptr);
  const clap_plugin_entry* e = lib.entry();
  EXPECT_EQ(e->clap_version.major, 1u);
  // The fixture holds one init; a second one and both deinits, then a surplus deinit.
  ASSERT_TRUE(e->init(lib.path().c_str()));
  // The count goes from 2 to 1 here, so the factory stays available. The next deinit brings it to
  // 0 and get_factory returns null; the surplus one must not take it below 0, or the init after it
  // would not bring the factory back.
  e->deinit();
  EXPECT_NE(e->get_factory(CLAP_PLUGIN_FACTORY_ID), nullptr) << "one init is still outstanding";
  e->deinit();
  EXPECT_EQ(e->get_factory(CLAP_PLUGIN_FACTORY_ID), nullptr);
  e->deinit();  // harmless
  // Restores the one init that the shared library object relies on; without it, later tests in
  // this binary would find no factory.
  ASSERT_TRUE(e->init(lib.path().c_str()));
  EXPECT_EQ(e->get_factory(CLAP_PLUGIN_FACTORY_ID), lib.factory());
  EXPECT_EQ(lib.factory()->get_plugin_count(lib.factory()), 1u);
  dlclose(dl);
}

TEST(ClapFactory, RefusesUnknownFactoriesAndIDs) {
  Library& lib = Kelvo();
  const clap_plugin_entry* e = lib.entry();
  EXPECT_EQ(e->get_factory("clap.plugin-factory/2"), nullptr);
  EXPECT_EQ(e->get_factory("clap.preset-discovery-factory/2"), nullptr);
  EXPECT_EQ(e->get_factory(nullptr), nullptr);
  Host host;
  const clap_plugin_factory* f = lib.factory();
  // The first ID extends the real one and the second cuts it short, so a comparison by prefix in
  // either direction would be caught.
  for (const char* id :
       {"example.quillfen.kelvo-swivet.extra", "example.quillfen.kelvo", "", "x"}) {
    EXPECT_EQ(f->create_plugin(f, host.get(), id), nullptr) << id;
  }
  EXPECT_EQ(f->create_plugin(f, nullptr, kKelvoID), nullptr);
  EXPECT_EQ(f->create_plugin(f, host.get(), nullptr), nullptr);
  // Kelvo's factory has one plug-in, which makes 1 the first index out of range.
  EXPECT_EQ(f->get_plugin_descriptor(f, 1), nullptr);
  EXPECT_EQ(f->get_plugin_descriptor(f, UINT32_MAX), nullptr);
}

// The main categories CLAP defines for plug-ins. Features such as "stereo" or "arvexo:spatial"
// only refine one of them and do not count.
bool IsMainCategory(const std::string& f) {
  return f == "instrument" || f == "audio-effect" || f == "note-effect" || f == "note-detector" ||
         f == "analyzer";
}

TEST(ClapFactory, KelvoDescriptor) {
  auto d = Kelvo().Describe();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].id, kKelvoID);
  EXPECT_EQ(d[0].name, "Kelvo Swivet");
  EXPECT_EQ(d[0].vendor, "Quillfen");
  EXPECT_EQ(d[0].url, "https://quillfen.example");
  EXPECT_EQ(d[0].versionText, "1.0.0");
  EXPECT_TRUE(clap_version_is_compatible(d[0].version));
  // Compared as a vector, so the order counts too, with the main category first.
  EXPECT_EQ(d[0].features, (std::vector<std::string>{"audio-effect", "arvexo:spatial", "stereo"}));
  // The instance's desc is the factory's descriptor.
  Running r(Kelvo(), kKelvoID);
  // Compares pointers: the instance must refer to the factory's own descriptor and not to an equal
  // copy.
  EXPECT_EQ(r.plugin.get()->desc, Kelvo().Find(kKelvoID));
}

TEST(ClapFactory, EveryTestDescriptorIsComplete) {
  auto all = TestBundle().Describe();
  // Guards the loop below, which would pass without checking anything if the bundle listed no
  // classes.
  ASSERT_GT(all.size(), 20u);
  std::set<std::string> ids;
  for (const Descriptor& d : all) {
    SCOPED_TRACE(d.id);
    EXPECT_FALSE(d.nullFeatures);
    // find_first_not_of returns npos for an empty string as well as for one made of blanks, so
    // both are rejected.
    EXPECT_NE(d.id.find_first_not_of(' '), std::string::npos);
    EXPECT_NE(d.name.find_first_not_of(' '), std::string::npos);
    EXPECT_TRUE(ids.insert(d.id).second) << "duplicate ID";
    EXPECT_TRUE(std::any_of(d.features.begin(), d.features.end(), IsMainCategory));
    std::set<std::string> unique(d.features.begin(), d.features.end());
    EXPECT_EQ(unique.size(), d.features.size()) << "duplicate feature";
  }
  // Returns a copy of the descriptor. The ID must be in the list, since the search result is
  // dereferenced directly.
  auto find = [&](const std::string& id) {
    return *std::find_if(all.begin(), all.end(), [&](const Descriptor& d) { return d.id == id; });
  };
  EXPECT_EQ(find("dev.arvexo.test.midimap").features[0], "instrument");
  EXPECT_EQ(find("dev.arvexo.test.pass").features,
            (std::vector<std::string>{"audio-effect", "stereo"}));
}

// ---- life cycle ----

TEST(ClapLifecycle, CreateAndDestroyWithoutInitOrActivation) {
  Host host;
  { Plugin p(Kelvo(), host, kKelvoID); }
  {
    // The block above destroys an instance that was never initialized; this one is initialized but
    // never activated.
    Plugin p(Kelvo(), host, kKelvoID);
    ASSERT_TRUE(p.Init());
    EXPECT_FALSE(p.Init()) << "init twice";
  }
  // Every test class that gives an instance survives init and destroy; the ones that
  // give none (no processor, invalid factory programs) are refused at create.
  std::set<std::string> refused;
  for (const Descriptor& d : TestBundle().Describe()) {
    Host h;
    const clap_plugin_factory* f = TestBundle().factory();
    const clap_plugin* p = f->create_plugin(f, h.get(), d.id.c_str());
    // A refusal is collected rather than failed here; the checks after the loop decide which
    // classes may refuse.
    if (!p) {
      refused.insert(d.id);
      continue;
    }
    EXPECT_TRUE(p->init(p)) << d.id;
    p->destroy(p);
  }
  EXPECT_TRUE(refused.count("dev.arvexo.test.null"));
  EXPECT_TRUE(refused.count("dev.arvexo.test.programs.badid"));
  EXPECT_FALSE(refused.count("dev.arvexo.test.programs"));
}

// Walks one instance through its states and tries the calls that are not allowed in each, then
// shows that the allowed ones still work afterwards. The order of the steps matters, because each
// check depends on the state the previous ones left.
TEST(ClapLifecycle, StateMachineRefusesOutOfOrderCalls) {
  Running r(Kelvo(), kKelvoID);
  ASSERT_TRUE(r.ok);
  Plugin& p = r.plugin;
  EXPECT_FALSE(p.get()->start_processing(p.get())) << "start before activate";
  ProcessCall call(64, {2}, {2});
  FillNoise(call.in, 1);
  // A value that silence cannot have, so the zero found below must have been written by the
  // refused process call.
  for (auto& ch : call.out.samples[0]) std::fill(ch.begin(), ch.end(), 7.0f);
  EXPECT_EQ(p.Process(call.Record(64)), CLAP_PROCESS_ERROR) << "process before activate";
  EXPECT_EQ(call.out.samples[0][0][10], 0.0f) << "out-of-order process leaves silence";

  ASSERT_TRUE(p.Activate(48000, 1, 64));
  EXPECT_FALSE(p.get()->activate(p.get(), 48000, 1, 64)) << "activate twice";
  // Active is not enough: process is accepted only after start_processing has succeeded as well.
  EXPECT_EQ(p.Process(call.Record(64)), CLAP_PROCESS_ERROR) << "process before start_processing";
  ASSERT_TRUE(p.StartProcessing());
  EXPECT_EQ(p.Process(call.Record(64)), CLAP_PROCESS_CONTINUE);
  p.Reset();
  EXPECT_EQ(p.Process(call.Record(64)), CLAP_PROCESS_CONTINUE) << "process after reset";
  p.StopProcessing();
  p.Deactivate();
  p.get()->deactivate(p.get());  // a second deactivate is logged and ignored
  // A second activation may change the rate and the block limits. Here minimum and maximum are
  // equal, so blocks have exactly 32 frames.
  ASSERT_TRUE(p.Activate(96000, 32, 32));
  ASSERT_TRUE(p.StartProcessing());
  EXPECT_EQ(p.Process(call.Record(32)), CLAP_PROCESS_CONTINUE);
  // The host log must hold at least one line that blames the host for the calls made out of order
  // above.
  const auto logs = r.host.Logs();
  EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const Host::LogLine& l) {
    return l.severity == CLAP_LOG_HOST_MISBEHAVING;
  }));
  // Destroyed while processing: switched off first, no crash (the destructor's teardown
  // is skipped to show it).
  p.Destroy();
}

// Each row gives a rate, a minimum and maximum block size, and whether activation must succeed.
// The largest block accepted is 1048576 (2 to the power 20), and one more is refused. So are rates
// that are zero, negative or not finite, a minimum of 0, and a minimum above the maximum.
TEST(ClapLifecycle, ActivationBounds) {
  struct Case {
    double rate;
    uint32_t min, max;
    bool ok;
  } cases[] = {
      {48000, 1, 4096, true},
      {1234.5678, 1, 17, true},
      {768000, 16384, 16384, true},
      {44100, 2027, 2027, true},
      {22050, 10, 10, true},
      {48000, 1, 1048576, true},
      {48000, 1, 1048577, false},
      {0, 1, 64, false},
      {-48000, 1, 64, false},
      {std::nan(""), 1, 64, false},
      {std::numeric_limits<double>::infinity(), 1, 64, false},
      {48000, 0, 64, false},
      {48000, 65, 64, false},
      {48000, 1, 0x80000000u, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " " << c.min << ".." << c.max);
    Running r(Kelvo(), kKelvoID);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.plugin.Activate(c.rate, c.min, c.max), c.ok);
    // After a refused activation there is nothing to process.
    if (!c.ok) continue;
    ASSERT_TRUE(r.plugin.StartProcessing());
    // Limits the buffers for the row with the 1048576 maximum. In every accepted row the result is
    // still at least the minimum; for the fixed size of 16384 it is exactly that.
    const uint32_t n = std::min<uint32_t>(c.max, 16384);
    ProcessCall call(n, {2}, {2});
    FillNoise(call.in, 2);
    ASSERT_EQ(r.plugin.Process(call.Record(n)), CLAP_PROCESS_CONTINUE);
    for (const auto& ch : call.out.samples[0]) {
      // The input is noise and the angle is 0, so a zero in the output would mean a frame that was
      // not written.
      EXPECT_TRUE(
          std::all_of(ch.begin(), ch.end(), [](float v) { return std::isfinite(v) && v != 0.0f; }));
    }
  }
}

// ---- process ----

// Kelvo at a given angle through a flush, then one block.
std::vector<std::vector<float>> RotateBlock(double angle, const AudioPorts& input, uint32_t n) {
  // Each call uses a fresh instance and sends the angle before activation, so it holds from the
  // first sample on and no earlier angle can influence the block.
  Running r(Kelvo(), kKelvoID);
  InputEvents in;
  OutputEvents out;
  in.ParamValue(0, kAngle, angle);
  r.plugin.Flush(in, out);
  EXPECT_TRUE(r.Start(48000, 1, n));
  ProcessCall call(n, {2}, {2});
  call.in.samples = input.samples;
  EXPECT_EQ(r.plugin.Process(call.Record(n)), CLAP_PROCESS_CONTINUE);
  return call.out.samples[0];
}

// Processes one block with five angle changes and compares each stretch with a block rendered
// entirely at that stretch's angle. This works because a rotated sample depends only on the angle
// in force at that sample; smoothing between angles would break the comparison.
TEST(ClapProcess, ParameterEventsApplyAtTheirSampleOffsets) {
  constexpr uint32_t n = 512;
  ProcessCall call(n, {2}, {2});
  FillNoise(call.in, 3);
  // Each stretch must equal the whole block rotated at that stretch's angle.
  struct Point {
    uint32_t time;
    double angle;
  } points[] = {{0, 30}, {1, 45}, {100, 90}, {101, 200.5}, {511, 359}};
  Running r(Kelvo(), kKelvoID);
  ASSERT_TRUE(r.Start(48000, 1, n));
  for (const Point& p : points) call.inEvents.ParamValue(p.time, kAngle, p.angle);
  ASSERT_EQ(r.plugin.Process(call.Record(n)), CLAP_PROCESS_CONTINUE);
  for (size_t i = 0; i < std::size(points); ++i) {
    // A stretch runs up to but not including the next point, and the last one runs to the end of
    // the block: 45 degrees holds for samples 1 to 99, and 359 for sample 511 alone.
    const uint32_t start = points[i].time, end = i + 1 < std::size(points) ? points[i + 1].time : n;
    auto want = RotateBlock(points[i].angle, call.in, n);
    for (size_t ch = 0; ch < 2; ++ch) {
      for (uint32_t s = start; s < end; ++s) {
        ASSERT_EQ(call.out.samples[0][ch][s], want[ch][s])
            << "angle " << points[i].angle << " sample " << s;
      }
    }
  }
  EXPECT_EQ(r.plugin.Value(kAngle), 359.0);
}

TEST(ClapProcess, EventsOutOfOrderForeignSpacesAndVoicesAreHandled) {
  constexpr uint32_t n = 256;
  ProcessCall sorted(n, {2}, {2}), unsorted(n, {2}, {2});
  FillNoise(sorted.in, 4);
  unsorted.in.samples = sorted.in.samples;
  sorted.inEvents.ParamValue(10, kAngle, 10).ParamValue(100, kAngle, 100);
  // The same two changes in reverse order. Sorted by time, the block ends at 100 degrees; applied
  // in the order of arrival it would end at 10.
  unsorted.inEvents.ParamValue(100, kAngle, 100).ParamValue(10, kAngle, 10);
  // Another event space, a per-voice value and a parameter Kelvo does not have: none is a
  // change of the angle.
  clap_event_param_value voice{};
  voice.header = {sizeof voice, 50, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
  voice.param_id = kAngle;
  // A note ID of 3 addresses a single voice, while -1 in the other fields matches anything. Taken
  // for a global change, it would turn samples 50 to 99 to 300 degrees and show up in the sample
  // comparison.
  voice.note_id = 3;
  voice.port_index = voice.channel = voice.key = -1;
  voice.value = 300;
  // The last argument puts the first event into a foreign event space, so its type number does not
  // mean a parameter value there. The event for ID 77 names a parameter Kelvo lacks.
  unsorted.inEvents.ParamValue(60, kAngle, 250, 0xB33F).Add(voice).ParamValue(70, 77, 5);
  for (ProcessCall* call : {&sorted, &unsorted}) {
    Running r(Kelvo(), kKelvoID);
    ASSERT_TRUE(r.Start(48000, 1, n));
    ASSERT_EQ(r.plugin.Process(call->Record(n)), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(r.plugin.Value(kAngle), 100.0);
  }
  // Equal samples show that the ignored events left no trace in the middle of the block either,
  // which the final value alone would not reveal.
  EXPECT_EQ(sorted.out.samples, unsorted.out.samples);
}

TEST(ClapProcess, HundredsOfParameterEventsInOneBlockAllApply) {
  // More events than a block keeps track of on the way: every one still counts, in order.
  constexpr uint32_t n = 512;
  ProcessCall many(n, {2}, {2}), one(n, {2}, {2});
  FillNoise(many.in, 6);
  one.in.samples = many.in.samples;
  // 400 values from 0 to 299.25, all at offset 0. None of them equals the 123.25 that follows, so
  // the expected result appears only if the very last event is applied and applied last.
  for (uint32_t i = 0; i < 400; ++i) many.inEvents.ParamValue(0, kAngle, i * 0.75);
  // The note sits between the parameter events to show that it neither ends nor reorders them,
  // although Kelvo has no note ports.
  many.inEvents.NoteOn(0, 0, 0, 60, 0.5).ParamValue(0, kAngle, 123.25);
  one.inEvents.ParamValue(0, kAngle, 123.25);
  for (ProcessCall* call : {&many, &one}) {
    Running r(Kelvo(), kKelvoID);
    ASSERT_TRUE(r.Start(48000, 1, n));
    ASSERT_EQ(r.plugin.Process(call->Record(n)), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(r.plugin.Value(kAngle), 123.25);
  }
  EXPECT_EQ(many.out.samples, one.out.samples);
}

// Renders the same noise and automation once as a single block and once in random pieces. The
// output must match exactly, so no result may depend on where a block begins or ends.
TEST(ClapProcess, RandomBlockSizesGiveTheSameOutputAsOneBlock) {
  constexpr uint32_t total = 8192;
  std::mt19937 rng(5);
  std::vector<std::pair<uint32_t, double>> automation;
  // A change every 97 samples, 85 in all with the last at 8148, so the changes fall at varying
  // offsets within the random blocks.
  for (uint32_t t = 0; t < total; t += 97)
    automation.emplace_back(t, std::uniform_real_distribution<double>(0, 360)(rng));

  ProcessCall whole(total, {2}, {2});
  FillNoise(whole.in, 6);
  {
    Running r(Kelvo(), kKelvoID);
    ASSERT_TRUE(r.Start(48000, 1, total));
    for (auto [t, v] : automation) whole.inEvents.ParamValue(t, kAngle, v);
    ASSERT_EQ(r.plugin.Process(whole.Record(total)), CLAP_PROCESS_CONTINUE);
  }
  ProcessCall pieces(total, {2}, {2});
  pieces.in.samples = whole.in.samples;
  Running r(Kelvo(), kKelvoID);
  ASSERT_TRUE(r.Start(48000, 1, 2048));
  std::uniform_int_distribution<uint32_t> size(1, 2048);
  // No increment here: the body advances by the size of the block it has just processed.
  for (uint32_t at = 0; at < total;) {
    // Cut to what remains, so the last block ends exactly at total.
    const uint32_t n = std::min(size(rng), total - at);
    pieces.inEvents.Clear();
    for (auto [t, v] : automation) {
      // Event times become relative to the block. With at = 1000 and n = 500, the change at 1067
      // is sent at offset 67, while one at exactly 1500 would belong to the next block at offset
      // 0.
      if (t >= at && t < at + n) pieces.inEvents.ParamValue(t - at, kAngle, v);
    }
    pieces.steadyTime = at;
    // The start position is passed to Record, so that each piece reads and writes its own part of
    // the full-length buffers and the whole output can be compared afterwards.
    ASSERT_EQ(r.plugin.Process(pieces.Record(n, at)), CLAP_PROCESS_CONTINUE);
    at += n;
  }
  EXPECT_EQ(pieces.out.samples, whole.out.samples);
}

// ---- notes ----

TEST(ClapNotes, NotesInBothDialectsComeBackAsNoteEvents) {
  // The pass class sends its notes back out, which makes the conversion visible in both
  // directions: CLAP and MIDI events go in, and only CLAP note events come out, ordered by time.
  Running r(TestBundle(), "dev.arvexo.test.pass");
  ASSERT_TRUE(r.ok);
  auto in = r.plugin.NotePorts(true), out = r.plugin.NotePorts(false);
  ASSERT_EQ(in.size(), 1u);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(in[0].supported, CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI);
  EXPECT_EQ(in[0].preferred, CLAP_NOTE_DIALECT_CLAP);
  EXPECT_EQ(in[0].name, "Notes In");
  ASSERT_TRUE(r.Start(48000, 1, 128));
  ProcessCall call(128, {2}, {2});
  call.inEvents.NoteOn(5, 0, 2, 60, 1.0)
      .Midi(9, 0, 0x93, 64, 100)  // MIDI note-on, channel 3
      .Midi(20, 0, 0x93, 64, 0)   // MIDI note-on with velocity 0: a note-off
      .Note(CLAP_EVENT_NOTE_CHOKE, 30, 0, 2, 60, 0)
      .NoteOff(3, 0, 1, 70, 0.5)   // out of order: earliest
      .NoteOn(40, 0, -1, 60, 1.0)  // wildcard channel: not a playable note
      .Midi(50, 0, 0xB0, 7, 100);  // a controller: no note
  ASSERT_EQ(r.plugin.Process(call.Record(128)), CLAP_PROCESS_CONTINUE);
  // Five of the seven input events return. The choke comes back as a note-off with velocity 0.
  // Velocities come in steps of 1/127: the note-off sent with 0.5 is 63.5 steps, rounds to 64 and
  // returns as 64 / 127.
  struct Want {
    uint32_t time;
    uint16_t type;
    int16_t channel, key;
    double velocity;
  } want[] = {
      {3, CLAP_EVENT_NOTE_OFF, 1, 70, 64 / 127.0}, {5, CLAP_EVENT_NOTE_ON, 2, 60, 1.0},
      {9, CLAP_EVENT_NOTE_ON, 3, 64, 100 / 127.0}, {20, CLAP_EVENT_NOTE_OFF, 3, 64, 0},
      {30, CLAP_EVENT_NOTE_OFF, 2, 60, 0},
  };
  // Must hold before the loop, which reads one output event for each expected one.
  ASSERT_EQ(call.outEvents.Size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const auto& e = call.outEvents.As<clap_event_note>(i);
    EXPECT_EQ(e.header.size, sizeof(clap_event_note));
    EXPECT_EQ(e.header.time, want[i].time) << i;
    EXPECT_EQ(e.header.type, want[i].type) << i;
    EXPECT_EQ(e.channel, want[i].channel) << i;
    EXPECT_EQ(e.key, want[i].key) << i;
    EXPECT_DOUBLE_EQ(e.velocity, want[i].velocity) << i;
    EXPECT_EQ(e.port_index, 0);
    // In CLAP, -1 means that the note has no ID.
    EXPECT_EQ(e.note_id, -1);
  }
}

TEST(ClapNotes, EffectWithoutNotePortsSendsNothing) {
  Running r(Kelvo(), kKelvoID);
  EXPECT_TRUE(r.plugin.NotePorts(true).empty());
  EXPECT_TRUE(r.plugin.NotePorts(false).empty());
  ASSERT_TRUE(r.Start(48000, 1, 64));
  ProcessCall call(64, {2}, {2});
  // A host may send a note even though the plug-in declares no note ports; it is neither an error
  // nor passed on.
  call.inEvents.NoteOn(0, 0, 0, 60, 1);
  ASSERT_EQ(r.plugin.Process(call.Record(64)), CLAP_PROCESS_CONTINUE);
  EXPECT_EQ(call.outEvents.Size(), 0u);
}

// ---- ports ----

TEST(ClapPorts, AudioPortsFollowTheBuses) {
  Running k(Kelvo(), kKelvoID);
  // Kelvo has one main stereo port in each direction. Without an in-place pair, it does not offer
  // the host to share one buffer between input and output.
  for (bool input : {true, false}) {
    auto ports = k.plugin.AudioPorts(input);
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].channels, 2u);
    EXPECT_EQ(ports[0].portType, "stereo");
    EXPECT_EQ(ports[0].flags, CLAP_AUDIO_PORT_IS_MAIN) << "main, 32-bit only";
    EXPECT_EQ(ports[0].inPlacePair, CLAP_INVALID_ID);
  }
  // A class with a second output: only the first port may be the main one, so the mono auxiliary
  // port has no flags.
  Running m(TestBundle(), "dev.arvexo.test.recorder.multi");
  auto outs = m.plugin.AudioPorts(false);
  ASSERT_EQ(outs.size(), 2u);
  EXPECT_EQ(outs[1].name, "Aux Out");
  EXPECT_EQ(outs[1].portType, "mono");
  EXPECT_EQ(outs[1].flags, 0u);
  EXPECT_EQ(outs[1].id, 1u);
}

TEST(ClapProcess, SixtyFourBitBuffersAreRefused) {
  Running r(Kelvo(), kKelvoID);
  ASSERT_TRUE(r.Start(48000, 1, 64));
  ProcessCall call(64, {2}, {2});
  // Filled with 0.5, so that a zero afterwards proves the plug-in cleared the 64-bit buffer
  // although it refused to process it.
  std::vector<double> l(64, 0.5), rr(64, 0.5);
  double* wide[2] = {l.data(), rr.data()};
  const clap_process* p = call.Record(64);
  // Only the output port is switched to 64-bit pointers; the input stays as Record set it up. One
  // such port is enough for the block to be refused.
  call.out.buffers[0].data32 = nullptr;
  call.out.buffers[0].data64 = wide;
  EXPECT_EQ(r.plugin.Process(p), CLAP_PROCESS_ERROR);
  EXPECT_EQ(l[3], 0.0) << "refused block is silent";
}

// ---- parameters ----

TEST(ClapParams, KelvoAngleInfoValueAndTexts) {
  Running r(Kelvo(), kKelvoID);
  auto params = r.plugin.Params();
  ASSERT_EQ(params.size(), 1u);
  EXPECT_EQ(params[0].id, kAngle);
  EXPECT_EQ(params[0].name, "Angle");
  EXPECT_EQ(params[0].module, "");
  EXPECT_EQ(params[0].min, 0.0);
  EXPECT_EQ(params[0].max, 360.0);
  EXPECT_EQ(params[0].defaultValue, 0.0);
  // An exact comparison: the angle is automatable and has no other flag, so it is neither stepped
  // nor an enumeration.
  EXPECT_EQ(params[0].flags, CLAP_PARAM_IS_AUTOMATABLE);
  EXPECT_EQ(r.plugin.Value(kAngle), params[0].defaultValue) << "values equal defaults after init";

  EXPECT_EQ(r.plugin.ValueToText(kAngle, 90), "90");
  EXPECT_EQ(r.plugin.ValueToText(kAngle, 45.5), "45.5");
  // The two escaped bytes are the degree sign in UTF-8; a unit after the number is accepted.
  EXPECT_EQ(r.plugin.TextToValue(kAngle, "45.5 \xC2\xB0"), 45.5);
  EXPECT_EQ(r.plugin.TextToValue(kAngle, "abc"), std::nullopt);
  EXPECT_EQ(r.plugin.ValueToText(kAngle, std::nan("")), std::nullopt);
  EXPECT_EQ(r.plugin.ValueToText(7, 1), std::nullopt);
  EXPECT_EQ(r.plugin.TextToValue(7, "1"), std::nullopt);
  EXPECT_EQ(r.plugin.Value(7), std::nullopt);
  EXPECT_EQ(r.plugin.ValueToText(kAngle, 123.5, 3), "12") << "cut to the capacity, NUL included";
  // Text round trips: the text of a value reads back to a value with the same text.
  for (double v : {0.0, 0.1, 1.0 / 3, 33.333332, 90.0, 180.25, 359.99, 360.0}) {
    auto text = r.plugin.ValueToText(kAngle, v);
    ASSERT_TRUE(text) << v;
    auto back = r.plugin.TextToValue(kAngle, *text);
    ASSERT_TRUE(back) << *text;
    // Compares the texts and not the numbers: a value like 1.0 / 3 is shortened when printed, so
    // the number read back may differ from the original, but it must print the same.
    EXPECT_EQ(r.plugin.ValueToText(kAngle, *back), text);
  }
}

TEST(ClapParams, FlagsMinMaxAndDefaultsOfEveryTestClass) {
  // Counts the classes that were really examined, because the loop skips those without a usable
  // instance.
  int checked = 0;
  for (const Descriptor& d : TestBundle().Describe()) {
    const clap_plugin_factory* f = TestBundle().factory();
    Host probe;
    // A trial creation finds the classes that give no instance before Running is built for them.
    const clap_plugin* made = f->create_plugin(f, probe.get(), d.id.c_str());
    if (!made) continue;  // a class without an instance
    made->destroy(made);
    Running r(TestBundle(), d.id);
    if (!r.ok) continue;
    ++checked;
    std::set<clap_id> ids;
    for (const ParamInfo& p : r.plugin.Params()) {
      SCOPED_TRACE(d.id + " " + p.name);
      EXPECT_NE(p.id, CLAP_INVALID_ID);
      EXPECT_TRUE(ids.insert(p.id).second);
      EXPECT_LE(p.min, p.defaultValue);
      EXPECT_LE(p.defaultValue, p.max);
      if (p.flags & CLAP_PARAM_IS_STEPPED) {
        // CLAP reads the values of a stepped parameter as integers, so its bounds must be whole
        // numbers.
        EXPECT_EQ(p.min, std::floor(p.min));
        EXPECT_EQ(p.max, std::floor(p.max));
      }
      if (p.flags & CLAP_PARAM_IS_ENUM) {
        // CLAP requires an enumeration to be stepped as well.
        EXPECT_TRUE(p.flags & CLAP_PARAM_IS_STEPPED);
      }
      auto v = r.plugin.Value(p.id);
      // Value gives nothing for an unknown ID, so this has to hold before the result is
      // dereferenced.
      ASSERT_TRUE(v);
      EXPECT_GE(*v, p.min);
      EXPECT_LE(*v, p.max);
    }
  }
  EXPECT_GT(checked, 20);
}

TEST(ClapParams, FlushAppliesValuesWhileInactiveAndActive) {
  Running r(Kelvo(), kKelvoID);
  InputEvents in;
  OutputEvents out;
  // The second event comes later in the list but belongs to a foreign event space, so 123 must
  // remain and not 77.
  in.ParamValue(0, kAngle, 123.0).ParamValue(0, kAngle, 77.0, 0xB33F);
  r.plugin.Flush(in, out);
  EXPECT_EQ(r.plugin.Value(kAngle), 123.0);
  // Active but not processing, a state in which parameter changes still arrive through flush.
  ASSERT_TRUE(r.plugin.Activate(48000, 1, 64));
  in.Clear();
  in.ParamValue(0, kAngle, 200.0);
  r.plugin.Flush(in, out);
  EXPECT_EQ(r.plugin.Value(kAngle), 200.0);
  EXPECT_EQ(out.Size(), 0u) << "no edits, no output events";
}

// ---- state ----

TEST(ClapState, RoundTripThroughShortReadsAndWrites) {
  std::vector<uint8_t> reference;
  {
    Running r(Kelvo(), kKelvoID);
    InputEvents in;
    OutputEvents out;
    in.ParamValue(0, kAngle, 271.5);
    r.plugin.Flush(in, out);
    auto saved = r.plugin.SaveState();
    ASSERT_TRUE(saved);
    reference = *saved;
  }
  // Longer than the largest limited chunk below, so that chunks of 1, 7 and 17 bytes each need
  // more than one read or write.
  ASSERT_GT(reference.size(), 17u);
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{17}, size_t{0}}) {
    SCOPED_TRACE(chunk);
    Running src(Kelvo(), kKelvoID);
    ASSERT_TRUE(src.plugin.LoadState(reference, chunk));
    EXPECT_EQ(src.plugin.Value(kAngle), 271.5);
    // Checked before back(), which needs a non-empty list. After a load the host must be told to
    // read the values again, or it would go on showing the old angle.
    ASSERT_FALSE(src.host.rescans.empty());
    EXPECT_EQ(src.host.rescans.back(), CLAP_PARAM_RESCAN_VALUES);
    auto again = src.plugin.SaveState(chunk);
    ASSERT_TRUE(again);
    // Loading and saving again gives the same bytes, whatever the chunk size.
    EXPECT_EQ(*again, reference);
  }
}

TEST(ClapState, BadStreamsFailWithoutHarm) {
  Running r(Kelvo(), kKelvoID);
  const auto* st = r.plugin.Extension<clap_plugin_state>(CLAP_EXT_STATE);
  ASSERT_NE(st, nullptr);
  EXPECT_FALSE(r.plugin.LoadState({})) << "empty state";
  std::mt19937 rng(8);
  for (int i = 0; i < 50; ++i) {
    // Lengths from 0 to 199 bytes, with a fixed seed so that every run tries the same data.
    std::vector<uint8_t> junk(rng() % 200);
    for (auto& b : junk) b = static_cast<uint8_t>(rng());
    EXPECT_FALSE(r.plugin.LoadState(junk)) << i;
  }
  // Still the default, so none of the rejected states was applied even in part.
  EXPECT_EQ(r.plugin.Value(kAngle), 0.0) << "failed loads leave the value";
  auto good = r.plugin.SaveState();
  ASSERT_TRUE(good);
  // The bytes are valid and only the stream fails, so the refusal must come from the read error
  // and not from the content.
  IStream failing(*good, 3);
  failing.failAt = 2;
  EXPECT_FALSE(st->load(r.plugin.get(), failing.get()));
  OStream broken(4);
  broken.failAt = 1;
  EXPECT_FALSE(st->save(r.plugin.get(), broken.get()));
  OStream hesitant(5);
  hesitant.zeroWrites = 3;  // a few writes that take nothing, then progress
  EXPECT_TRUE(st->save(r.plugin.get(), hesitant.get()));
  // Writes that took nothing must neither drop nor repeat bytes.
  EXPECT_EQ(hesitant.data, *good);
  OStream stalled;
  // Far more empty writes than the three tolerated above: save has to give up instead of retrying
  // for ever.
  stalled.zeroWrites = 1000;
  EXPECT_FALSE(st->save(r.plugin.get(), stalled.get()));
  EXPECT_FALSE(st->load(r.plugin.get(), nullptr));
}

// ---- latency, tail, render, extensions ----

TEST(ClapExtensions, LatencyTailRenderAndUnknownIDs) {
  Running r(Kelvo(), kKelvoID);
  EXPECT_EQ(r.plugin.Latency(), 0u);
  EXPECT_EQ(r.plugin.Tail(), 0u);
  const auto* render = r.plugin.Extension<clap_plugin_render>(CLAP_EXT_RENDER);
  ASSERT_NE(render, nullptr);
  EXPECT_FALSE(render->has_hard_realtime_requirement(r.plugin.get()));
  EXPECT_TRUE(render->set(r.plugin.get(), CLAP_RENDER_OFFLINE));
  // CLAP defines only the realtime and offline modes, so 7 is refused. The offline mode set before
  // stays for the block processed below.
  EXPECT_FALSE(render->set(r.plugin.get(), 7));
  ASSERT_TRUE(r.Start(48000, 1, 64));
  ProcessCall call(64, {2}, {2});
  FillNoise(call.in, 9);
  EXPECT_EQ(r.plugin.Process(call.Record(64)), CLAP_PROCESS_CONTINUE)
      << "offline rendering processes";
  // Some of these IDs extend the name of a supported extension, which a comparison by prefix would
  // wrongly accept.
  for (const char* id :
       {"clap.params.x", "clap.state-context/2", "", "clap.audio-ports-config", "clap.gui.x"}) {
    EXPECT_EQ(r.plugin.get()->get_extension(r.plugin.get(), id), nullptr) << id;
  }
  EXPECT_EQ(r.plugin.get()->get_extension(r.plugin.get(), nullptr), nullptr);
  // For a class without an editor the gui extension must be absent, so that the host does not
  // offer to open one.
  Running none(TestBundle(), "dev.arvexo.test.editor.none");
  EXPECT_EQ(none.plugin.get()->get_extension(none.plugin.get(), CLAP_EXT_GUI), nullptr);
}

TEST(ClapExtensions, WorksWithoutAnyHostExtension) {
  // Every offer is switched off, so the plug-in finds no host extension and has to manage without
  // each of them.
  HostOffers nothing{false, false, false, false, false, false, false, false};
  Running r(Kelvo(), kKelvoID, nothing);
  ASSERT_TRUE(r.ok);
  ASSERT_TRUE(r.plugin.Activate(48000, 32, 4096));
  // What an information tool asks while active, without processing.
  EXPECT_EQ(r.plugin.Params().size(), 1u);
  EXPECT_EQ(r.plugin.AudioPorts(true).size(), 1u);
  EXPECT_TRUE(r.plugin.SaveState());
  ASSERT_TRUE(r.plugin.StartProcessing());
  ProcessCall call(64, {2}, {2});
  EXPECT_EQ(r.plugin.Process(call.Record(64)), CLAP_PROCESS_CONTINUE);
  // Runs after start_processing, so the state is saved and loaded back while the instance is
  // processing and has no host extension to notify.
  EXPECT_TRUE(r.plugin.LoadState(*r.plugin.SaveState()));
}

}  // namespace
}  // namespace arvexo::claptest
