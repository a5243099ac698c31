/*
 * Loads the test bundle once for the whole binary and links each test to the plug-in through a
 * temporary trace file named in the environment. SetUp sets that variable before it touches the
 * bundle, and TearDown removes both variable and file. Standard error is captured at descriptor
 * level, so output from the loaded bundle is caught too.
 */
#include "fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace arvexo::itest {

host::Module& Bundle() {
  static std::unique_ptr<host::Module> m = [] {
    const char* env = std::getenv("ARVEXO_TEST_BUNDLE");
    // An empty variable counts as unset, and the built-in path is used.
    return host::Module::Load(env && *env ? env : ARVEXO_TEST_BUNDLE_PATH);
  }();
  return *m;
}

std::array<uint8_t, 16> ClassID(const std::string& name) {
  auto cid = host::FindClass(Bundle(), name);
  EXPECT_TRUE(cid.has_value()) << "no class named " << name;
  return cid.value_or(std::array<uint8_t, 16>{});
}

StderrCapture::StderrCapture() {
  char tmpl[] = "/tmp/arvexo-stderr-XXXXXX";
  fd_ = mkstemp(tmpl);
  path_ = tmpl;
  // Text already buffered must go to the old target before the descriptor is switched.
  fflush(stderr);
  saved_ = dup(2);
  dup2(fd_, 2);
}

StderrCapture::~StderrCapture() {
  if (saved_ >= 0) Take();
  close(fd_);
  unlink(path_.c_str());
}

// The first call ends the capture and restores descriptor 2; later calls only read the file again.
std::string StderrCapture::Take() {
  if (saved_ >= 0) {
    fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  std::ifstream in(path_);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void BundleTest::SetUp() {
  char tmpl[] = "/tmp/arvexo-trace-XXXXXX";
  int fd = mkstemp(tmpl);
  close(fd);
  tracePath_ = tmpl;
  setenv("ARVEXO_TEST_TRACE", tracePath_.c_str(), 1);
  Bundle();
}

void BundleTest::TearDown() {
  unsetenv("ARVEXO_TEST_TRACE");
  unlink(tracePath_.c_str());
}

std::vector<std::string> BundleTest::TraceLines() const {
  std::vector<std::string> out;
  std::ifstream in(tracePath_);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> BundleTest::TraceLinesWith(const std::string& prefix) const {
  std::vector<std::string> out;
  for (auto& l : TraceLines()) {
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  }
  return out;
}

void BundleTest::ClearTrace() const { std::ofstream(tracePath_, std::ios::trunc); }

std::unique_ptr<host::Instance> BundleTest::Create(const std::string& className) {
  return std::make_unique<host::Instance>(Bundle(), ClassID(className));
}

}  // namespace arvexo::itest
