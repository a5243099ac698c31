/*
 * Runs the host program as a child process and turns how it ended into an Outcome, and makes and
 * reads the tests' audio through libsndfile. RunHost does its work in one call: it drains both
 * output pipes under a deadline, then reaps the child. StartHost returns only a pid, which the
 * caller passes to WaitHost to be reaped. Reading from a path and from memory both end in
 * readOpen, which takes over the open handle and closes it.
 */
#include "command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace arvexo::hosttest {

namespace {

// The result points into the strings of `keep`, so the caller holds `keep` unchanged until execv.
// Pointers are taken only after the insert, which moves the strings.
std::vector<char*> argvOf(const std::vector<std::string>& args, std::vector<std::string>& keep) {
  keep = args;
  keep.insert(keep.begin(), ARVEXO_HOST_PATH);
  std::vector<char*> argv;
  for (auto& a : keep) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// An exit with code 3 gives status 3 and signal 0; an end by SIGTERM leaves status at -1 and sets
// signal to 15.
void finish(Outcome& o, int st) {
  if (WIFEXITED(st)) o.status = WEXITSTATUS(st);
  if (WIFSIGNALED(st)) o.signal = WTERMSIG(st);
}

}  // namespace

Outcome RunHost(const std::vector<std::string>& args, std::chrono::seconds limit) {
  std::vector<std::string> keep;
  auto argv = argvOf(args, keep);
  int out[2], err[2];
  // The pipe descriptors close at execv, while the dup2 copies on 1 and 2 do not inherit the flag
  // and stay open.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  Outcome o;
  auto deadline = std::chrono::steady_clock::now() + limit;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&o.out, &o.err};
  int open = 2;
  // Ends when both pipes reach end of file, which needs the parent's own write ends closed first.
  // Reading both together keeps the child from blocking on a full pipe.
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A remainder under 1 ms truncates to 0 and counts as expired, so poll never gets a negative
    // timeout, which would wait forever.
    if (left.count() <= 0) {
      o.timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A hang-up can come without POLLIN, and the read that returns 0 is still needed to close
      // that pipe.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        into[i]->append(buf, static_cast<size_t>(n));
      } else {
        ::close(fds[i].fd);
        // poll ignores negative descriptors.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) ::close(f.fd);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  // After a timeout the SIGKILL came from here, so it is not reported as the child's own end.
  if (!o.timedOut) finish(o, st);
  return o;
}

pid_t StartHost(const std::vector<std::string>& args) {
  std::vector<std::string> keep;
  auto argv = argvOf(args, keep);
  pid_t pid = ::fork();
  if (pid == 0) {
    // Signals the test sends are not ignored (as they are for jobs a script runs with &).
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

Outcome WaitHost(pid_t pid, std::chrono::seconds limit) {
  Outcome o;
  auto deadline = std::chrono::steady_clock::now() + limit;
  int st = 0;
  // Zero means still running; waitpid has no timeout of its own, hence the 5 ms polling.
  while (::waitpid(pid, &st, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      o.timedOut = true;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &st, 0);
      return o;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  finish(o, st);
  return o;
}

TempDir::TempDir() {
  // mkdtemp overwrites the X's in place, so afterwards this string holds the real name.
  std::string tmpl = (std::filesystem::temp_directory_path() / "arvexo-host-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // With an error code, a failed removal is not thrown out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void WriteTones(const std::string& path, int frames, int format, float gain) {
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 2;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  // A failed ASSERT returns from this helper only; the calling test goes on.
  ASSERT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
  std::vector<float> buf(static_cast<size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    // At 48000 Hz, 0.01 radians a frame is about 76 Hz, and 0.023 about 176 Hz.
    buf[2 * static_cast<size_t>(i)] = gain * std::sin(0.01f * static_cast<float>(i));
    buf[2 * static_cast<size_t>(i) + 1] = gain * std::sin(0.023f * static_cast<float>(i));
  }
  // Makes integer formats clamp samples beyond full scale, as a gain above 1 gives, instead of
  // wrapping them.
  sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  sf_writef_float(f, buf.data(), frames);
  sf_close(f);
}

namespace {

Audio readOpen(SNDFILE* f, const SF_INFO& info) {
  Audio a;
  if (!f) return a;
  a.format = info.format;
  a.channels = info.channels;
  a.rate = info.samplerate;
  // Reads count frames, not samples: 4096 stereo frames fill 8192 floats.
  std::vector<float> buf(4096 * static_cast<size_t>(std::max(1, info.channels)));
  for (;;) {
    sf_count_t n = sf_readf_float(f, buf.data(), 4096);
    if (n <= 0) break;
    a.samples.insert(a.samples.end(), buf.begin(), buf.begin() + n * info.channels);
  }
  sf_close(f);
  return a;
}

struct memory {
  const std::string* bytes;
  sf_count_t pos = 0;
};

}  // namespace

Audio ReadAudio(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  return readOpen(f, info);
}

Audio ReadAudioBytes(const std::string& bytes) {
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* u) -> sf_count_t {
    return static_cast<sf_count_t>(static_cast<memory*>(u)->bytes->size());
  };
  io.seek = [](sf_count_t off, int whence, void* u) -> sf_count_t {
    auto* m = static_cast<memory*>(u);
    sf_count_t base = whence == SEEK_SET   ? 0
                      : whence == SEEK_CUR ? m->pos
                                           : static_cast<sf_count_t>(m->bytes->size());
    // Keeping the position within 0..size means the read callback never sees a negative remainder;
    // at the end it returns 0.
    m->pos = std::clamp<sf_count_t>(base + off, 0, static_cast<sf_count_t>(m->bytes->size()));
    return m->pos;
  };
  io.read = [](void* dst, sf_count_t n, void* u) -> sf_count_t {
    auto* m = static_cast<memory*>(u);
    sf_count_t left = static_cast<sf_count_t>(m->bytes->size()) - m->pos;
    n = std::min(n, left);
    std::memcpy(dst, m->bytes->data() + m->pos, static_cast<size_t>(n));
    m->pos += n;
    return n;
  };
  io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
  io.tell = [](void* u) -> sf_count_t { return static_cast<memory*>(u)->pos; };
  // libsndfile keeps this pointer for its callbacks, so `m` must outlive the handle, which
  // readOpen closes before this function returns.
  memory m{&bytes};
  SF_INFO info{};
  SNDFILE* f = sf_open_virtual(&io, SFM_READ, &info, &m);
  return readOpen(f, info);
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace arvexo::hosttest
