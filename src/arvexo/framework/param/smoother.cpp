/*
 * Turns target changes into one step per call. SetTarget stores the target and raises smoothing_;
 * the following Next takes that flag, plans a ramp from the current value and counts it down in
 * remaining_. A target accepted in mid-ramp therefore starts a new ramp of full length from the
 * value reached so far.
 */
#include <algorithm>
#include <cmath>

#include "arvexo/framework/param/parameter.h"

namespace arvexo::param {
namespace {

// Longest ramp, in steps; keeps the step counter far from overflow.
constexpr double maxRampSteps = 1 << 30;

double sanitizeRate(double rate) noexcept {
  // Negated so that NaN, for which >= is false, also gives 1.
  if (!(rate >= 1) || std::isinf(rate)) return 1;
  return rate;
}

}  // namespace

Smoother::Smoother(SmoothingType type, double rate, double threshold)
    : smoothingType_(type),
      rate_(sanitizeRate(rate)),
      threshold_(std::isfinite(threshold) ? threshold : 0) {}

void Smoother::SetTarget(double target) noexcept {
  if (!std::isfinite(target)) return;
  // Measured from the last accepted target, so small changes add up: with threshold 0.1 and target
  // 0, 0.06 is ignored but a later 0.12 is accepted.
  if (threshold_.Load() > std::fabs(target - target_.Load())) return;
  // Target before flag: Next clears the flag before loading the target, so a change arriving in
  // between leaves the flag set for another ramp.
  target_.Store(target);
  smoothing_.store(true);
}

void Smoother::Reset(double value) noexcept {
  if (!std::isfinite(value)) return;
  target_.Store(value);
  current_.Store(value);
  ackTarget_ = value;
  smoothing_.store(false);
  remaining_.store(0, std::memory_order_relaxed);
}

double Smoother::Next() noexcept {
  if (smoothing_.exchange(false)) {
    // Start a ramp from where we are to the newest target.
    ackTarget_ = target_.Load();
    double from = current_.Load();
    // Rounded up to whole steps for the countdown: a rate of 2.5 takes 3.
    double steps = std::ceil(std::min(rate_.Load(), maxRampSteps));
    activeMode_ = smoothingType_;
    if (activeMode_ == SmoothingType::kLogarithmic && !(from > 0 && ackTarget_ > 0)) {
      activeMode_ = SmoothingType::kLinear;
    }
    switch (activeMode_) {
      case SmoothingType::kNone:
        // One step brings left to 0 at once, so step_ is not read.
        steps = 1;
        break;
      case SmoothingType::kLinear:
        step_ = (ackTarget_ - from) / steps;
        break;
      case SmoothingType::kLogarithmic:
        logCurrent_ = std::log(from);
        logTarget_ = std::log(ackTarget_);
        logStep_ = (logTarget_ - logCurrent_) / steps;
        break;
    }
    remaining_.store(static_cast<int64_t>(steps), std::memory_order_relaxed);
  }
  int64_t left = remaining_.load(std::memory_order_relaxed);
  if (left <= 0) return current_.Load();
  --left;
  remaining_.store(left, std::memory_order_relaxed);
  double next;
  // Linear from 0 to 1 at rate 4 gives 0.25, 0.5, 0.75, then the target itself, which drops any
  // rounding error of the summed steps.
  if (left == 0) {
    next = ackTarget_;  // land exactly on the target
  } else if (activeMode_ == SmoothingType::kLogarithmic) {
    logCurrent_ += logStep_;
    next = std::exp(logCurrent_);
  } else {
    next = current_.Load() + step_;
  }
  current_.Store(next);
  return next;
}

bool Smoother::IsSmoothing() const noexcept {
  return smoothing_.load() || remaining_.load(std::memory_order_relaxed) > 0;
}

}  // namespace arvexo::param
