// The parameter model: one automatable value of a plug-in, held in normalised form
// (a double in [0, 1]) and mapped to and from its plain range.
#pragma once

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "arvexo/core/error.h"

namespace arvexo::param {

// VST 3 parameter flags.
inline constexpr uint32_t kCanAutomate = 1u << 0;
inline constexpr uint32_t kIsReadOnly = 1u << 1;
inline constexpr uint32_t kIsWrapAround = 1u << 2;
inline constexpr uint32_t kIsList = 1u << 3;
inline constexpr uint32_t kIsHidden = 1u << 4;
inline constexpr uint32_t kIsProgramChange = 1u << 15;
inline constexpr uint32_t kIsBypass = 1u << 16;

inline const Error& ErrInvalidNumber = FixedError("invalid number");
inline const Error& ErrUnknownOption = FixedError("unknown option");
inline const Error& ErrMissingName = FixedError("parameter name must not be empty");
inline const Error& ErrInvalidRange = FixedError("parameter max must be greater than min");
inline const Error& ErrInvalidStepCount = FixedError("invalid step count");
inline const Error& ErrNoOptions = FixedError("choice parameter requires at least one option");
inline const Error& ErrDuplicateID = FixedError("parameter ID already registered");

// Plain value -> display text.
using FormatFunc = std::function<std::string(double plain)>;
// Display text -> plain value, or an error.
using ParseFunc = std::function<Result<double>(std::string_view)>;

// Reads text as a double: decimal ("1", "-2.5e3", ".5", "5.") or hexadecimal
// ("0x1.8p3", "-0X1P-2", "0x1A"; the binary exponent is optional) with an optional
// sign, or "inf", "infinity", "nan" in any letter case (a sign is allowed on these too).
// No surrounding white space, no digit separators, independent of the C locale.
// Text that does not read gives "param: invalid number %q"; a value beyond the range
// of a double gives "param: number out of range %q"; both wrap ErrInvalidNumber.
// Values too small for a double round to (signed) zero or a subnormal, as usual.
Result<double> ParseNumber(std::string_view text);

namespace detail {
// A double in an atomic 64-bit cell (its bit pattern), sequentially consistent.
class AtomicDouble {
 public:
  explicit AtomicDouble(double v = 0) noexcept : bits_(std::bit_cast<uint64_t>(v)) {}
  double Load() const noexcept { return std::bit_cast<double>(bits_.load()); }
  void Store(double v) noexcept { bits_.store(std::bit_cast<uint64_t>(v)); }
  // A store with a weaker order, for writers that publish nothing else through the cell.
  void Store(double v, std::memory_order order) noexcept {
    bits_.store(std::bit_cast<uint64_t>(v), order);
  }

 private:
  std::atomic<uint64_t> bits_;
};
}  // namespace detail

enum class SmoothingType : int32_t {
  kNone = 0,         // Next jumps straight to the target
  kLinear = 1,       // equal plain steps
  kLogarithmic = 2,  // equal ratios; falls back to linear unless both ends are > 0
};

// Follows a parameter's plain value so the audio code can ramp instead of jumping.
// Any thread may retarget; one thread (the audio thread) calls Next.
class Smoother {
 public:
  // rate: length of a ramp in calls of Next (samples); values below 1, NaN or
  // infinite count as 1. threshold: smallest target change that starts a ramp.
  Smoother(SmoothingType type, double rate, double threshold = 0);

  // [any thread] no allocation, no lock. NaN/infinite targets and changes smaller
  // than the threshold are ignored; otherwise the new target is set and a ramp is
  // marked pending. The current value is not touched.
  void SetTarget(double target) noexcept;

  // [audio thread, or before sharing] jumps to value: current = target = value, no ramp.
  void Reset(double value) noexcept;

  // [audio thread] no allocation, no lock. Advances one step and returns the new
  // current value. A pending ramp starts from the current value and reaches the
  // target exactly after `rate` steps.
  double Next() noexcept;

  double Value() const noexcept { return current_.Load(); }
  double Target() const noexcept { return target_.Load(); }
  double Rate() const noexcept { return rate_.Load(); }
  double Threshold() const noexcept { return threshold_.Load(); }
  SmoothingType Type() const noexcept { return smoothingType_; }
  // True while a ramp is pending or running.
  bool IsSmoothing() const noexcept;

 private:
  SmoothingType smoothingType_;
  detail::AtomicDouble target_;
  detail::AtomicDouble current_;
  detail::AtomicDouble rate_;
  detail::AtomicDouble threshold_;
  std::atomic<bool> smoothing_{false};
  std::atomic<int64_t> remaining_{0};  // steps left in the running ramp
  // Owned by the thread that calls Next.
  double ackTarget_ = 0;
  SmoothingType activeMode_ = SmoothingType::kNone;
  double step_ = 0;
  double logCurrent_ = 0;
  double logTarget_ = 0;
  double logStep_ = 0;
};

class Builder;

// One declared parameter. Made by a Builder (New or Choice), shared by std::shared_ptr.
// Everything except the value and the attached smoother is fixed once the parameter is
// registered; SetFormatter is the one exception and must run before it is shared.
class Parameter {
 public:
  Parameter(const Parameter&) = delete;
  Parameter& operator=(const Parameter&) = delete;

