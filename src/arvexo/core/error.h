// Error values: a default Error is success; a set Error carries a message and
// the errors it wraps. Fixed errors are made once and compared by identity.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace arvexo {

class Error;

namespace detail {
struct ErrorData {
  std::string text;
  std::vector<Error> causes;    // wrapped with %w, or the findings of a join
  std::optional<int32_t> code;  // numeric framework code, when the error has one
};
}  // namespace detail

class [[nodiscard]] Error {
 public:
  Error() noexcept = default;

  explicit operator bool() const noexcept { return data_ != nullptr; }
  // The message; empty for success.
  const std::string& Message() const noexcept;
  const std::vector<Error>& Causes() const noexcept;
  std::optional<int32_t> Code() const noexcept;

  // Identity: two errors are equal when they are the same value (or both success).
  friend bool operator==(const Error& a, const Error& b) noexcept { return a.data_ == b.data_; }

 private:
  friend Error NewError(std::string text);
  friend Error NewCodedError(int32_t code, std::string text);
  friend Error WrapError(std::string text, std::vector<Error> causes);
  explicit Error(std::shared_ptr<const detail::ErrorData> d) noexcept : data_(std::move(d)) {}
  std::shared_ptr<const detail::ErrorData> data_;
};

// A new distinct error with a fixed text.
Error NewError(std::string text);
// A new distinct error that also carries a numeric code.
Error NewCodedError(int32_t code, std::string text);

// A fixed error for a variable of static duration: made once and never destroyed, so that
// host calls made after the library's static destructors ran (hosts release plug-in
// objects from exit handlers) still find it.
inline const Error& FixedError(std::string text) { return *new Error(NewError(std::move(text))); }
inline const Error& FixedCodedError(int32_t code, std::string text) {
  return *new Error(NewCodedError(code, std::move(text)));
}
// A new error with the given text whose causes are `causes` (null ones are dropped).
Error WrapError(std::string text, std::vector<Error> causes);

// True when err is target or wraps it at any depth.
bool Is(const Error& err, const Error& target) noexcept;

// The findings joined by a line feed; matches every error any finding wraps.
// Success when every finding is success.
Error Join(std::vector<Error> errs);

// An argument of Errorf/Sprintf.
class FmtArg {
 public:
  template <typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) FmtArg(T v)
      : v_(std::is_signed_v<T> ? Value(static_cast<int64_t>(v)) : Value(static_cast<uint64_t>(v))) {
  }
  FmtArg(bool v) : v_(v) {}
  FmtArg(double v) : v_(v) {}
  FmtArg(float v) : v_(static_cast<double>(v)) {}
  FmtArg(const char* s) : v_(std::string_view(s ? s : "")) {}
  FmtArg(std::string_view s) : v_(s) {}
  FmtArg(const std::string& s) : v_(std::string_view(s)) {}
  FmtArg(const Error& e) : v_(e) {}

  using Value = std::variant<int64_t, uint64_t, bool, double, std::string_view, Error>;
  const Value& value() const { return v_; }

 private:
  Value v_;
};

// Formats with the verbs %d %s %v %q %w %x %X (with an optional 0 flag and width, as in
// %08X) and %%. A missing argument prints "%!v(MISSING)"; extra arguments are ignored.
std::string Sprintf(std::string_view format, std::initializer_list<FmtArg> args);
template <typename... A>
std::string Sprintf(std::string_view format, const A&... args) {
  return Sprintf(format, {FmtArg(args)...});
}

// Like Sprintf, but the result is an error that wraps each %w argument.
Error Errorf(std::string_view format, std::initializer_list<FmtArg> args);
template <typename... A>
Error Errorf(std::string_view format, const A&... args) {
  return Errorf(format, {FmtArg(args)...});
}

// The shortest decimal text of d that reads back exactly; exponent form when the
// decimal exponent is below -4 or at least 6 (1e+06, 1.5e-05); NaN, +Inf, -Inf.
std::string FormatDouble(double d);
// s in double quotes, with quotes, backslashes and non-printable characters escaped.
std::string Quote(std::string_view s);

// A value with an error; `value` is meaningful only when `err` is success.
template <typename T>
struct [[nodiscard]] Result {
  T value{};
  Error err;

  Result() = default;
  Result(T v) : value(std::move(v)) {}    // NOLINT: implicit on purpose
  Result(Error e) : err(std::move(e)) {}  // NOLINT
  Result(T v, Error e) : value(std::move(v)), err(std::move(e)) {}
  bool ok() const { return !err; }
};

}  // namespace arvexo
