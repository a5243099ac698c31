/*
 * Turns a list of options into a stepped parameter that is shown and parsed by name. Both
 * callbacks hold the same immutable list, which therefore lives as long as either of them.
 */
#include <cmath>

#include "arvexo/framework/param/builder.h"
#include "arvexo/framework/param/casefold.h"

namespace arvexo::param {

Builder Choice(uint32_t id, std::string name, std::vector<ChoiceOption> options) {
  if (options.empty()) {
    // The name is copied, not moved, because the error below still quotes it.
    Builder b = New(id, name);
    b.Formatter([](double) { return std::string(); }, nullptr);
    // Recorded through the builder's own list, after nothing else.
    b.errs_.push_back(Errorf("%q: %w", name, ErrNoOptions));
    return b;
  }

  // Both ends must be read before the list is moved away below.
  const double first = options.front().Value;
  const double last = options.back().Value;
  auto shared = std::make_shared<const std::vector<ChoiceOption>>(std::move(options));

  FormatFunc format = [shared](double plain) -> std::string {
    const auto& opts = *shared;
    for (const auto& o : opts) {
      if (o.Value == plain) return o.Name;
    }
    // Truncated towards zero; NaN counts as below 0.
    const double index = std::trunc(plain);
    // Must precede the cast, which is undefined for NaN or out-of-range values.
    if (!(index >= 0) || index >= static_cast<double>(opts.size())) return "Unknown";
    return opts[static_cast<size_t>(index)].Name;
  };
  ParseFunc parse = [shared](std::string_view text) -> Result<double> {
    const std::string_view trimmed = TrimSpace(text);
    // Options are tried in order, so an earlier option's alias wins over a later option's name.
    for (const auto& o : *shared) {
      if (EqualFold(o.Name, text)) return o.Value;
      for (const auto& alias : o.Aliases) {
        if (EqualFold(alias, trimmed)) return o.Value;
      }
    }
    return Errorf("%w: %s", ErrUnknownOption, text);
  };

  Builder b = New(id, std::move(name));
  // Values 0, 1, 2 give range 0..2 with 2 steps. Values 0, 1, 3 span 3 with 2 steps, which
  // TryBuild reports, as it does the empty range of a single option.
  b.Range(first, last)
      .Steps(static_cast<int32_t>(shared->size() - 1))
      .Default(first)
      .AddFlags(kIsList)
      .Formatter(std::move(format), std::move(parse));
  return b;
}

}  // namespace arvexo::param
