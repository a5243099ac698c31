// The same commands on the three formats: info describes a .vst3 bundle, a .clap file and
// a .lv2 bundle; render gives bit-identical samples from each, with a fixed angle and with
// automation; paths of none of the three shapes are refused with exit status 1.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>
#include <fstream>

#include "command.h"

namespace arvexo::hosttest {
namespace {

struct FormatCase {
  const char* name;
  std::string path;
  const char* says;  // a line info prints for this format
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

const FormatCase kFormats[] = {
    {"Vst3", ARVEXO_KELVO_BUNDLE_PATH, "Category:    Audio Module Class"},
    {"Clap", ARVEXO_KELVO_CLAP_PATH, "Format:  CLAP "},
    {"Lv2", ARVEXO_KELVO_LV2_PATH, "URI:         urn:arvexo:example.quillfen.kelvo-swivet"},
};

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTest, InfoNamesTheClassItsAngleAndEditor) {
  auto r = RunHost({"info", GetParam().path});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* line : {"\"Kelvo Swivet\"", "\"Angle\"", "Latency:     0 samples", "Editor:"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
  }
  EXPECT_NE(r.out.find(GetParam().says), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Editor:      no"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Kelvo, FormatTest, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

struct RenderCase {
  const char* name;
  std::vector<std::string> options;
};

void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

class CrossFormatRenderTest : public ::testing::TestWithParam<RenderCase> {};

// Every format's file holds the same format and the same samples, bit for bit, as the VST 3
// render, which must itself differ from the input (a render that passes audio through
// unchanged proves nothing). The files' bytes may differ: a float file's PEAK chunk carries
// the time it was written.
TEST_P(CrossFormatRenderTest, EveryFormatGivesTheSameFile) {
  TempDir dir;
  WriteTones(dir / "in.wav", 9000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  std::vector<Audio> renders;
  for (const auto& f : kFormats) {
    const std::string out = dir / (std::string(f.name) + ".wav");
    std::vector<std::string> args{"render", f.path, dir / "in.wav", out, "--bits", "float"};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    auto r = RunHost(args);
    ASSERT_EQ(r.status, 0) << f.name << ": " << r.err;
    renders.push_back(ReadAudio(out));
    ASSERT_EQ(renders.back().frames(), 9000) << f.name;
  }
  const Audio in = ReadAudio(dir / "in.wav");
  const Audio& vst3 = renders[0];
  EXPECT_NE(in.samples, vst3.samples) << "the plug-in did not change the audio";
  for (size_t i = 1; i < renders.size(); ++i) {
    const Audio& a = renders[i];
    EXPECT_EQ(a.format, vst3.format) << kFormats[i].name;
    EXPECT_EQ(a.channels, vst3.channels) << kFormats[i].name;
    EXPECT_EQ(a.rate, vst3.rate) << kFormats[i].name;
    ASSERT_EQ(a.samples.size(), vst3.samples.size()) << kFormats[i].name;
    EXPECT_EQ(0,
              std::memcmp(a.samples.data(), vst3.samples.data(), a.samples.size() * sizeof(float)))
        << kFormats[i].name << " differs from " << kFormats[0].name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kelvo, CrossFormatRenderTest,
    ::testing::Values(RenderCase{"Angle90", {"--set", "Angle=90"}},
                      RenderCase{"Angle90OddBlocks", {"--set", "Angle=90", "--block", "37"}},
                      RenderCase{"NormalisedValue", {"--set-value", "Angle=0.625"}},
                      // Changes inside blocks, one of them on a block boundary (at 1024).
                      RenderCase{
                          "Automation",
                          {"--set", "Angle=10", "--automate", "Angle@700=45", "--automate",
                           "Angle@1024=200", "--automate", "Angle@0.1s=300", "--block", "512"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FormatOfPath, PathsOfNoFormatAreRefused) {
  TempDir dir;
  std::filesystem::create_directories(dir / "Plain");
  std::filesystem::create_directories(dir / "Empty.lv2");
  struct Case {
    std::string path, says;
  };
  for (const auto& c :
       {Case{dir / "Plain", "a folder, but not a .vst3 or .lv2 bundle"},
        Case{dir / "none.txt", "not named as a .vst3 bundle"},
        Case{dir / "none.lv2", "no such folder"}, Case{dir / "Empty.lv2", "no manifest.ttl"},
        Case{dir / "none.clap", "cannot load " + dir / "none.clap"}}) {
    auto r = RunHost({"info", c.path});
    EXPECT_EQ(r.status, 1) << c.path;
    EXPECT_EQ(r.err.rfind("arvexo-host: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace arvexo::hosttest
