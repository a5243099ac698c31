// Declaring parameters: a Builder collects the steps and their problems, and reports
// every problem together when the parameter is built.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "arvexo/core/error.h"
#include "arvexo/framework/param/parameter.h"

namespace arvexo::param {

// One entry of a list parameter.
struct ChoiceOption {
  double Value = 0;
  std::string Name;
  std::vector<std::string> Aliases;  // also accepted when parsing (surrounding white space ignored)
};

class Builder;

// A new builder: ID = id, Name = ShortName = name, range 0..1, Flags = kCanAutomate,
// continuous, UnitID 0, no callbacks, plain default 0.
Builder New(uint32_t id, std::string name);

// A parameter under construction. Steps never fail on the spot: they record problems,
// which TryBuild reports. Copies of a builder share the parameter being built.
class Builder {
 public:
  // Sets Min and Max; checked when the parameter is built.
  Builder& Range(double minVal, double maxVal);
  Builder& Unit(std::string unit);
  // The plain default. NaN or infinite: records "default value %v: %w" (ErrInvalidNumber).
  Builder& Default(double value);
  // 0 = continuous. Negative: records "step count %d: %w" (ErrInvalidStepCount).
  Builder& Steps(int32_t count);
  // Sets both callbacks (either may be empty).
  Builder& Formatter(FormatFunc format, ParseFunc parse);
  Builder& AddFlags(uint32_t flags);
  // Declares a logarithmic mapping of a continuous parameter: factor > 0 bends the
  // curve (larger = more resolution near Min), and the scale becomes log1p(factor) so
  // that Normalize and Denormalize are inverse and meet 0 and 1 exactly. factor <= 0
  // restores the linear mapping. NaN or infinite: records
  // "logarithmic factor %v: %w" (ErrInvalidNumber) and changes nothing.
  Builder& Logarithmic(double factor);

  // Sets DefaultValue = Normalize(plain default) and the value to it, then validates.
  // The parameter is returned, and usable, also when validation fails; the error joins
  // every recorded and found problem (one per line).
  Result<std::shared_ptr<Parameter>> TryBuild();
  // TryBuild without the validation result.
  std::shared_ptr<Parameter> Build();

  // The problems recorded by the steps so far (joined), or success.
  Error Err() const;

 private:
  friend Builder New(uint32_t id, std::string name);
  friend Builder Choice(uint32_t id, std::string name, std::vector<ChoiceOption> options);
  explicit Builder(std::shared_ptr<Parameter> p) : param_(std::move(p)) {}

  std::shared_ptr<Parameter> param_;
  double rawDefault_ = 0;
  std::vector<Error> errs_;
};

// A builder for a list parameter (kIsList) over options whose values run from the first
// to the last in steps of 1. Formats a plain value as the option's name (an exact value
// match first, else the option at the truncated index, else "Unknown"); parses a name
// (text as given) or an alias (text trimmed), ignoring letter case by Unicode simple
// case folding; no match gives "%w: %s" (ErrUnknownOption, the text).
// Without options: formats every value as the empty text and records "%q: %w" (ErrNoOptions).
Builder Choice(uint32_t id, std::string name, std::vector<ChoiceOption> options);

}  // namespace arvexo::param
