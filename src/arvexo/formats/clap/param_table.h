// The plain-to-normalised conversion of CLAP parameter events, looked up once per
// activation instead of once per event. Each parameter's mapping is copied into a flat
// table; linear and stepped mappings are converted inline with the very operations
// param::Parameter::Normalize uses, so the normalised value is the same double.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "arvexo/framework/param/registry.h"

namespace arvexo::clap {

class ParamTable {
 public:
  // [main thread, inactive] allocates: the table of every parameter of registry (none for
  // a null registry).
  void Build(const param::Registry* registry);

  class Reader;
  // [audio thread] a reader for one block's events.
  [[nodiscard]] Reader Read() const noexcept;

  // [audio thread] no allocation, no lock. The normalised form of plain for id, exactly as
  // the parameter's own Normalize gives it; false for an ID the table does not hold.
  [[nodiscard]] bool Normalize(uint32_t id, double plain, double& normalized) const noexcept;

  [[nodiscard]] size_t Size() const noexcept { return entries_.size(); }

 private:
  enum class Kind : uint8_t {
    Linear,  // clamped (plain - min) / divisor: stepped, or linear over a non-empty range
    Zero,    // an unstepped parameter with max <= min: every value normalises to 0
    General  // a logarithmic mapping: the parameter's own Normalize
  };
  struct Entry {
    uint32_t id = 0;
    Kind kind = Kind::General;
    double min = 0;
    double divisor = 1;
    const param::Parameter* parameter = nullptr;

    double Convert(double plain) const noexcept {
      switch (kind) {
        case Kind::Linear: {
          double u = (plain - min) / divisor;
          if (u < 0) u = 0;
          if (u > 1) u = 1;
          // Only a NaN value or bound leaves NaN here; either normalises to 0.
          return std::isnan(u) ? 0 : u;
        }
        case Kind::Zero:
          return 0;
        case Kind::General:
          break;
      }
      return parameter->Normalize(plain);
    }
  };

  std::vector<Entry> entries_;
  // Keeps the parameters the General entries call alive for the table's life.
  std::vector<std::shared_ptr<param::Parameter>> keep_;
};

// Normalize over a table that does not change while the reader lives, remembering the
// entry found last: a block's events mostly run for one parameter at a time.
class ParamTable::Reader {
 public:
  // [audio thread] no allocation, no lock. As ParamTable::Normalize.
  [[nodiscard]] bool Normalize(uint32_t id, double plain, double& normalized) noexcept {
    if (!last_ || last_->id != id) {
      last_ = Find(id);
      if (!last_) return false;
    }
    normalized = last_->Convert(plain);
    return true;
  }

 private:
  friend class ParamTable;
  Reader(const Entry* entries, size_t count) noexcept : entries_(entries), count_(count) {}
  // Entries are sorted by ID; parameters numbered 0, 1, 2 ... sit at their own index, so
  // the common layout needs no search.
  const Entry* Find(uint32_t id) const noexcept {
    if (id < count_ && entries_[id].id == id) return &entries_[id];
    size_t lo = 0, hi = count_;
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (entries_[mid].id < id) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo < count_ && entries_[lo].id == id ? &entries_[lo] : nullptr;
  }

  const Entry* entries_;
  size_t count_;
  const Entry* last_ = nullptr;
};

inline ParamTable::Reader ParamTable::Read() const noexcept {
  return Reader(entries_.data(), entries_.size());
}

inline bool ParamTable::Normalize(uint32_t id, double plain, double& normalized) const noexcept {
  return Read().Normalize(id, plain, normalized);
}

}  // namespace arvexo::clap
