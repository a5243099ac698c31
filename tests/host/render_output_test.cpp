// Where render writes: a regular file or a new name through a temporary file renamed over
// it; a link followed to the file it names; a device, a FIFO or standard output written
// where they are; a folder and the input itself refused before anything is rendered; and
// no temporary file left by a render stopped with SIGINT or SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "command.h"

namespace arvexo::hosttest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kKelvo = ARVEXO_KELVO_BUNDLE_PATH;
constexpr int kFrames = 4800;

class RenderOutputTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteTones(in, kFrames, SF_FORMAT_WAV | SF_FORMAT_PCM_16); }

  Outcome Render(const std::string& out, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"render", kKelvo, in, out, "--set", "Angle=90"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunHost(args, std::chrono::seconds(30));
  }
  // The samples a plain render to a regular file of that format gives, to compare
  // streams with (formats round to 16 bits each their own way).
  std::vector<float> Reference(const std::string& extension = "wav") {
    const std::string path = dir / ("reference." + extension);
    auto r = Render(path);
    EXPECT_EQ(r.status, 0) << r.err;
    auto a = ReadAudio(path);
    std::filesystem::remove(path);
    EXPECT_EQ(a.frames(), kFrames);
    return a.samples;
  }
  // No temporary file is left in the folder.
  void ExpectNoPartial(const fs::path& folder) {
    for (const auto& e : fs::directory_iterator(folder)) {
      EXPECT_EQ(e.path().filename().string().find(".partial"), std::string::npos)
          << "left " << e.path();
    }
  }

  TempDir dir;
  std::string in = dir / "in.wav";
};

TEST_F(RenderOutputTest, ARegularFileIsReplacedWhole) {
  std::ofstream(dir / "out.wav") << "an older file";
  ::chmod((dir / "out.wav").c_str(), 0640);
  auto r = Render(dir / "out.wav");
  ASSERT_EQ(r.status, 0) << r.err;
  auto a = ReadAudio(dir / "out.wav");
  EXPECT_EQ(a.frames(), kFrames);
  EXPECT_EQ(a.samples, Reference());
  EXPECT_EQ(fs::status(dir / "out.wav").permissions() & fs::perms::all, fs::perms(0640))
      << "the file keeps its mode";
  ExpectNoPartial(dir.path());
}

TEST_F(RenderOutputTest, ALinkIsFollowedAndStays) {
  fs::create_directories(dir.path() / "real");
  std::ofstream(dir / "real/existing.wav") << "old";
  fs::create_symlink("real/existing.wav", dir.path() / "to-existing.wav");
  fs::create_symlink("real/new.wav", dir.path() / "to-new.wav");  // names a file not there yet
  fs::create_symlink("to-new2.wav", dir.path() / "chain.wav");
  fs::create_symlink("real/new2.wav", dir.path() / "to-new2.wav");
  const auto reference = Reference();
  for (auto [link, file] :
       {std::pair{"to-existing.wav", "real/existing.wav"}, std::pair{"to-new.wav", "real/new.wav"},
        std::pair{"chain.wav", "real/new2.wav"}}) {
    SCOPED_TRACE(link);
    auto r = Render(dir / link);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir.path() / link)) << "the link stays a link";
    EXPECT_EQ(ReadAudio(dir / file).samples, reference) << "the file it names is written";
  }
  ExpectNoPartial(dir.path());
  ExpectNoPartial(dir.path() / "real");
}

