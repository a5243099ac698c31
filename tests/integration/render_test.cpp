// arvexo-host render through the real product bundle: output independent of the block
// size, automation at its sample, and clean failures that leave no file behind.
#include "render.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace arvexo::itest {
namespace {

namespace fs = std::filesystem;

// Each test works in a directory of its own, so a test may reuse plain names such as in.wav and
// out.wav. TearDown deletes the whole tree, whatever the test left there.
class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID separates test binaries running at the same time, and the test name separates
    // the tests within one process.
    dir = fs::temp_directory_path() /
          ("arvexo-render-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // A stereo file: a tone on the left, a different one on the right.
  std::string MakeInput(int frames, int channels = 2,
                        int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
    // The name is fixed, so a second call in the same test overwrites the first input.
    std::string path = (dir / "in.wav").string();
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr);
    std::vector<float> buf(static_cast<size_t>(frames * channels));
    for (int i = 0; i < frames; ++i) {
      for (int c = 0; c < channels; ++c) {
        // Frames are interleaved: sample i of channel c sits at i * channels + c. The second
        // channel runs at twice the rate of the first, so swapped or mixed-up channels show in the
        // output. The peak of 0.5 leaves integer formats headroom.
        buf[static_cast<size_t>(i * channels + c)] =
            0.5f * std::sin(0.01f * static_cast<float>(i) * static_cast<float>(c + 1));
      }
    }
    sf_writef_float(f, buf.data(), frames);
    sf_close(f);
    return path;
  }

  // Returns the interleaved samples as floats, whatever the file's format. If the file does not
  // open, the test is marked failed, the result is empty and out stays untouched.
  std::vector<float> Read(const std::string& path, SF_INFO* out = nullptr) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr) << path;
    if (!f) return {};
    std::vector<float> buf(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(f, buf.data(), info.frames);
    sf_close(f);
    if (out) *out = info;
    return buf;
  }

  host::RenderOptions Options(const std::string& in, const std::string& out) {
    host::RenderOptions o;
    o.bundle = ARVEXO_KELVO_BUNDLE_PATH;
    o.input = in;
    o.output = out;
    return o;
  }

  fs::path dir;
};

TEST_F(RenderTest, OutputDoesNotDependOnTheBlockSize) {
  std::string in = MakeInput(20000);
  std::vector<float> first;
  // The 512 run comes first and becomes the reference. Apart from 1 and 20000, the sizes leave a
  // short last block: 20000 = 540 * 37 + 20, for example.
  for (int32_t block : {512, 1, 37, 4096, 20000}) {
    auto o = Options(in, (dir / ("out" + std::to_string(block) + ".wav")).string());
    o.block = block;
    o.settings.push_back({"Angle", "90", true});
    // One point is given by sample and the other by time, at 48000 samples a second. Sample 7001
    // falls inside a block for every size but 1: with 512 it is offset 345 of the block that
    // starts at 6656.
    o.automation.push_back({"Angle", 0, 7001, "180", ""});
    o.automation.push_back({"Angle", 0.25, std::nullopt, "45.5\xC2\xB0", ""});  // 12000
    auto st = host::Render(o);
    EXPECT_EQ(st.frames, 20000);
    auto out = Read(o.output);
    if (first.empty()) {
      first = out;
    } else {
      // The floats are compared with no tolerance, so even a last-bit difference between block
      // sizes fails.
      ASSERT_EQ(out, first) << "block " << block;
    }
  }
  // Automation lands on its sample: before 7001 the angle is 90, from it 180.
  auto input = Read(in);
  // Computes the expected output of one channel. At 180 degrees th is -pi, so s is about 0 and c
  // is -1: left becomes R and right becomes -L. The narrowing to float at each step matters,
  // because the results are compared exactly below.
  auto rot = [](double a, float L, float R, int ch) {
    float af = static_cast<float>(a);
    double th = (-static_cast<double>(af) / 360.0 - 0.5) * 3.141592653589793;
    double s = static_cast<float>(std::sin(th)), c = static_cast<float>(std::cos(th));
    return static_cast<float>(ch == 0 ? L * s - R * c : L * c + R * s);
  };
  // The indexes take the last sample before each change and the first one after it, plus both ends
  // of the file.
  for (int i : {0, 7000, 7001, 11999, 12000, 19999}) {
    double a = i < 7001 ? 90 : i < 12000 ? 180 : 45.5;
    float L = input[static_cast<size_t>(2 * i)], R = input[static_cast<size_t>(2 * i + 1)];
    EXPECT_EQ(first[static_cast<size_t>(2 * i)], rot(a, L, R, 0)) << i;
    EXPECT_EQ(first[static_cast<size_t>(2 * i + 1)], rot(a, L, R, 1)) << i;
  }
}

