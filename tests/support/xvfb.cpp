// Starts `Xvfb -displayfd FD -screen 0 1024x768xD -nolisten tcp` before the first test,
// points DISPLAY at the display it chose (and ARVEXO_XVFB_PID at the server) and stops it
// after the last one.
#include "support/xvfb.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace arvexo::native::testing {

int xvfbDepth() {
  const char* v = std::getenv("ARVEXO_XVFB_DEPTH");
  return v && *v ? std::atoi(v) : 24;
}

namespace {

class XvfbEnvironment : public ::testing::Environment {
 public:
  // Xvfb chooses a free display itself (-displayfd) and writes its number to a pipe once it
  // accepts connections; choosing the number here would race with other test processes
  // starting their own servers at the same moment.
  void SetUp() override {
    for (int attempt = 0; attempt < 3 && pid_ <= 0; ++attempt) start();
    ASSERT_GT(pid_, 0) << "could not start Xvfb";
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

 private:
  void start() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    std::string screen = "1024x768x" + std::to_string(xvfbDepth());
    std::string fd = std::to_string(fds[1]);
    pid_t pid = ::fork();
    if (pid < 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      return;
    }
    if (pid == 0) {
      ::close(fds[0]);
      int devnull = ::open("/dev/null", O_RDWR);
      if (devnull >= 0) {
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
      }
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char ch;
    // Read until the line ends, Xvfb exits (EOF) or ten seconds pass.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    while (std::chrono::steady_clock::now() < deadline) {
      ssize_t n = ::read(fds[0], &ch, 1);
      if (n == 1) {
        if (ch == '\n') break;
        number += ch;
        continue;
      }
      if (n == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::close(fds[0]);
    if (number.empty()) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return;
    }
    std::string display = ":" + number;
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    bool ok = !xcb_connection_has_error(c);
    xcb_disconnect(c);
    if (!ok) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return;
    }
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("ARVEXO_XVFB_PID", std::to_string(pid).c_str(), 1);
    pid_ = pid;
  }
  pid_t pid_ = -1;
};

[[maybe_unused]] ::testing::Environment* const env =
    ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

}  // namespace
}  // namespace arvexo::native::testing