// A device node is opened and written, never replaced by a file (as root, render to
// /dev/null would otherwise replace /dev/null). The test makes its own node like it.
TEST_F(RenderOutputTest, ADeviceIsWrittenNotReplaced) {
  const std::string node = dir / "null";
  if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "cannot make a device node here";
  auto r = Render(node);
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(::stat(node.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the node is still a character device";
  EXPECT_EQ(st.st_rdev, makedev(1, 3));
  ExpectNoPartial(dir.path());
}

// A FIFO gets the audio as a stream in a format that streams; a format that must seek
// back to finish its header is refused, without waiting for a reader.
TEST_F(RenderOutputTest, AFifoIsWrittenAsAStream) {
  const std::string fifo = dir / "stream.flac";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The test's own writer keeps the reader from seeing the end before render opens the
  // FIFO; closed once render is done, it lets the reader finish whatever render did.
  int in = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int hold = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(in, 0);
  ASSERT_GE(hold, 0);
  ::fcntl(in, F_SETFL, 0);
  std::string received;
  std::thread reader([&] {
    char buf[65536];
    for (ssize_t n; (n = ::read(in, buf, sizeof buf)) > 0;)
      received.append(buf, static_cast<size_t>(n));
  });
  auto r = Render(fifo);
  ::close(hold);
  reader.join();
  ::close(in);
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO is still a FIFO";
  auto a = ReadAudioBytes(received);
  EXPECT_EQ(a.format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);
  EXPECT_EQ(a.samples, Reference("flac"));

  const std::string wavFifo = dir / "stream.wav";
  ASSERT_EQ(::mkfifo(wavFifo.c_str(), 0600), 0);
  auto refused = Render(wavFifo);
  ASSERT_FALSE(refused.timedOut) << "the refusal came without a reader";
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("cannot write WAV to " + wavFifo + ": the format must seek back"),
            std::string::npos)
      << refused.err;
  ASSERT_EQ(::stat(wavFifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ExpectNoPartial(dir.path());
}

// "-" and a link to /proc/self/fd/1 both write to standard output; the summary then goes
// to standard error, and the link stays.
TEST_F(RenderOutputTest, StandardOutputIsAStream) {
  fs::create_symlink("/proc/self/fd/1", dir.path() / "stdout.au");
  struct streamCase {
    std::vector<std::string> args;
    std::string format;
  };
  for (const auto& c :
       {streamCase{{"-", "--format", "flac"}, "flac"}, streamCase{{dir / "stdout.au"}, "au"}}) {
    SCOPED_TRACE(c.args[0]);
    const auto reference = Reference(c.format);
    auto r = Render(c.args[0], std::vector<std::string>(c.args.begin() + 1, c.args.end()));
    ASSERT_EQ(r.status, 0) << r.err;
    auto a = ReadAudioBytes(r.out);
    EXPECT_EQ(a.samples, reference);
    EXPECT_NE(r.err.find("rendered 4800 frames"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(fs::is_symlink(dir.path() / "stdout.au"));
  auto wav = Render("-");
  EXPECT_EQ(wav.status, 1);
  EXPECT_NE(wav.err.find("cannot write WAV to standard output: the format must seek back"),
            std::string::npos)
      << wav.err;
  EXPECT_EQ(wav.out, "");
}

// The input itself, by its name, through a link or a second hard link, is never the output.
TEST_F(RenderOutputTest, TheInputIsNotTheOutput) {
  fs::create_symlink("in.wav", dir.path() / "link.wav");
  fs::create_hard_link(in, dir.path() / "hard.wav");
  const std::string before = FileBytes(in);
  for (const auto& out : {in, dir / "link.wav", dir / "hard.wav"}) {
    auto r = Render(out);
    EXPECT_EQ(r.status, 1) << out;
    EXPECT_NE(r.err.find("cannot write " + out + ": it is the input file"), std::string::npos)
        << r.err;
  }
  EXPECT_EQ(FileBytes(in), before);
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.wav"));
  ExpectNoPartial(dir.path());
}

// A folder, or a name in a folder that is not there, fails before the plug-in is even
// loaded: with a bundle that does not exist, the output is what the error names.
TEST_F(RenderOutputTest, AnUnwritableOutputFailsBeforeRendering) {
  fs::create_directories(dir.path() / "folder");
  struct outCase {
    std::string out, says;
  };
  for (const auto& c :
       {outCase{dir / "folder", "it is a folder"}, outCase{dir / "folder/", "it names a folder"},
        outCase{dir / "missing/out.wav", "No such file or directory"}}) {
    auto r = RunHost({"render", dir / "None.vst3", in, c.out});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write " + c.out + ": " + c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("None.vst3"), std::string::npos) << "nothing was loaded: " << r.err;
  }
  EXPECT_TRUE(fs::is_empty(dir.path() / "folder"));
}

// Stopped by SIGINT or SIGTERM, render removes its temporary file and ends by that signal.
class InterruptedRenderTest : public ::testing::TestWithParam<int> {};

TEST_P(InterruptedRenderTest, LeavesNoPartialFile) {
  const int sig = GetParam();
  TempDir dir;
  // A long input rendered one sample per process call: seconds of work.
  WriteTones(dir / "in.wav", 48000 * 60, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  pid_t pid = StartHost({"render", kKelvo, dir / "in.wav", dir / "out.wav", "--block", "1"});
  fs::path partial;
  for (int i = 0; i < 2000 && partial.empty(); ++i) {
    for (const auto& e : fs::directory_iterator(dir.path())) {
      if (e.path().filename().string().find(".partial") != std::string::npos) partial = e.path();
    }
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_FALSE(partial.empty()) << "no temporary file appeared";
  std::this_thread::sleep_for(100ms);  // into the rendering
  ASSERT_EQ(::kill(pid, sig), 0);
  auto r = WaitHost(pid, std::chrono::seconds(20));
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.signal, sig) << "ended by the signal (status " << r.status << ")";
  EXPECT_FALSE(fs::exists(partial)) << partial << " was left";
  EXPECT_FALSE(fs::exists(dir / "out.wav"));
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedRenderTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                           return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

}  // namespace
}  // namespace arvexo::hosttest
