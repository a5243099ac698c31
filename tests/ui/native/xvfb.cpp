// Starts `Xvfb :N -screen 0 1024x768xD -nolisten tcp` on a free display N before the
// first test, points DISPLAY at it and stops it after the last one.
#include "ui/native/xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace arvexo::native::testing {

// An unset or empty variable gives 24, which makes the screen argument 1024x768x24.
int xvfbDepth() {
  const char* v = std::getenv("ARVEXO_XVFB_DEPTH");
  return v && *v ? std::atoi(v) : 24;
}

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Different pids mostly begin the search at different numbers: pid 1234 gives 40 + 34 = 74,
    // and the loop then tries 74 to 273.
    int start = 40 + static_cast<int>(::getpid() % 400);
    for (int i = 0; i < 200 && pid_ <= 0; ++i) {
      int n = start + i;
      std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
      std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      // Either file marks N as taken. Another server can still claim N after this check; tryStart
      // then sees its child exit.
      if (exists(sock) || exists(lock)) continue;
      if (tryStart(n, sock)) break;
    }
    ASSERT_GT(pid_, 0) << "could not start Xvfb";
  }

  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      // SetUp's loop needs a non-positive pid_, so clearing it lets a repeated run start a new
      // server.
      pid_ = -1;
    }
  }

 private:
  // Forks the server, then polls every 20 ms for up to ten seconds. A child that never becomes
  // ready is killed and reaped before returning false.
  bool tryStart(int n, const std::string& sock) {
    std::string display = ":" + std::to_string(n);
    std::string screen = "1024x768x" + std::to_string(xvfbDepth());
    pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
      int devnull = ::open("/dev/null", O_RDWR);
      if (devnull >= 0) {
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
      }
      ::execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) return false;  // lost a race for N, or no Xvfb
      if (exists(sock)) {
        ::setenv("DISPLAY", display.c_str(), 1);
        // The socket file alone does not prove the server answers, so a real connection is tried.
        // xcb_connect returns an object even on failure, hence the unconditional disconnect.
        xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
        bool ok = !xcb_connection_has_error(c);
        xcb_disconnect(c);
        if (ok) {
          pid_ = pid;
          return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return false;
  }

  pid_t pid_ = -1;
};

// Registered during static initialization, before the tests run; gtest takes ownership and deletes
// the object.
[[maybe_unused]] ::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

}  // namespace
}  // namespace arvexo::native::testing