TEST_F(RenderTest, KeepsTheInputFormat) {
  // 24-bit PCM differs from MakeInput's default of float, so an output format fixed to float would
  // fail here.
  std::string in = MakeInput(1000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
  auto o = Options(in, (dir / "out.wav").string());
  host::Render(o);
  SF_INFO info{};
  Read(o.output, &info);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
  EXPECT_EQ(info.samplerate, 48000);
  EXPECT_EQ(info.frames, 1000);
}

TEST_F(RenderTest, FailuresSayWhatIsWrongAndLeaveNoFile) {
  std::string in = MakeInput(100);
  // MakeInput can only write in.wav, which the other cases need intact, so the mono file is
  // written by hand.
  std::string mono = (dir / "mono.wav").string();
  {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(mono.c_str(), SFM_WRITE, &info);
    short z[10] = {};
    sf_writef_short(f, z, 10);
    sf_close(f);
  }
  std::string junk = (dir / "junk.wav").string();
  {
    FILE* f = std::fopen(junk.c_str(), "wb");
    std::fputs("not audio at all", f);
    std::fclose(f);
  }
  struct Case {
    const char* name;
    host::RenderOptions o;
    const char* says;
  };
  std::string out = (dir / "out.wav").string();
  // Starts from options that are valid and lets the caller break one of them, so the expected
  // message can only come from that change.
  auto bad = [&](auto change) {
    auto o = Options(in, out);
    change(o);
    return o;
  };
  const Case cases[] = {
      {"unreadable input", bad([&](auto& o) { o.input = junk; }), "cannot read"},
      {"missing input", bad([&](auto& o) { o.input = (dir / "none.wav").string(); }),
       "cannot read"},
      {"mono input", bad([&](auto& o) { o.input = mono; }),
       "has 1 channels; the plug-in's main input takes 2"},
      {"unknown parameter", bad([&](auto& o) {
         o.settings.push_back({"Gain", "1", true});
       }),
       "no parameter named \"Gain\""},
      {"bad text", bad([&](auto& o) {
         o.settings.push_back({"Angle", "abc", true});
       }),
       "does not accept \"abc\""},
      {"bad automation", bad([&](auto& o) {
         o.automation.push_back({"Angle", 0, 10, "x", ""});
       }),
       "does not accept \"x\""},
      {"bad block", bad([&](auto& o) { o.block = 0; }), "--block"},
      {"missing bundle", bad([&](auto& o) { o.bundle = (dir / "No.vst3").string(); }),
       "no plug-in binary"},
      {"unwritable output",
       bad([&](auto& o) { o.output = (dir / "no" / "such" / "dir.wav").string(); }),
       "cannot write"},
  };
  for (const auto& c : cases) {
    try {
      host::Render(c.o);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::runtime_error& e) {
      // Only a part of the message is compared, which leaves the rest of the wording free. An
      // exception of another type is not caught here and fails the test.
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
          << c.name << ": " << e.what();
    }
    // Checked after each case, so a leftover file is reported under the case that made it. The
    // loop below also looks for files with .partial in their name.
    EXPECT_FALSE(fs::exists(out)) << c.name;
    for (const auto& entry : fs::directory_iterator(dir)) {
      EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos)
          << c.name << " left " << entry.path();
    }
  }
}

TEST(RenderArguments, SettingsAndAutomationPoints) {
  auto s = host::ParseSetting("Angle=90", true);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->name, "Angle");
  EXPECT_EQ(s->value, "90");
  EXPECT_FALSE(host::ParseSetting("=90", true));
  EXPECT_FALSE(host::ParseSetting("Angle", true));
  // A position ending in "s" is a time in seconds and leaves sample unset; a bare number is a
  // sample index.
  auto a = host::ParseAutomation("Angle@1.5s=180");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->seconds, 1.5);
  EXPECT_FALSE(a->sample);
  EXPECT_EQ(a->value, "180");
  auto b = host::ParseAutomation("Angle@48000=90\xC2\xB0");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->sample, 48000);
  // In order: no value, no position, no name, a negative time, a position that is no number, a
  // fractional sample index, and an empty position.
  for (const char* bad :
       {"Angle@1s", "Angle=1", "@1s=2", "Angle@-1s=2", "Angle@x=2", "Angle@1.5=2", "Angle@=2"}) {
    EXPECT_FALSE(host::ParseAutomation(bad)) << bad;
  }
}

}  // namespace
}  // namespace arvexo::itest
