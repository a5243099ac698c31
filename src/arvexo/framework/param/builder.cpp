/*
 * Writes each step straight into the one Parameter under construction and gathers errors on the
 * side. Only the plain default is held back, because its normalised form depends on range, step
 * count and curve, which may be set in any order. TryBuild resolves it last and then checks the
 * settings against each other.
 */
#include "arvexo/framework/param/builder.h"

#include <cmath>

namespace arvexo::param {

Builder New(uint32_t id, std::string name) {
  return Builder(std::shared_ptr<Parameter>(new Parameter(id, std::move(name))));
}

Builder& Builder::Range(double minVal, double maxVal) {
  param_->min_ = minVal;
  param_->max_ = maxVal;
  return *this;
}

Builder& Builder::Unit(std::string unit) {
  param_->unit_ = std::move(unit);
  return *this;
}

Builder& Builder::Default(double value) {
  if (!std::isfinite(value)) {
    errs_.push_back(Errorf("default value %v: %w", value, ErrInvalidNumber));
    return *this;
  }
  rawDefault_ = value;
  return *this;
}

Builder& Builder::Steps(int32_t count) {
  if (count < 0) {
    errs_.push_back(Errorf("step count %d: %w", count, ErrInvalidStepCount));
    return *this;
  }
  param_->stepCount_ = count;
  return *this;
}

Builder& Builder::Formatter(FormatFunc format, ParseFunc parse) {
  param_->formatFunc_ = std::move(format);
  param_->parseFunc_ = std::move(parse);
  return *this;
}

Builder& Builder::AddFlags(uint32_t flags) {
  param_->flags_ |= flags;
  return *this;
}

Builder& Builder::Logarithmic(double factor) {
  if (!std::isfinite(factor)) {
    errs_.push_back(Errorf("logarithmic factor %v: %w", factor, ErrInvalidNumber));
    return *this;
  }
  param_->logarithmicFactor_ = factor > 0 ? factor : 0;
  param_->logarithmicScale_ = factor > 0 ? std::log1p(factor) : 0;
  return *this;
}

Result<std::shared_ptr<Parameter>> Builder::TryBuild() {
  Parameter& p = *param_;
  // Normalize clamps and maps NaN to 0, so even an invalid range leaves a default within 0..1.
  p.defaultValue_ = p.Normalize(rawDefault_);
  p.SetNormalized(p.defaultValue_);

  // A copy, so that building twice does not accumulate the same findings.
  std::vector<Error> findings = errs_;
  if (p.name_.empty()) findings.push_back(ErrMissingName);
  if (p.max_ <= p.min_) {
    findings.push_back(Errorf("%q: min %v, max %v: %w", p.name_, p.min_, p.max_, ErrInvalidRange));
  }
  const double span = p.max_ - p.min_;
  // Normalize divides by the step count rather than the span, so both must agree: 0..4 needs 4
  // steps, which makes five values.
  if (p.stepCount_ > 0 && static_cast<double>(p.stepCount_) != span) {
    findings.push_back(Errorf("%q: range %v..%v does not span %d steps: %w", p.name_, p.min_,
                              p.max_, p.stepCount_, ErrInvalidStepCount));
  }
  if (p.logarithmicFactor_ > 0 && p.stepCount_ > 0) {
    findings.push_back(Errorf("%q: logarithmic normalization requires a continuous parameter: %w",
                              p.name_, ErrInvalidStepCount));
  }
  // Finite bounds can still overflow here: -1e308..1e308 has an infinite span, which Denormalize
  // would multiply by.
  if (p.logarithmicFactor_ > 0 && !std::isfinite(span)) {
    findings.push_back(Errorf("%q: logarithmic normalization requires a finite range span: %w",
                              p.name_, ErrInvalidRange));
  }
  return Result<std::shared_ptr<Parameter>>(param_, Join(std::move(findings)));
}

std::shared_ptr<Parameter> Builder::Build() { return TryBuild().value; }

Error Builder::Err() const { return Join(errs_); }

}  // namespace arvexo::param
