/*
 * Trace opens, appends to and closes the file on each call, keeping no state between calls, and
 * silently drops the line if no path is set or opening fails.
 */
#include "trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace arvexo::testbundle {

void Trace(std::string_view line) {
  const char* path = std::getenv("ARVEXO_TEST_TRACE");
  if (!path || !*path) return;
  int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string l(line);
  l += '\n';
  ssize_t n = ::write(fd, l.data(), l.size());
  (void)n;
  ::close(fd);
}

std::string Fmt(double v) {
  char b[64];
  // Seventeen significant digits are enough to parse back to the same double.
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

}  // namespace arvexo::testbundle
