// Shared set-up for the integration tests: the test bundle loaded once, a fresh trace file
// per test, and capture of the plug-in's standard error.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "instance.h"
#include "module.h"

namespace arvexo::itest {

// The loaded test bundle, shared by every test of the binary.
host::Module& Bundle();
// The class ID of a test class by name; fails the test when it is missing.
std::array<uint8_t, 16> ClassID(const std::string& name);

// Captures what is written to file descriptor 2 while it lives.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  std::string Take();

 private:
  int saved_ = -1;
  int fd_ = -1;
  std::string path_;
};

// Gives each test its own trace file (ARVEXO_TEST_TRACE) and reads what the plug-in wrote.
class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::vector<std::string> TraceLines() const;
  // The trace lines that start with prefix, in order.
  std::vector<std::string> TraceLinesWith(const std::string& prefix) const;
  void ClearTrace() const;
  std::unique_ptr<host::Instance> Create(const std::string& className);

 private:
  std::string tracePath_;
};

// A normalised value that selects option `index` of a list parameter with `count` options.
inline double ListValue(int index, int count) {
  return count > 1 ? double(index) / (count - 1) : 0;
}

}  // namespace arvexo::itest
