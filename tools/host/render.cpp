/*
 * Renders a sound file offline through one plug-in instance and writes what its main output bus
 * produces. Text arguments are first parsed into settings and automation points; names are
 * resolved to parameter ids only once the component is initialized, because the list comes from
 * the plug-in. The render loop then reads a block, spreads it over the input channels, queues the
 * points that fall inside it, calls process and interleaves the result for writing. Samples go to
 * a temporary file that takes the target's name only after the last block, and failures travel as
 * std::runtime_error. A small command wrapper adds progress display and a summary line.
 */
#include "render.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "instance.h"
#include "module.h"
#include "process_data.h"

namespace arvexo::host {

namespace {

[[noreturn]] void fail(const std::string& msg) { throw std::runtime_error(msg); }

// Closes the file on every way out of Render, including a throw. Code that closes the handle
// itself must set f to null afterwards, or it would be closed twice.
struct sndFile {
  SNDFILE* f = nullptr;
  ~sndFile() {
    if (f) sf_close(f);
  }
};

// Removes a temporary output unless it was committed.
struct tempOutput {
  std::string path;
  bool committed = false;
  ~tempOutput() {
    if (!committed && !path.empty()) std::remove(path.c_str());
  }
};

// Matches the full title or the short title exactly, and the first match wins. With no match it
// throws, listing the titles so that the user can correct the name.
uint32_t findParam(const Instance& inst, const std::string& name) {
  for (const auto& p : inst.Parameters()) {
    if (p.title == name || p.shortTitle == name) return p.id;
  }
  std::string known;
  for (const auto& p : inst.Parameters()) known += (known.empty() ? "" : ", ") + p.title;
  fail("no parameter named \"" + name + "\" (the plug-in has: " + known + ")");
}

// The plug-in itself does the conversion, so units and spelling are whatever it accepts; an empty
// result becomes an error that names the parameter.
double textToNormalized(const Instance& inst, uint32_t id, const std::string& name,
                        const std::string& text) {
  auto v = inst.ParamValueFromText(id, text);
  if (!v) fail("the plug-in does not accept \"" + text + "\" as a value of " + name);
  return *v;
}

}  // namespace

std::optional<ParamSetting> ParseSetting(const std::string& arg, bool byText) {
  auto eq = arg.find('=');
  // An empty name is rejected but an empty value is let through. Only the first '=' splits, so
  // "A=b=c" gives name "A" and value "b=c".
  if (eq == std::string::npos || eq == 0) return std::nullopt;
  return ParamSetting{arg.substr(0, eq), arg.substr(eq + 1), byText};
}

std::optional<AutomationPoint> ParseAutomation(const std::string& arg) {
  auto at = arg.find('@');
  // The search for '=' starts at the '@', so a parameter name may itself contain '='.
  auto eq = arg.find('=', at == std::string::npos ? 0 : at);
  // Requiring eq >= at + 2 leaves at least one character between '@' and '=', which when.back()
  // below depends on.
  if (at == std::string::npos || at == 0 || eq == std::string::npos || eq < at + 2) return std::nullopt;
  AutomationPoint p;
  p.name = arg.substr(0, at);
  p.value = arg.substr(eq + 1);
  std::string when = arg.substr(at + 1, eq - at - 1);
  try {
    size_t used = 0;
    if (when.back() == 's') {
      p.seconds = std::stod(when.substr(0, when.size() - 1), &used);
      if (used != when.size() - 1 || !std::isfinite(p.seconds) || p.seconds < 0) return std::nullopt;
    } else {
      long long s = std::stoll(when, &used);
      if (used != when.size() || s < 0) return std::nullopt;
      p.sample = s;
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return p;
}

RenderStats Render(const RenderOptions& o) {
  if (o.block < 1 || o.block > 1 << 20) fail("--block must be between 1 and 1048576");
  auto start = std::chrono::steady_clock::now();

  SF_INFO inInfo{};
  sndFile in;
  in.f = sf_open(o.input.c_str(), SFM_READ, &inInfo);
  if (!in.f) fail("cannot read " + o.input + ": " + sf_strerror(nullptr));

  auto module = Module::Load(o.bundle);
  auto desc = module->Describe();
  if (desc.classes.empty()) fail(o.bundle + " has no plug-in classes");
  std::array<uint8_t, 16> cid = desc.classes[0].cid;
  if (!o.className.empty()) {
    auto found = FindClass(*module, o.className);
    if (!found) fail("no class named \"" + o.className + "\" in " + o.bundle);
    cid = *found;
  }
  Instance inst(*module, cid);
  auto* comp = inst.component();
  auto* proc = inst.processor();
  auto* ctrl = inst.controller();
  if (!proc) fail("the plug-in has no audio processor");
  if (comp->lpVtbl->initialize(comp, nullptr) != vst3::kResultOk) fail("the plug-in failed to initialize");

  // The main audio buses carry the file's channels.
  std::vector<int32_t> inCh, outCh;
  // Buses are collected in the order Buses() gives them, so index 0 of each list is treated as the
  // main bus from here on.
  for (const auto& b : inst.Buses()) {
    if (b.mediaType != vst3::kAudio) continue;
    (b.direction == vst3::kInput ? inCh : outCh).push_back(std::max(0, b.channelCount));
  }
  if (inCh.empty() || outCh.empty()) fail("the plug-in needs an audio input and an audio output bus");
  // The copy loop below indexes plug-in channels by the file's channel number, so the two counts
  // have to be equal. The output may have a different count.
  if (inCh[0] != inInfo.channels) {
    fail(o.input + " has " + std::to_string(inInfo.channels) + " channels; the plug-in's main input takes " +
         std::to_string(inCh[0]));
  }

  // Parameters before processing starts.
  for (const auto& s : o.settings) {
    uint32_t id = findParam(inst, s.name);
    double v;
    if (s.byText) {
      v = textToNormalized(inst, id, s.name, s.value);
    } else {
      try {
        v = std::stod(s.value);
      } catch (const std::exception&) {
        fail("\"" + s.value + "\" is not a normalised value for " + s.name);
      }
    }
    if (ctrl->lpVtbl->setParamNormalized(ctrl, id, v) != vst3::kResultOk) {
      fail("the plug-in refused the value of " + s.name);
    }
  }
  struct point {
    int64_t sample;
    uint32_t id;
    double value;
  };
  std::vector<point> points;
  for (const auto& a : o.automation) {
    uint32_t id = findParam(inst, a.name);
    // An exact sample position wins over seconds. At 48000 Hz, 1.5 s becomes sample 72000.
    int64_t at = a.sample ? *a.sample : static_cast<int64_t>(std::llround(a.seconds * inInfo.samplerate));
    points.push_back({at, id, textToNormalized(inst, id, a.name, a.value)});
  }
  // The render loop walks the points with one forward index, so they must be in time order. The
  // stable sort keeps points on the same sample in the order they were given.
  std::stable_sort(points.begin(), points.end(), [](const point& x, const point& y) { return x.sample < y.sample; });

  // o.block is announced as the largest block. The loop never reads more frames than that, though
  // the last block may be shorter.
  vst3::ProcessSetup setup{vst3::kOffline, vst3::kSample32, o.block, static_cast<double>(inInfo.samplerate)};
  if (proc->lpVtbl->setupProcessing(proc, &setup) != vst3::kResultOk) fail("the plug-in refused the processing set-up");
  if (comp->lpVtbl->setActive(comp, 1) != vst3::kResultOk) fail("the plug-in failed to activate");
  proc->lpVtbl->setProcessing(proc, 1);

  // The output goes to a temporary file beside the target, renamed when complete.
  namespace fs = std::filesystem;
  fs::path target(o.output);
  tempOutput tmp;
  // "out.wav" is written as ".out.wav.partial" in the same directory, which keeps the final rename
  // within one file system. tmp is declared before out, so on a throw the file is closed first and
  // then removed.
  tmp.path = (target.parent_path() / ("." + target.filename().string() + ".partial")).string();
  // The copy gives the output the input's container, sample format and rate; only the channel
  // count is replaced.
  SF_INFO outInfo = inInfo;
  outInfo.channels = outCh[0];
  outInfo.frames = 0;
  sndFile out;
  out.f = sf_open(tmp.path.c_str(), SFM_WRITE, &outInfo);
  if (!out.f) fail("cannot write " + o.output + ": " + sf_strerror(nullptr));
  // Without clipping, floats beyond full scale could wrap around when libsndfile converts them to
  // an integer format.
  sf_command(out.f, SFC_SET_CLIPPING, nullptr, SF_TRUE);

  ProcessBlock block(o.block, inCh, outCh);
  // One buffer serves both reading and writing, so it is sized for the wider side: mono in and
  // stereo out at 512 frames needs 1024 floats.
  std::vector<float> interleaved(static_cast<size_t>(o.block) * static_cast<size_t>(std::max(inInfo.channels, outCh[0])));
  int64_t pos = 0;
  size_t next = 0;
  int lastPercent = -1;
  for (;;) {
    sf_count_t got = sf_readf_float(in.f, interleaved.data(), o.block);
    if (got <= 0) break;
    auto n = static_cast<int32_t>(got);
    block.NextBlock();
    for (int c = 0; c < inInfo.channels; ++c) {
      float* ch = block.in.Channel(0, static_cast<size_t>(c));
      for (int32_t i = 0; i < n; ++i) ch[i] = interleaved[static_cast<size_t>(i) * static_cast<size_t>(inInfo.channels) + static_cast<size_t>(c)];
    }
    // Takes each point that lies before the end of this block. With blocks of 512, a point at
    // sample 72000 falls in the block starting at 71680 and gets offset 320. Points beyond the end
    // of the file are never sent.
    for (; next < points.size() && points[next].sample < pos + n; ++next) {
      auto offset = static_cast<int32_t>(std::max<int64_t>(0, points[next].sample - pos));
      block.changes.AddPoint(points[next].id, offset, points[next].value);
    }
    block.context.projectTimeSamples = pos;
    block.context.sampleRate = inInfo.samplerate;
    block.numSamples = n;
    vst3::ProcessData* d = block.Data();
    d->processMode = vst3::kOffline;
    if (proc->lpVtbl->process(proc, d) != vst3::kResultOk) fail("the plug-in's process call failed at frame " + std::to_string(pos));
    for (int c = 0; c < outCh[0]; ++c) {
      const float* ch = block.out.Channel(0, static_cast<size_t>(c));
      for (int32_t i = 0; i < n; ++i) interleaved[static_cast<size_t>(i) * static_cast<size_t>(outCh[0]) + static_cast<size_t>(c)] = ch[i];
    }
    if (sf_writef_float(out.f, interleaved.data(), n) != n) fail("cannot write " + o.output + ": " + sf_strerror(out.f));
    pos += n;
    if (o.progress && inInfo.frames > 0) {
      int percent = static_cast<int>(100 * pos / inInfo.frames);
      if (percent != lastPercent) {
        std::fprintf(stderr, "\rrendering %3d%%", percent);
        lastPercent = percent;
      }
    }
  }
  if (o.progress && lastPercent >= 0) std::fprintf(stderr, "\n");
  // Shutdown mirrors the start in reverse: processing off, inactive, then terminate.
  proc->lpVtbl->setProcessing(proc, 0);
  comp->lpVtbl->setActive(comp, 0);
  comp->lpVtbl->terminate(comp);
  // Closing completes the file's header and data, so it must come before the rename. Clearing the
  // handle keeps the destructor from closing it again.
  sf_close(out.f);
  out.f = nullptr;
  std::error_code ec;
  fs::rename(tmp.path, target, ec);
  if (ec) fail("cannot write " + o.output + ": " + ec.message());
  // Set only after the rename has succeeded; until then the destructor deletes the temporary file.
  tmp.committed = true;

  RenderStats st;
  st.frames = pos;
  st.channels = outCh[0];
  st.sampleRate = inInfo.samplerate;
  st.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return st;
}

}  // namespace arvexo::host

#include <iostream>

#include "commands.h"

namespace arvexo::host {

int RenderCommand(const RenderOptions& options) {
  RenderOptions o = options;
  // Progress redraws one line with carriage returns, which suits a terminal but would clutter a
  // redirected log.
  o.progress = isatty(STDERR_FILENO) != 0;
  RenderStats st = Render(o);
  double audio = st.sampleRate > 0 ? static_cast<double>(st.frames) / st.sampleRate : 0;
  std::cout << "rendered " << st.frames << " frames (" << audio << " s, " << st.channels << " channels) in "
            << st.seconds << " s";
  // Audio length over elapsed time: 10 s rendered in 0.5 s prints 20x. The elapsed time includes
  // loading the plug-in.
  if (st.seconds > 0) std::cout << ", " << audio / st.seconds << "x real time";
  std::cout << "\n";
  return 0;
}

}  // namespace arvexo::host
