// What render makes of the values it is given: numbers that are not wholly numbers,
// values outside the range, automation beyond the file's end; the output format from the
// output's name and the options; and samples clipped by an integer format.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <regex>

#include "command.h"

namespace arvexo::hosttest {
namespace {

const std::string kKelvo = ARVEXO_KELVO_BUNDLE_PATH;
constexpr int kFrames = 4800;  // 0.1 s at 48 kHz

class RenderValuesTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteTones(in, kFrames, SF_FORMAT_WAV | SF_FORMAT_FLOAT); }

  // Renders to a new file of that name and returns what the run printed; the audio is in
  // `audio`.
  Outcome Render(const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> args{"render", kKelvo, in, dir / name};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = RunHost(args);
    audio = ReadAudio(dir / name);
    return r;
  }

  TempDir dir;
  std::string in = dir / "in.wav";
  Audio audio;
};

// Times at or beyond the end have no effect and are named in a warning, however far out
// (1e15 s once overflowed to the earliest sample and turned the whole file).
TEST_F(RenderValuesTest, AutomationBeyondTheEndHasNoEffect) {
  auto plain = Render("plain.wav", {"--set", "Angle=0"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const auto reference = audio.samples;
  auto turned = Render("turned.wav", {"--set", "Angle=0", "--automate", "Angle@4799=90"});
  ASSERT_EQ(turned.status, 0) << turned.err;
  ASSERT_NE(audio.samples, reference) << "a point inside the file turns its last sample";
  for (const char* point :
       {"Angle@1e15s=90", "Angle@4800=90", "Angle@0.1s=90", "Angle@9223372036854775807=90"}) {
    SCOPED_TRACE(point);
    auto r = Render("late.wav", {"--set", "Angle=0", "--automate", point});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(audio.samples, reference);
    EXPECT_NE(r.err.find(std::string("arvexo-host: warning: --automate ") + point +
                         " is beyond the end of " + in + " (0.1 s, 4800 frames); it has no effect"),
              std::string::npos)
        << r.err;
  }
}

// A normalised value outside 0..1 is clamped, and the warning names the value used; the
// output is the one of that value.
TEST_F(RenderValuesTest, OutOfRangeValuesAreClampedWithAWarning) {
  struct clampCase {
    std::vector<std::string> asked, same;  // the options given, and the in-range ones they equal
    std::string warning;
  };
  const clampCase cases[] = {
      {{"--set-value", "Angle=1.5"},
       {"--set-value", "Angle=1"},
       "--set-value Angle=1.5 is outside 0..1; using 1"},
      {{"--set-value", "Angle=-2e9"},
       {"--set-value", "Angle=0"},
       "--set-value Angle=-2e9 is outside 0..1; using 0"},
      {{"--set", "Angle=400"},
       {"--set", "Angle=360"},
       "--set Angle=400 is outside the range of Angle; using 360"},
      {{"--set", "Angle=0", "--automate", "Angle@100=-45"},
       {"--set", "Angle=0", "--automate", "Angle@100=0"},
       "--automate Angle@100=-45 is outside the range of Angle; using 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.warning);
    auto want = Render("want.wav", c.same);
    ASSERT_EQ(want.status, 0) << want.err;
    EXPECT_EQ(want.err.find("warning"), std::string::npos) << want.err;
    const auto reference = audio.samples;
    auto r = Render("got.wav", c.asked);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("arvexo-host: warning: " + c.warning + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(audio.samples, reference);
  }
}

struct formatCase {
  const char* name;
  const char* out;
  std::vector<std::string> options;
  int format;  // major | subtype; subtype 0: any
};

void PrintTo(const formatCase& c, std::ostream* os) { *os << c.name; }

class RenderFormatTest : public RenderValuesTest,
                         public ::testing::WithParamInterface<formatCase> {};

// The format follows the output's name (a float WAV input, so every case changes it).
TEST_P(RenderFormatTest, FollowsTheNameAndTheOptions) {
  const auto& c = GetParam();
  auto r = Render(c.out, c.options);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(audio.format & SF_FORMAT_TYPEMASK, c.format & SF_FORMAT_TYPEMASK)
      << std::hex << audio.format;
  if (c.format & SF_FORMAT_SUBMASK) {
    EXPECT_EQ(audio.format & SF_FORMAT_SUBMASK, c.format & SF_FORMAT_SUBMASK);
  }
  EXPECT_EQ(audio.frames(), kFrames);
  EXPECT_EQ(audio.channels, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderFormatTest,
    ::testing::Values(
        formatCase{"Wav", "out.wav", {}, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        formatCase{"Flac", "out.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        formatCase{"FlacUpperCase", "OUT.FLAC", {}, SF_FORMAT_FLAC},
        formatCase{"Ogg", "out.ogg", {}, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        formatCase{"Aiff", "out.aiff", {}, SF_FORMAT_AIFF},
        formatCase{"Aif", "out.aif", {}, SF_FORMAT_AIFF},
        formatCase{"NoExtension", "out", {}, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        formatCase{"FormatOption", "out.snd", {"--format", "au"}, SF_FORMAT_AU},
        formatCase{"Bits16", "out.wav", {"--bits", "16"}, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        formatCase{"Bits24Flac", "out.flac", {"--bits", "24"}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        formatCase{
            "BitsDouble", "out.aiff", {"--bits", "double"}, SF_FORMAT_AIFF | SF_FORMAT_DOUBLE}),
    [](const auto& info) { return std::string(info.param.name); });

// Samples beyond full scale in an integer output are counted; float output keeps them.
TEST_F(RenderValuesTest, ClippedSamplesAreCounted) {
  WriteTones(in, kFrames, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1.6f);
  auto floats = Render("float.wav", {"--set", "Angle=360", "--bits", "float"});
  ASSERT_EQ(floats.status, 0) << floats.err;
  EXPECT_EQ(floats.err.find("clipped"), std::string::npos) << floats.err;
  long long beyond = 0;
  for (float s : audio.samples) beyond += std::fabs(s) > 1.0f;
  ASSERT_GT(beyond, 0);
  for (const char* out : {"int.wav", "int.flac"}) {
    SCOPED_TRACE(out);
    auto r = Render(out, {"--set", "Angle=360", "--bits", "16"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        r.err, m,
        std::regex("warning: ([0-9]+) samples beyond full scale were clipped in [^ ]+ "
                   "\\(it holds 16-bit integers\\)(; --bits float keeps them)?\n")))
        << r.err;
    EXPECT_EQ(std::stoll(m[1]), beyond);
    EXPECT_EQ(m[2].matched, std::string(out) == "int.wav")
        << "float output is offered where the format has it";
  }
  WriteTones(in, kFrames, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.5f);
  auto soft = Render("soft.wav", {"--bits", "16"});
  ASSERT_EQ(soft.status, 0);
  EXPECT_EQ(soft.err.find("clipped"), std::string::npos) << soft.err;
}

}  // namespace
}  // namespace arvexo::hosttest
