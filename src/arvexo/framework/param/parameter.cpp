#include "arvexo/framework/param/parameter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace arvexo::param {
namespace {

constexpr double epsilon = std::numeric_limits<double>::epsilon();  // 2^-52

double clampUnit(double v) noexcept {
  if (v < 0) return 0;
  if (v > 1) return 1;
  return v;
}

// "%.0f" / "%.2f" in the C locale, correctly rounded from the binary value. to_chars is
// used instead of snprintf because a host may have switched LC_NUMERIC to a locale
// with a decimal comma.
std::string formatFixed(double plain, int decimals) {
  char buf[400];  // the largest double in fixed form has 309 digits
  auto res = std::to_chars(buf, buf + sizeof buf, plain, std::chars_format::fixed, decimals);
  if (res.ec != std::errc()) return std::string();
  return std::string(buf, res.ptr);
}

}  // namespace

Parameter::Parameter(uint32_t id, std::string name)
    : id_(id), name_(std::move(name)), shortName_(name_) {}

void Parameter::SetNormalized(double value) noexcept {
  if (!std::isfinite(value)) return;
  // <= also turns -0 into +0.
  if (value <= 0) value = 0;
  if (value > 1) value = 1;
  value_.Store(value);
  if (Smoother* s = smoother_.load()) s->SetTarget(Denormalize(value));
}

void Parameter::retarget(Smoother& s, double normalized) noexcept {
  s.SetTarget(Denormalize(normalized));
}

void Parameter::SetPlain(double plain) noexcept {
  if (!std::isfinite(plain)) return;
  SetNormalized(Normalize(plain));
}

double Parameter::Normalize(double plain) const noexcept {
  if (std::isnan(plain)) return 0;
  double u;
  if (stepCount_ > 0) {
    u = clampUnit((plain - min_) / stepCount_);
  } else {
    if (max_ <= min_) return 0;
    u = clampUnit((plain - min_) / (max_ - min_));
    if (logarithmicFactor_ > epsilon && u > 0 && u < 1) {
      u = std::log1p(u * logarithmicFactor_) / logarithmicScale_;
    }
  }
  // Only a NaN bound (which validation lets through) can leave NaN here; a normalised
  // value must stay in [0, 1].
  if (std::isnan(u)) return 0;
  return u;
}

double Parameter::Denormalize(double normalized) const noexcept {
  double n = std::isnan(normalized) ? 0 : clampUnit(normalized);
  if (stepCount_ > 0) return min_ + std::round(stepCount_ * n);  // halves away from zero
  // "!(f > 0)" is the linear case also for a NaN factor.
  if (!(logarithmicFactor_ > 0)) return n * (max_ - min_) + min_;
  if (n == 0) return min_;
  if (n == 1) return max_;
  double u = n;
  if (logarithmicFactor_ > epsilon) {
    u = clampUnit(std::expm1(n * logarithmicScale_) / logarithmicFactor_);
  }
  return std::min(u * (max_ - min_) + min_, max_);
}

std::string Parameter::FormatValue(double normalized) const {
  double plain = Denormalize(normalized);
  if (formatFunc_) return formatFunc_(plain);
  return formatFixed(plain, stepCount_ > 0 ? 0 : 2);
}

Result<double> Parameter::ParseValue(std::string_view text) const {
  Result<double> r = parseFunc_ ? parseFunc_(text) : ParseNumber(text);
  if (r.err) return Result<double>(0.0, r.err);
  return Result<double>(Normalize(r.value));
}

void Parameter::SetFormatter(FormatFunc format, ParseFunc parse) {
  formatFunc_ = std::move(format);
  parseFunc_ = std::move(parse);
}

void Parameter::AttachSmoother(std::shared_ptr<Smoother> smoother) {
  if (!smoother) {
    DisableSmoothing();
    return;
  }
  smoother->Reset(GetPlain());
  Smoother* raw = smoother.get();
  {
    std::lock_guard lock(smoothersMu_);
    smoothers_.push_back(std::move(smoother));
  }
  smoother_.store(raw);
}

void Parameter::DisableSmoothing() noexcept { smoother_.store(nullptr); }

double Parameter::Advance() noexcept {
  if (Smoother* s = smoother_.load()) return s->Next();
  return GetPlain();
}

double Parameter::SmoothedValue() const noexcept {
  if (Smoother* s = smoother_.load()) return s->Value();
  return GetPlain();
}

}  // namespace arvexo::param
