/*
 * Raises faults and reports them on standard error. A Fault records its trace when it is
 * constructed; Contain and ContainVoid catch what is thrown and call logCurrentException, which
 * chooses the text and trace and sends them through LogPanic to Log. The logging path is noexcept,
 * so a failure there shortens or drops the report instead of throwing again.
 */
#include "arvexo/core/fault.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

namespace arvexo {

Fault::Fault(std::string message) : message_(std::move(message)), trace_(CaptureTrace()) {}

void Panic(std::string message) { throw Fault(std::move(message)); }

void Log(std::string_view text) noexcept {
  const char* p = text.data();
  size_t left = text.size();
  // One write for the whole line; loop only if the kernel takes a part of it.
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0) {
      // A signal interrupted the write before any byte moved, so it is retried; other errors drop
      // the rest of the text.
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

std::string CaptureTrace() noexcept {
  try {
    void* frames[48];
    int n = ::backtrace(frames, 48);
    char** names = ::backtrace_symbols(frames, n);
    std::string out;
    // Skip this function's own frame.
    for (int i = 1; i < n; ++i) {
      out += "\t";
      out += names ? names[i] : "?";
      out += '\n';
    }
    // The names share one allocation with the array, so only the array is freed; null is accepted.
    std::free(names);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  } catch (...) {
    return std::string();
  }
}

void LogPanic(std::string_view label, std::string_view text, std::string_view trace) noexcept {
  try {
    std::string line = "arvexo: panic in ";
    line.append(label);
    line += ": ";
    line.append(text);
    line += '\n';
    line.append(trace);
    line += '\n';
    Log(line);
  } catch (...) {
    // Building the line failed, so the parts are written without allocating, and text and trace
    // are left out.
    Log("arvexo: panic in ");
    Log(label);
    Log("\n");
  }
}

namespace detail {

void logCurrentException(const char* label) noexcept {
  try {
    // Rethrows the exception being handled, so this must run inside a catch handler; with none
    // active the program terminates.
    throw;
  } catch (const Fault& f) {
    LogPanic(label, f.what(), f.Trace());
  } catch (const std::bad_alloc&) {
    LogPanic(label, "out of memory", CaptureTrace());
  } catch (const std::exception& e) {
    LogPanic(label, e.what(), CaptureTrace());
  } catch (...) {
    LogPanic(label, "unknown exception", CaptureTrace());
  }
}

}  // namespace detail
}  // namespace arvexo
