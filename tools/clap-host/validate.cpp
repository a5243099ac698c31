/*
 * Runs a series of conformance checks against a plug-in library and collects one finding per
 * check. Validate loads the library through CheckScan, runs the library-wide checks, then runs the
 * table of plug-in checks for each descriptor that gives an instance. A check signals failure by
 * throwing, mostly through Require, and Run::Check turns the exception into a failed finding so
 * that the next check still runs. Most plug-in checks build their own Instance, so state left by
 * one does not reach another through the instance. Random input comes from fixed seeds, which
 * makes runs repeatable and lets two renders be compared.
 */
#include "validate.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <tuple>

#include "host.h"
#include "library.h"
#include "plugin.h"

namespace arvexo::claphost {

namespace {

// Appends findings to a vector owned by the caller, which must outlive this object.
class Run {
 public:
  explicit Run(std::vector<Finding>& out) : out_(out) {}
  // Runs one check: body fails by throwing a std::runtime_error with its reason.
  void Check(const std::string& plugin, const std::string& check,
             const std::function<void()>& body) {
    Finding f{plugin, check, true, ""};
    try {
      // Anything derived from std::exception counts as a failure of this check, including errors
      // from the standard library such as a failed allocation.
      body();
    } catch (const std::exception& e) {
      f.passed = false;
      f.detail = e.what();
    }
    out_.push_back(std::move(f));
  }

