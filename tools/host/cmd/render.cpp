/*
 * Streams an audio file through a plug-in and writes the result, one block at a time. Render
 * checks the arguments and the input, then opens the plug-in through the adapter for its format
 * and talks to it only through RenderTarget. Settings are applied before Start, and automation
 * points are sorted by sample. For each block the order is NextBlock, fill Input, AddChange,
 * Process, read Output; Stop and the output's Commit follow the last one. RenderCommand wraps this
 * for the command line and decides about the progress display and the stream for the summary.
 */
#include "render.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "audio_file.h"
#include "commands.h"
#include "format.h"
#include "render_target.h"

namespace arvexo::host {

namespace {

[[noreturn]] void fail(const std::string& msg) { throw std::runtime_error(msg); }

std::string number(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

using detail::RenderTarget;

struct SndFile {
  SNDFILE* f = nullptr;
  ~SndFile() {
    if (f) sf_close(f);
  }
};

struct Param {
  uint32_t id = 0;
  std::string title;
};

// The first parameter whose long or short title equals the name exactly, case included, is taken.
// The title returned is the plug-in's own and goes into later messages; without a match the error
// lists the titles there are.
Param findParam(const RenderTarget& inst, const std::string& name) {
  const auto all = inst.Parameters();
  for (const auto& p : all) {
    if (p.title == name || p.shortTitle == name) return {p.id, p.title};
  }
  std::string known;
  for (const auto& p : all) known += (known.empty() ? "" : ", ") + p.title;
  fail("no parameter named \"" + name + "\" (the plug-in has: " + known + ")");
}

// The number a text starts with, when it starts with one ("400", "45.5°").
std::optional<double> leadingNumber(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  double v = std::strtod(begin, &end);
  if (end == begin || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The normalised value the plug-in gives a text. A value outside 0..1 is clamped; a text
// whose number lies beyond what the plug-in shows at the end it settled on (a plug-in
// that clamps on its own) is reported as well.
double fromText(const RenderTarget& inst, const Param& p, const std::string& what,
                const std::string& text, const std::function<void(const std::string&)>& warn) {
  auto v = inst.ValueFromText(p.id, text);
  if (!v || std::isnan(*v))
    fail("the plug-in does not accept \"" + text + "\" as a value of " + p.title);
  const double used = std::clamp(*v, 0.0, 1.0);
  bool beyond = used != *v;
  // A plug-in that clamps hands back exactly 0 or 1, so the test above sees no difference. The
  // text shown for that end is then compared with the request: for "400" on a range that ends at
  // 360, used is 1, the shown text starts with 360, and the mismatch leads to the warning. Texts
  // without a leading number are not compared.
  if (!beyond && (used == 0 || used == 1)) {
    auto asked = leadingNumber(text);
    auto shown = inst.Text(p.id, used);
    auto end = shown ? leadingNumber(*shown) : std::nullopt;
    beyond = asked && end && std::fabs(*asked - *end) > 1e-9 * std::max(1.0, std::fabs(*asked));
  }
  if (beyond) {
    warn(what + " is outside the range of " + p.title + "; using " +
         inst.Text(p.id, used).value_or(number(used)));
  }
  return used;
}

// stat follows symbolic links, so a link to a regular file passes. A FIFO is refused here, before
// opening it could wait for a writer.
void requireRegularInput(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) fail("cannot read " + path + ": " + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) fail("cannot read " + path + ": it is a folder");
  if (!S_ISREG(st.st_mode)) fail("cannot read " + path + ": not a regular file");
}

void toStderr(const std::string& line) { std::cerr << "arvexo-host: warning: " << line << "\n"; }

}  // namespace

RenderStats Render(const RenderOptions& o) {
  const auto warn = o.warn ? o.warn : std::function<void(const std::string&)>(toStderr);
  if (o.block < 1 || o.block > 1 << 20) throw UsageError("--block must be between 1 and 1048576");
  // Values that are not numbers are refused before anything is opened.
  for (const auto& s : o.settings) {
    if (!s.byText && !ParseNumber(s.value)) {
      throw UsageError("--set-value " + s.name + "=" + s.value + ": the value is not a number");
    }
  }
  auto start = std::chrono::steady_clock::now();

  // The input and the output's place are checked before the plug-in is loaded.
  requireRegularInput(o.input);
  SF_INFO inInfo{};
  SndFile in;
  in.f = sf_open(o.input.c_str(), SFM_READ, &inInfo);
  if (!in.f) fail("cannot read " + o.input + ": " + sf_strerror(nullptr));
  const int outFormat = ChooseOutputFormat(o.output, o.format, o.bits, inInfo, inInfo.channels);
  // Takes only the paths for now; the file is opened after Start, with the channel count of the
  // plug-in's output.
  OutputFile out(o.output, o.input);

  const bool needsParameters = !(o.settings.empty() && o.automation.empty());
  std::unique_ptr<RenderTarget> target;
  switch (FormatOf(o.bundle)) {
    case PluginFormat::Vst3:
      target = detail::OpenVst3(o, needsParameters);
      break;
    case PluginFormat::Clap:
      target = detail::OpenClap(o);
      break;
    case PluginFormat::Lv2:
      target = detail::OpenLv2(o);
      break;
  }
  RenderTarget& inst = *target;
  // The counts must match exactly, since nothing is mixed up or down: a mono file is refused for a
  // stereo plug-in. The output count may differ and goes into outInfo.
  if (inst.InputChannels() != inInfo.channels) {
    fail(o.input + " has " + std::to_string(inInfo.channels) +
         " channels; the plug-in's main input takes " + std::to_string(inst.InputChannels()));
  }

  // Parameters before processing starts.
  for (const auto& s : o.settings) {
    const Param p = findParam(inst, s.name);
    double v;
    if (s.byText) {
      v = fromText(inst, p, "--set " + s.name + "=" + s.value, s.value, warn);
    } else {
      // The loop near the top of Render has already thrown for text that is not a number, so the
      // result is dereferenced without a test.
      const double asked = *ParseNumber(s.value);
      v = std::clamp(asked, 0.0, 1.0);
      if (v != asked)
        warn("--set-value " + s.name + "=" + s.value + " is outside 0..1; using " + number(v));
    }
    if (!inst.Set(p.id, v)) fail("the plug-in refused the value of " + s.name);
  }
  struct Point {
    int64_t sample;
    uint32_t id;
    double value;
  };
  std::vector<Point> points;
  const double fileSeconds = static_cast<double>(inInfo.frames) / inInfo.samplerate;
  for (const auto& a : o.automation) {
    const Param p = findParam(inst, a.name);
    const std::string what =
        "--automate " +
        (a.argument.empty()
             ? a.name + "@" + (a.sample ? std::to_string(*a.sample) : number(a.seconds) + "s") +
                   "=" + a.value
             : a.argument);
    const double value = fromText(inst, p, what, a.value, warn);
    // In double precision first: a time far beyond the end does not fit a sample count.
    const double at =
        a.sample ? static_cast<double>(*a.sample) : std::round(a.seconds * inInfo.samplerate);
    // The last usable frame is frames - 1: at 48000 Hz, 1.5s becomes 72000, which a file of 72000
    // frames no longer reaches. Written as a negated comparison, the test also drops a NaN.
    if (!(at < static_cast<double>(inInfo.frames))) {
      warn(what + " is beyond the end of " + o.input + " (" + number(fileSeconds) + " s, " +
           std::to_string(inInfo.frames) + " frames); it has no effect");
      continue;
    }
    points.push_back({static_cast<int64_t>(at), p.id, value});
  }
  // The block loop walks the points once with a single cursor, which needs ascending order. The
  // stable sort keeps points on the same sample in the order of the options.
  std::stable_sort(points.begin(), points.end(),
                   [](const Point& x, const Point& y) { return x.sample < y.sample; });

  inst.Start(static_cast<double>(inInfo.samplerate), o.block);

  SF_INFO outInfo = inInfo;
  outInfo.channels = inst.OutputChannels();
  outInfo.frames = 0;
  outInfo.format = outFormat;
  out.Open(outInfo);
  const bool integers = StoresIntegers(outFormat);
  // Without this, libsndfile lets a float beyond full scale wrap round in an integer format,
  // turning a small overshoot into a spike of the opposite sign.
  sf_command(out.file(), SFC_SET_CLIPPING, nullptr, SF_TRUE);

  const auto inChannels = static_cast<size_t>(inInfo.channels),
             outChannels = static_cast<size_t>(inst.OutputChannels());
  // One buffer serves both directions, so it is sized for the wider side: mono in and stereo out
  // with a block of 512 need 1024 floats. Sharing works because the input is copied to the plug-in
  // before the output overwrites it.
  std::vector<float> interleaved(static_cast<size_t>(o.block) * std::max(inChannels, outChannels));
  int64_t pos = 0, clipped = 0;
  size_t next = 0;
  int lastPercent = -1;
  for (;;) {
    sf_count_t got = sf_readf_float(in.f, interleaved.data(), o.block);
    if (got <= 0) break;
    auto n = static_cast<int32_t>(got);
    inst.NextBlock();
    for (size_t c = 0; c < inChannels; ++c) {
      float* ch = inst.Input(c);
      for (int32_t i = 0; i < n; ++i) ch[i] = interleaved[static_cast<size_t>(i) * inChannels + c];
    }
    // Takes the points that fall in this block and leaves the cursor on the first later one. With
    // blocks of 512, a point at sample 1000 waits through the first block and enters the second,
    // where pos is 512, at offset 488. A negative sample becomes offset 0.
    for (; next < points.size() && points[next].sample < pos + n; ++next) {
      auto offset = static_cast<int32_t>(std::max<int64_t>(0, points[next].sample - pos));
      inst.AddChange(points[next].id, offset, points[next].value);
    }
    if (!inst.Process(n, pos, inInfo.samplerate)) {
      fail("the plug-in's process call failed at frame " + std::to_string(pos));
    }
    for (size_t c = 0; c < outChannels; ++c) {
      const float* ch = inst.Output(c);
      for (int32_t i = 0; i < n; ++i) {
        interleaved[static_cast<size_t>(i) * outChannels + c] = ch[i];
        // Exactly full scale is not counted, while the negated test does count a NaN. Channels
        // count separately, so one frame can add more than one.
        if (integers && !(std::fabs(ch[i]) <= 1.0f)) ++clipped;
      }
    }
    if (sf_writef_float(out.file(), interleaved.data(), n) != n)
      fail("cannot write " + o.output + ": " + sf_strerror(out.file()));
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
  inst.Stop();
  out.Commit();
  if (clipped > 0) {
    warn(std::to_string(clipped) + " samples beyond full scale were clipped in " + o.output +
         " (it holds " + EncodingName(outFormat) + ")" +
         (CanStoreFloat(outFormat) ? "; --bits float keeps them" : ""));
  }

  RenderStats st;
  st.frames = pos;
  st.channels = inst.OutputChannels();
  st.sampleRate = inInfo.samplerate;
  st.format = outFormat;
  st.clipped = clipped;
  st.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return st;
}

int RenderCommand(const RenderOptions& options) {
  RenderOptions o = options;
  o.progress = isatty(STDERR_FILENO) != 0;
  struct stat out {
  }, std1{};
  // A path such as /dev/stdout is recognised by comparing its device and inode with those of the
  // standard output descriptor; regular files are left out of the comparison.
  const bool toStdout =
      o.output == "-" ||
      (::stat(o.output.c_str(), &out) == 0 && ::fstat(STDOUT_FILENO, &std1) == 0 &&
       !S_ISREG(out.st_mode) && out.st_dev == std1.st_dev && out.st_ino == std1.st_ino);
  RenderStats st = Render(o);
  double audio = st.sampleRate > 0 ? static_cast<double>(st.frames) / st.sampleRate : 0;
  // With the audio on standard output, the summary goes to standard error.
  std::ostream& summary = toStdout ? std::cerr : std::cout;
  summary << "rendered " << st.frames << " frames (" << audio << " s, " << st.channels
          << " channels, " << FormatName(st.format) << ") in " << st.seconds << " s";
  if (st.seconds > 0) summary << ", " << audio / st.seconds << "x real time";
  summary << "\n";
  return 0;
}

}  // namespace arvexo::host
