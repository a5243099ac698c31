/*
 * Flattens a registry's parameters into entries sorted by ID, each with its conversion worked out
 * beforehand, so that converting a value needs no registry lookup.
 */
#include "arvexo/formats/clap/param_table.h"

#include <algorithm>
#include <limits>

namespace arvexo::clap {

void ParamTable::Build(const param::Registry* registry) {
  entries_.clear();
  keep_.clear();
  if (!registry) return;
  keep_ = registry->All();
  entries_.reserve(keep_.size());
  for (const auto& p : keep_) {
    Entry e;
    e.id = p->ID();
    e.parameter = p.get();
    e.min = p->Min();
    // The same cases, in the same order, as Parameter::Normalize.
    if (p->StepCount() > 0) {
      // With a minimum of 0 and 4 steps, a plain value of 3 becomes 3 / 4 = 0.75.
      e.kind = Kind::Linear;
      e.divisor = static_cast<double>(p->StepCount());
    } else if (p->Max() <= p->Min()) {
      e.kind = Kind::Zero;
    } else if (p->LogarithmicFactor() > std::numeric_limits<double>::epsilon()) {
      e.kind = Kind::General;
    } else {
      e.kind = Kind::Linear;
      e.divisor = p->Max() - p->Min();
    }
    entries_.push_back(e);
  }
  // The binary search in Reader::Find relies on this order.
  std::sort(entries_.begin(), entries_.end(),
            [](const Entry& a, const Entry& b) { return a.id < b.id; });
}

}  // namespace arvexo::clap