  uint32_t ID() const noexcept { return id_; }
  const std::string& Name() const noexcept { return name_; }
  const std::string& ShortName() const noexcept { return shortName_; }
  const std::string& Unit() const noexcept { return unit_; }
  double Min() const noexcept { return min_; }
  double Max() const noexcept { return max_; }
  // The default, normalised; computed when the parameter is built.
  double DefaultValue() const noexcept { return defaultValue_; }
  int32_t StepCount() const noexcept { return stepCount_; }
  uint32_t Flags() const noexcept { return flags_; }
  int32_t UnitID() const noexcept { return unitID_; }
  // 0 (or less) for a linear mapping; see Builder::Logarithmic.
  double LogarithmicFactor() const noexcept { return logarithmicFactor_; }
  double LogarithmicScale() const noexcept { return logarithmicScale_; }
  bool HasFormatter() const noexcept { return static_cast<bool>(formatFunc_); }
  bool HasParser() const noexcept { return static_cast<bool>(parseFunc_); }

  // [any thread] no allocation, no lock.
  double GetNormalized() const noexcept { return value_.Load(); }
  // [any thread] no allocation, no lock.
  double GetPlain() const noexcept { return Denormalize(GetNormalized()); }
  // [any thread] no allocation, no lock. NaN/infinite values are ignored, others are
  // clamped to [0, 1]; an attached smoother is retargeted to the new plain value.
  void SetNormalized(double value) noexcept;
  // [audio thread] SetNormalized for the host's automation points: the value is stored
  // only when it differs from the held one, and with release order rather than
  // sequentially consistent (a plain store instead of a locked exchange on x86-64). The
  // cell publishes nothing but itself, so readers see each value whole either way; the
  // one pairing that needs the total order, with AttachSmoother reading the value after
  // publishing a smoother, happens at set-up, never while the audio thread processes.
  // Inline: it runs once per automation point.
  void SetNormalizedFromAudio(double value) noexcept {
    if (!std::isfinite(value)) return;
    if (value <= 0) value = 0;
    if (value > 1) value = 1;
    // Same bits: storing them again changes nothing a reader can see.
    if (std::bit_cast<uint64_t>(value) != std::bit_cast<uint64_t>(value_.Load())) {
      value_.Store(value, std::memory_order_release);
    }
    if (Smoother* s = smoother_.load(std::memory_order_acquire)) retarget(*s, value);
  }
  // [any thread] no allocation, no lock. NaN/infinite values are ignored.
  void SetPlain(double plain) noexcept;

  // [any thread] pure.
  double Normalize(double plain) const noexcept;
  double Denormalize(double normalized) const noexcept;

  // [UI thread] the display text of a normalised value.
  std::string FormatValue(double normalized) const;
  // [UI thread] the normalised value of a display text, or the reading error (value 0).
  Result<double> ParseValue(std::string_view text) const;

  // [setup] replaces both callbacks (none restores the built-in number text).
  void SetFormatter(FormatFunc format, ParseFunc parse);

  // [setup] attaches a smoother, reset to the current plain value. The parameter keeps
  // every smoother it was given alive until it is destroyed, so a thread still holding
  // the previous one is never left with a freed object.
  void AttachSmoother(std::shared_ptr<Smoother> smoother);
  // [any thread] detaches the smoother; SetNormalized stops retargeting it.
  void DisableSmoothing() noexcept;
  // [any thread] the attached smoother, or null.
  Smoother* GetSmoother() const noexcept { return smoother_.load(); }
  // [audio thread] one smoother step (Next); the plain value when none is attached.
  double Advance() noexcept;
  // [any thread] the smoother's current value; the plain value when none is attached.
  double SmoothedValue() const noexcept;

 private:
  friend class Builder;
  friend Builder New(uint32_t id, std::string name);
  Parameter(uint32_t id, std::string name);
  // The smoother's new target: the plain value of normalized.
  void retarget(Smoother& s, double normalized) noexcept;

  uint32_t id_;
  std::string name_;
  std::string shortName_;
  std::string unit_;
  double min_ = 0;
  double max_ = 1;
  double defaultValue_ = 0;
  int32_t stepCount_ = 0;
  uint32_t flags_ = kCanAutomate;
  int32_t unitID_ = 0;
  detail::AtomicDouble value_{0};
  std::atomic<Smoother*> smoother_{nullptr};
  double logarithmicFactor_ = 0;
  double logarithmicScale_ = 0;
  FormatFunc formatFunc_;
  ParseFunc parseFunc_;

  std::mutex smoothersMu_;                            // guards smoothers_
  std::vector<std::shared_ptr<Smoother>> smoothers_;  // keeps attached smoothers alive
};

}  // namespace arvexo::param