 private:
  std::vector<Finding>& out_;
};

// Leaves the check body at the first unmet condition, so a finding carries one reason even when
// several conditions would fail.
void Require(bool ok, const std::string& why) {
  if (!ok) throw std::runtime_error(why);
}

bool IsMainCategory(const std::string& f) {
  return f == "instrument" || f == "audio-effect" || f == "note-effect" || f == "note-detector" ||
         f == "analyzer";
}

// Keeps the order of the ports, so index i in the result sizes port i of a ProcessCall.
std::vector<uint32_t> Channels(const std::vector<AudioPortInfo>& ports) {
  std::vector<uint32_t> out;
  for (const auto& p : ports) out.push_back(p.channels);
  return out;
}

void Noise(AudioPorts& ports, uint32_t seed) {
  // A fresh generator per call means that equal seeds and equal port layouts give equal samples,
  // which Render relies on to feed two runs the same input.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1, 1);
  for (auto& port : ports.samples)
    for (auto& ch : port)
      for (auto& v : ch) v = d(rng);
}

// Finite and not subnormal, as hosts require of every output sample.
void RequireCleanOutput(const AudioPorts& out, uint32_t frames) {
  for (const auto& port : out.samples) {
    for (const auto& ch : port) {
      // The second bound keeps the scan inside the channel when frames is larger than its storage.
      for (uint32_t i = 0; i < frames && i < ch.size(); ++i) {
        Require(std::isfinite(ch[i]), "output sample " + std::to_string(i) + " is not finite");
        Require(ch[i] == 0 || std::fpclassify(ch[i]) != FP_SUBNORMAL,
                "output sample " + std::to_string(i) + " is subnormal");
      }
    }
  }
}

// An initialised plug-in together with its host. The host is declared first because the plug-in
// keeps a reference to it: members are destroyed in reverse, so the plug-in goes while its host
// still exists. If Init fails, the throw destroys both members, and with them the created
// instance.
struct Instance {
  Instance(const Library& lib, const std::string& id) : plugin(lib, host, id) {
    Require(plugin.Init(), "init failed");
  }
  Host host;
  Plugin plugin;
};

// Blocks of noise through an activated instance, with `automation` (time, id, plain) in the
// first block; the outputs of every port, concatenated per channel.
std::vector<std::vector<std::vector<float>>> Render(
    const Library& lib, const std::string& id, uint32_t total, const std::vector<uint32_t>& blocks,
    const std::vector<std::tuple<uint32_t, clap_id, double>>& automation) {
  Instance in(lib, id);
  const auto inputs = Channels(in.plugin.AudioPorts(true)),
             outputs = Channels(in.plugin.AudioPorts(false));
  // blocks must not be empty, since the iterator is dereferenced and the loop below takes b modulo
  // its size.
  const uint32_t largest = *std::max_element(blocks.begin(), blocks.end());
  Require(in.plugin.Activate(48000, 1, largest), "activate failed");
  Require(in.plugin.StartProcessing(), "start_processing failed");
  ProcessCall call(total, inputs, outputs);
  Noise(call.in, 21);
  // Kept to show afterwards that processing left the inputs untouched.
  const auto inputCopy = call.in.samples;
  uint32_t at = 0;
  for (size_t b = 0; at < total; ++b) {
    // Sizes are reused from the start when they run out, and the last block is cut to fit. With
    // total 4096 and the single size 1000, the blocks are 1000 four times and then 96.
    const uint32_t n = std::min(blocks[b % blocks.size()], total - at);
    call.inEvents.Clear();
    for (auto [t, pid, v] : automation) {
      // Event times count from the start of the block: an event at 301 in a block that starts at
      // 300 is sent with time 1. Events go out in list order, so automation should be sorted by
      // time.
      if (t >= at && t < at + n) call.inEvents.ParamValue(t - at, pid, v);
    }
    call.steadyTime = at;
    Require(in.plugin.Process(call.Record(n, at)) != CLAP_PROCESS_ERROR, "process failed");
    at += n;
  }
  Require(call.in.samples == inputCopy, "the plug-in wrote into its input buffers");
  RequireCleanOutput(call.out, total);
  return call.out.samples;
}

// The checks of one plug-in, in the order they run.
const std::vector<PluginCheck> kPluginChecks = {
    {"descriptor-consistency",
     [](const Library& lib, const Descriptor& d) {
       const std::string& id = d.id;
       Require(clap_version_is_compatible(d.version), "incompatible clap_version");
       Require(d.id.find_first_not_of(" \t") != std::string::npos, "blank ID");
       Require(d.name.find_first_not_of(" \t") != std::string::npos, "blank name");
       Require(!d.nullFeatures, "null features list");
       Host host;
       Plugin p(lib, host, id);
       // Compares addresses, not contents: an equal copy of the descriptor does not pass.
       Require(p.get()->desc == lib.Find(id),
               "the instance's desc is not the factory's descriptor");
     }},
    {"features-categories",
     [](const Library&, const Descriptor& d) {
       Require(std::any_of(d.features.begin(), d.features.end(), IsMainCategory),
               "no main category");
     }},
    {"features-duplicates",
     [](const Library&, const Descriptor& d) {
       std::set<std::string> unique(d.features.begin(), d.features.end());
       // The set drops repeats, so a smaller size means some feature occurs more than once.
       Require(unique.size() == d.features.size(), "a feature is listed twice");
     }},
    {"init-destroy-without-activation",
     [](const Library& lib, const Descriptor& d) {
       const std::string& id = d.id;
       for (int i = 0; i < 3; ++i) {
         Host host;
         Plugin p(lib, host, id);
         // The first round destroys an instance that was never initialised; the other two destroy
         // one after init without activating it.
         if (i > 0) Require(p.Init(), "init failed");
       }
     }},
    {"process-varying-sample-rates-and-block-sizes",
     [](const Library& lib, const Descriptor& d) {
       const std::string& id = d.id;
       struct Case {
         double rate;
         uint32_t frames;
       } cases[] = {{1234.5678, 1}, {10000, 10},    {44100, 17},    {48000, 512},
                    {96000, 2027},  {192000, 4096}, {768000, 16384}};
       for (const Case& c : cases) {
         Instance in(lib, id);
         // Minimum and maximum are both the block size, so the plug-in is promised exactly the
         // length it then gets.
         Require(in.plugin.Activate(c.rate, c.frames, c.frames),
                 "activate at " + std::to_string(c.rate) + " Hz failed");
         Require(in.plugin.StartProcessing(), "start_processing failed");
         ProcessCall call(c.frames, Channels(in.plugin.AudioPorts(true)),
                          Channels(in.plugin.AudioPorts(false)));
         Noise(call.in, 5);
         // The three calls write to the same storage, so the check after the loop sees the output
         // of the third.
         for (int k = 0; k < 3; ++k) {
           Require(in.plugin.Process(call.Record(c.frames)) != CLAP_PROCESS_ERROR,
                   "process failed");
         }
         RequireCleanOutput(call.out, c.frames);
         in.plugin.StopProcessing();
         in.plugin.Deactivate();
         Require(in.plugin.Activate(c.rate, 1, c.frames),
                 "reactivation failed");  // process-reset-reactivate
       }
     }},
    {"param-default-values",
     [](const Library& lib, const Descriptor& d) {
       const std::string& id = d.id;
       Instance in(lib, id);
       for (const ParamInfo& p : in.plugin.Params()) {
         auto v = in.plugin.Value(p.id);
         Require(v.has_value(), "get_value of " + p.name + " failed");
         // The comparison is exact, so a default that comes back slightly rounded fails.
         Require(*v == p.defaultValue, p.name + " is not at its default after init");
         Require(p.min <= p.defaultValue && p.defaultValue <= p.max,
                 p.name + ": default outside [min, max]");
         Require(p.id != CLAP_INVALID_ID, "a parameter with CLAP_INVALID_ID");
       }
     }},
    {"param-conversions",
     [](const Library& lib, const Descriptor& d) {
       const std::string& id = d.id;
       Instance in(lib, id);
       for (const ParamInfo& p : in.plugin.Params()) {
         // A stepped parameter from 0 to 3 gives steps = 3 and is tried at 0, 1, 2 and 3. Others
         // are tried at nine evenly spaced points, for example 0, 0.125 and so on up to 1.
         const int steps = (p.flags & CLAP_PARAM_IS_STEPPED) ? static_cast<int>(p.max - p.min) : 8;
         // The cap bounds the work for long ranges: a stepped parameter from 0 to 127 is tried at
         // 0 to 64.
         for (int k = 0; k <= std::min(steps, 64); ++k) {
           // The divisor is kept at 1 or more, because a stepped parameter with min equal to max
           // has no steps and would divide by zero.
           const double v = p.min + (p.max - p.min) * k / std::max(steps, 1);
           auto text = in.plugin.ValueToText(p.id, v);
           if (!text) continue;  // a parameter may have no text for a value
           auto back = in.plugin.TextToValue(p.id, *text);
           Require(back.has_value(), p.name + ": the text \"" + *text + "\" does not read back");
           // Texts are compared, not values, because a text may round. If 0.125 shows as "0.13",
           // it reads back as 0.13, which passes as long as that shows as "0.13" again.
           Require(in.plugin.ValueToText(p.id, *back) == text,
                   p.name + ": \"" + *text + "\" reads back to another text");
         }
       }
     }},
    {"param-set-wrong-namespace",
     [](const Library& lib, const Descriptor& d) {
       const std::string& id = d.id;
       Instance in(lib, id);
       auto params = in.plugin.Params();
       InputEvents events;
       // The maximum is sent so that a plug-in that ignores the space ID moves every parameter
       // whose default lies lower, which the comparison below then sees.
       for (const ParamInfo& p : params) events.ParamValue(0, p.id, p.max, 0xB33F);
       OutputEvents out;
       in.plugin.Flush(events, out);
       for (const ParamInfo& p : params) {
         Require(in.plugin.Value(p.id) == p.defaultValue,
                 p.name + " changed by an event of another space");
       }
     }},
    {"state-invalid-empty",
     [](const Library& lib, const Descriptor& d) {
       const std::string& id = d.id;
       Instance in(lib, id);
       // State is optional, so a plug-in without the extension passes.
       if (!in.plugin.Extension<clap_plugin_state>(CLAP_EXT_STATE)) return;
       Require(!in.plugin.LoadState({}), "an empty state loads");
     }},
    {"state-reproducibility-buffered",
     [](const Library& lib, const Descriptor& d) {
       const std::string& id = d.id;
       Instance a(lib, id);
       if (!a.plugin.Extension<clap_plugin_state>(CLAP_EXT_STATE)) return;
       InputEvents events;
       std::mt19937 rng(7);
       for (const ParamInfo& p : a.plugin.Params()) {
         if (!(p.flags & CLAP_PARAM_IS_AUTOMATABLE) || (p.flags & CLAP_PARAM_IS_READONLY)) continue;
         double v = std::uniform_real_distribution<double>(p.min, p.max)(rng);
         // Stepped parameters take whole values, so a drawn 2.6 is sent as 3.
         if (p.flags & CLAP_PARAM_IS_STEPPED) v = std::round(v);
         events.ParamValue(0, p.id, v);
       }
       OutputEvents out;
       a.plugin.Flush(events, out);
       // Short transfers make the plug-in loop over its stream: a single 40-byte write is taken as
       // 17, 17 and 6 bytes.
       auto saved = a.plugin.SaveState(17);
       Require(saved.has_value(), "save through 17-byte writes failed");
       Instance b(lib, id);
       Require(b.plugin.LoadState(*saved, 17), "load through 17-byte reads failed");
       // This save is not split, so equal bytes show both that the state survived loading and that
       // the size of the transfers does not affect it.
       auto again = b.plugin.SaveState();
       Require(again == saved, "a loaded state saves to other bytes");
       // The bytes alone could match while a value was never applied, so the values of both
       // instances are compared too.
       for (const ParamInfo& p : a.plugin.Params()) {
         Require(a.plugin.Value(p.id) == b.plugin.Value(p.id),
                 p.name + " differs after the round trip");
       }
     }},
    {"process-random-block-sizes",
     [](const Library& lib, const Descriptor& d) {
       const std::string& id = d.id;
       Instance probe(lib, id);
       std::vector<std::tuple<uint32_t, clap_id, double>> automation;
       std::mt19937 rng(9);
       for (const ParamInfo& p : probe.plugin.Params()) {
         if (!(p.flags & CLAP_PARAM_IS_AUTOMATABLE) ||
             (p.flags & (CLAP_PARAM_IS_READONLY | CLAP_PARAM_IS_BYPASS)))
           continue;
         // Gives 14 points, from 0 to 3913, in rising order as Render needs them.
         for (uint32_t t = 0; t < 4096; t += 301) {
           double v = std::uniform_real_distribution<double>(p.min, p.max)(rng);
           if (p.flags & CLAP_PARAM_IS_STEPPED) v = std::round(v);
           automation.emplace_back(t, p.id, v);
         }
         break;  // one parameter is enough to see the chunking
       }
       std::vector<uint32_t> sizes;
       std::uniform_int_distribution<uint32_t> size(1, 1024);
       for (int i = 0; i < 64; ++i) sizes.push_back(size(rng));
       // Both renders use fresh instances, the same noise and the same automation, and differ in
       // the block sizes and the maximum announced on activation.
       auto whole = Render(lib, id, 4096, {4096}, automation);
       auto pieces = Render(lib, id, 4096, sizes, automation);
       // Samples must match exactly, without tolerance, so output that varies from run to run
       // fails as well.
       Require(whole == pieces, "random block sizes give other samples than one block");
     }},
    {"events-out-of-order",
     [](const Library& lib, const Descriptor& d) {
       const std::string& id = d.id;
       Instance in(lib, id);
       const auto params = in.plugin.Params();
       Require(in.plugin.Activate(48000, 1, 256), "activate failed");
       Require(in.plugin.StartProcessing(), "start_processing failed");
       ProcessCall call(256, Channels(in.plugin.AudioPorts(true)),
                        Channels(in.plugin.AudioPorts(false)));
       Noise(call.in, 3);
       // The times jump back and forth, and 300 lies past the end of the 256-frame block. The
       // plug-in may treat such events as it likes, provided process reports no error and the
       // output stays finite and free of subnormals.
       for (uint32_t t : {200u, 10u, 255u, 0u, 300u}) {
         for (const ParamInfo& p : params) call.inEvents.ParamValue(t, p.id, p.min);
         call.inEvents.NoteOn(t, 0, 0, 60, 1).NoteOff(t, 0, 0, 60, 0);
       }
       Require(in.plugin.Process(call.Record(256)) != CLAP_PROCESS_ERROR, "process failed");
       RequireCleanOutput(call.out, 256);
     }},
};

}  // namespace

void CheckScan(const std::string& path, const ValidateOptions& options,
               std::unique_ptr<Library>* keep) {
  // The measured time covers loading, init and copying the descriptors.
  const auto start = std::chrono::steady_clock::now();
  auto lib = Library::Load(path);
  lib->KeepMapped();
  (void)lib->Describe();
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // Handed over before the time limit is tested, so a slow scan is reported as a failure while the
  // caller still gets the library for the remaining checks.
  if (keep) *keep = std::move(lib);
  Require(ms <= options.scanLimitMs, "scan took " + std::to_string(ms) + " ms");
}

const std::vector<LibraryCheck>& LibraryChecks() {
  static const std::vector<LibraryCheck> checks = {
      {"query-nonexistent-factory",
       [](const Library& lib) {
         Require(lib.entry()->get_factory("arvexo.no-such-factory") == nullptr,
                 "an unknown factory ID gives a factory");
       }},
      {"create-id-with-trailing-garbage",
       [](const Library& lib) {
         Host host;
         for (const Descriptor& d : lib.Describe()) {
           // The real ID is a prefix of this one, so a factory that compares only the leading
           // characters is caught.
           const std::string garbage = d.id + "-garbage";
           const clap_plugin* p =
               lib.factory()->create_plugin(lib.factory(), host.get(), garbage.c_str());
           Require(p == nullptr, "created " + garbage);
         }
       }},
  };
  return checks;
}

const std::vector<PluginCheck>& PluginChecks() { return kPluginChecks; }

// Creates an instance and destroys it without init, which is enough to learn whether the factory
// knows the ID.
bool GivesInstance(const Library& lib, const std::string& id) {
  Host host;
  const clap_plugin* probe = lib.factory()->create_plugin(lib.factory(), host.get(), id.c_str());
  if (!probe) return false;
  probe->destroy(probe);
  return true;
}

std::vector<Finding> Validate(const std::string& path, const ValidateOptions& options) {
  std::vector<Finding> out;
  Run run(out);
  std::unique_ptr<Library> lib;
  // Findings about the library as a whole carry an empty plug-in ID.
  run.Check("", "scan-rtld-now", [&] { CheckScan(path, options, &lib); });
  // lib stays null when loading threw, and the failed scan is then the one finding returned.
  if (!lib) return out;
  for (const LibraryCheck& c : LibraryChecks()) run.Check("", c.name, [&] { c.run(*lib); });
  for (const Descriptor& d : lib->Describe()) {
    // An empty filter lets every descriptor through; a filter that matches none leaves just the
    // library findings.
    if (!options.only.empty() && d.id != options.only) continue;
    // A class that gives no instance is reported once, not by every check.
    if (!GivesInstance(*lib, d.id)) {
      out.push_back({d.id, "create-plugin", false, "the factory gives no instance"});
      continue;
    }
    for (const PluginCheck& c : PluginChecks()) run.Check(d.id, c.name, [&] { c.run(*lib, d); });
  }
  return out;
}

}  // namespace arvexo::claphost
