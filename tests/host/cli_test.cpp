// The command line: exit codes, where errors go, --version, and inputs that are not what
// they claim to be (a FIFO, a shared object for another machine, a pattern naming no check).
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <regex>

#include "command.h"

namespace arvexo::hosttest {
namespace {

const std::string kKelvo = ARVEXO_KELVO_BUNDLE_PATH;
const std::string kTestBundle = ARVEXO_TEST_BUNDLE_PATH;

// Every error is one or more lines on standard error, each starting "arvexo-host:" or
// being the hint to --help.
void expectErrorOnStderr(const Outcome& r) {
  // Searching backwards from position 0 can only match at the start, so this tests the prefix.
  EXPECT_EQ(r.err.rfind("arvexo-host: ", 0), 0u) << r.err;
  EXPECT_EQ(r.out.find("arvexo-host:"), std::string::npos)
      << "errors go to standard error: " << r.out;
}

struct usageCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::vector<std::string> args;
};

// GoogleTest finds this by argument type and prints the name for a failed case instead of the raw
// bytes of the struct.
void PrintTo(const usageCase& c, std::ostream* os) { *os << c.name; }

class UsageErrorTest : public ::testing::TestWithParam<usageCase> {};

TEST_P(UsageErrorTest, ExitsWith2AndSaysWhyOnStandardError) {
  TempDir dir;
  std::vector<std::string> args;
  // The temporary directory exists only once the test runs, so the table uses placeholders. Only
  // an argument that equals one as a whole is replaced; anything else, such as "--set", passes
  // through unchanged.
  for (const auto& a : GetParam().args) {
    args.push_back(a == "IN"     ? dir / "in.wav"
                   : a == "OUT"  ? dir / "out.wav"
                   : a == "OUTX" ? dir / "out.xyz"
                   : a == "K"    ? kKelvo
                                 : a);
  }
  // The input is a real, readable file, so the fault in the command line is the only reason left
  // to fail.
  WriteTones(dir / "in.wav", 100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  auto r = RunHost(args);
  EXPECT_EQ(r.status, 2) << r.err;
  expectErrorOnStderr(r);
  // A usage error must be found before the output is created, or a mistyped option could leave a
  // file behind or overwrite one.
  EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
  EXPECT_FALSE(std::filesystem::exists(dir / "out.xyz"));
}

// Status 2 covers more than bad syntax. 1e999 is beyond the range of a double, 40000 is beyond the
// 16-bit coordinates of X11 (at most 32767), and a pattern for --only that selects no check is
// refused instead of passing with nothing run.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageErrorTest,
    ::testing::Values(
        usageCase{"NoCommand", {}}, usageCase{"UnknownCommand", {"play", "K"}},
        usageCase{"MissingArgument", {"render", "K", "IN"}},
        usageCase{"UnknownOption", {"render", "K", "IN", "OUT", "--loud"}},
        usageCase{"BlockOutOfRange", {"render", "K", "IN", "OUT", "--block", "0"}},
        usageCase{"BlockNotANumber", {"render", "K", "IN", "OUT", "--block", "many"}},
        usageCase{"JobsOutOfRange", {"validate", "K", "--jobs", "0"}},
        usageCase{"SetWithoutValue", {"render", "K", "IN", "OUT", "--set", "Angle"}},
        usageCase{"SetValueWithText", {"render", "K", "IN", "OUT", "--set-value", "Angle=0.25xyz"}},
        usageCase{"SetValueNaN", {"render", "K", "IN", "OUT", "--set-value", "Angle=nan"}},
        usageCase{"SetValueInfinite", {"render", "K", "IN", "OUT", "--set-value", "Angle=inf"}},
        usageCase{"SetValueEmpty", {"render", "K", "IN", "OUT", "--set-value", "Angle="}},
        usageCase{"SetValueTooLarge", {"render", "K", "IN", "OUT", "--set-value", "Angle=1e999"}},
        usageCase{"AutomateBadTime", {"render", "K", "IN", "OUT", "--automate", "Angle@1.5=90"}},
        usageCase{"DragOnePoint", {"screenshot", "K", "OUT", "--drag", "1,2"}},
        usageCase{"DragBeyondX11", {"screenshot", "K", "OUT", "--drag", "0,0:40000,0"}},
        usageCase{"UnknownExtension", {"render", "K", "IN", "OUTX"}},
        usageCase{"UnknownFormat", {"render", "K", "IN", "OUT", "--format", "mod"}},
        usageCase{"BitsTheFormatCannotHold",
                  {"render", "K", "IN", "OUT", "--format", "flac", "--bits", "float"}},
        usageCase{"UnknownBits", {"render", "K", "IN", "OUT", "--bits", "12"}},
        usageCase{"OnlyMatchesNothing", {"validate", "K", "--only", "^no-such-check$"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Version, PrintsTheNameAndVersion) {
  auto r = RunHost({"--version"});
  EXPECT_EQ(r.status, 0);
  // The expression must match the whole output, so exactly one line is allowed. A suffix without
  // spaces may follow the three numbers, as in 1.2.3-beta.
  EXPECT_TRUE(std::regex_match(r.out, std::regex("arvexo-host [0-9]+\\.[0-9]+\\.[0-9]+[^\\s]*\n")))
      << r.out;
  EXPECT_EQ(r.err, "");
}

TEST(Errors, AnEditorThatIsMissingIsAnErrorOnStandardError) {
  auto r = RunHost({"edit", kTestBundle, "--class", "Arvexo Test Editor Null", "--seconds", "0.1"});
  // The command line is well formed and the failure comes from the plug-in class, hence 1 and not
  // 2.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "arvexo-host: \"Arvexo Test Editor Null\" has no editor\n");
  EXPECT_EQ(r.out, "");
}

TEST(Errors, FailuresOfARunGoToStandardErrorWithExit1) {
  TempDir dir;
  WriteTones(dir / "in.wav", 100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  // A missing plug-in, a missing input and a setting that cannot be applied. "Gain=1" has the
  // right form, so it ends with 1, while "--set Angle" without a value is a usage error and ends
  // with 2.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"info", dir / "none.vst3"},
           {"render", kKelvo, dir / "none.wav", dir / "out.wav"},
           {"render", kKelvo, dir / "in.wav", dir / "out.wav", "--set", "Gain=1"}}) {
    auto r = RunHost(args);
    EXPECT_EQ(r.status, 1) << args[0] << " " << args[1] << ": " << r.err;
    expectErrorOnStderr(r);
  }
}

// A FIFO where a file is expected is refused at once instead of waiting for a writer.
TEST(Inputs, AFifoIsRefusedWithoutWaiting) {
  TempDir dir;
  // Nothing ever opens the other end, so a plain blocking open for reading would hang.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  WriteTones(dir / "in.wav", 100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  struct fifoCase {
    std::vector<std::string> args;
    std::string says;
  };
  // The FIFO stands in for the plug-in of info, the input of render and the plug-in of render,
  // since each is opened on its own path. In the expected texts "/" binds tighter than "+", so the
  // path is joined first.
  for (const auto& c :
       {fifoCase{{"info", dir / "fifo"}, "cannot load " + dir / "fifo" + ": not a regular file"},
        fifoCase{{"render", kKelvo, dir / "fifo", dir / "out.wav"},
                 "cannot read " + dir / "fifo" + ": not a regular file"},
        fifoCase{{"render", dir / "fifo", dir / "in.wav", dir / "out.wav"},
                 "not a regular file"}}) {
    // The time limit turns a hang into a failed test instead of a stalled run.
    auto r = RunHost(c.args, std::chrono::seconds(10));
    ASSERT_FALSE(r.timedOut) << c.args[0] << " waited on the FIFO";
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
  }
}

// A shared object for another machine is named as such (glibc would say "No such file or
// directory"): the product's own library with its ELF machine set to aarch64.
TEST(Inputs, ASharedObjectForAnotherMachineSaysSo) {
  TempDir dir;
  const std::string so = kKelvo + "/Contents/x86_64-linux/Kelvo-Swivet.so";
  std::string bytes = FileBytes(so);
  // A 64-bit ELF header is 64 bytes long, so the two bytes changed below are certain to lie inside
  // it.
  ASSERT_GT(bytes.size(), 64u);
  bytes[18] = static_cast<char>(183);  // e_machine: EM_AARCH64, little-endian
  bytes[19] = 0;
  // The directory still carries the name for x86-64, so the library sits where this host looks,
  // and only its header gives away the other machine.
  const std::filesystem::path bundle = dir.path() / "Other.vst3" / "Contents" / "x86_64-linux";
  std::filesystem::create_directories(bundle);
  for (const auto& path : {dir / "other.so", (bundle / "Other.so").string()}) {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the host opens it.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // The bare library and the bundle must both lead to the same explanation.
  for (const auto& target : {dir / "other.so", dir / "Other.vst3"}) {
    auto r = RunHost({"info", target});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("it is built for aarch64, and this host runs on x86-64"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("No such file"), std::string::npos) << r.err;
  }
  // Plain text lacks the ELF signature, so it must be reported as a wrong kind of file and not as
  // a wrong machine.
  std::ofstream(dir / "text.so") << "not a shared object";
  auto r = RunHost({"info", dir / "text.so"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("not an ELF shared object"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace arvexo::hosttest
