// Fault containment: nothing raised inside the framework or a plug-in crosses the ABI.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace arvexo {

// A broken invariant the framework detected itself (a null pointer it must use, an index
// out of range). The call trace is captured where the fault is made.
class Fault : public std::exception {
 public:
  explicit Fault(std::string message);
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Trace() const noexcept { return trace_; }

 private:
  std::string message_;
  std::string trace_;
};

[[noreturn]] void Panic(std::string message);

// Returns p, or raises a Fault naming `what` when p is null.
template <typename T>
T* MustNotBeNull(T* p, const char* what) {
  if (p == nullptr) Panic(std::string("nil pointer dereference: ") + what);
  return p;
}

// Writes one line to standard error with a single write.
void Log(std::string_view text) noexcept;

// A trace of the calls active at the caller.
std::string CaptureTrace() noexcept;

// Writes "arvexo: panic in <label>: <text>\n<trace>\n" in one write.
void LogPanic(std::string_view label, std::string_view text, std::string_view trace) noexcept;

namespace detail {
void logCurrentException(const char* label) noexcept;
}

// Runs body; a fault (any exception) is logged under `label` and gives faultResult.
template <typename R, typename F>
R Contain(const char* label, R faultResult, F&& body) noexcept {
  try {
    if constexpr (std::is_void_v<R>) {
      std::forward<F>(body)();
    } else {
      return std::forward<F>(body)();
    }
  } catch (...) {
    detail::logCurrentException(label);
  }
  if constexpr (!std::is_void_v<R>) return faultResult;
}

// The void form: returns true when the body ran without a fault.
template <typename F>
bool ContainVoid(const char* label, F&& body) noexcept {
  try {
    std::forward<F>(body)();
    return true;
  } catch (...) {
    detail::logCurrentException(label);
    return false;
  }
}

}  // namespace arvexo
