// The activation-time parameter table converts a CLAP event's plain value to exactly the
// double the parameter's own Normalize gives, for every kind of mapping, and leaves IDs it
// does not hold to the caller.
#include "arvexo/formats/clap/param_table.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "arvexo/framework/param/builder.h"

namespace arvexo::clap {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Every mapping kind: those the test bundle and Kelvo-Swivet declare (default 0..1, wide,
// signed and stepped ranges, lists) and the edges a product could build (logarithmic, a
// factor too small to bend, empty, inverted and NaN ranges).
std::vector<std::shared_ptr<param::Parameter>> AllKinds() {
  std::vector<param::ChoiceOption> options = {{0, "A", {}}, {1, "B", {}}, {2, "C", {}}};
  return {
      param::New(0, "Unit").Build(),
      param::New(1, "Angle").Range(0, 360).Build(),
      param::New(2, "Shift").Range(-1000, 1000).Build(),
      param::New(3, "Mode").Range(0, 4).Steps(4).Build(),
      param::New(4, "Switch").Range(0, 1).Steps(1).Build(),
      param::New(5, "Latency").Range(0, 1000).Steps(1000).Build(),
      param::Choice(6, "Choice", options).Build(),
      param::New(7, "Tiny").Range(1e-300, 3e-300).Build(),
      param::New(8, "Frequency").Range(20, 20000).Logarithmic(8).Build(),
      param::New(9, "Barely bent").Range(0, 10).Logarithmic(1e-17).Build(),
      param::New(16, "Gently bent").Range(-5, 5).Logarithmic(0.5).Build(),
      param::New(10, "Stepped log").Range(0, 8).Steps(8).Logarithmic(4).Build(),
      param::New(11, "Empty").Range(5, 5).Build(),
      param::New(12, "Inverted").Range(10, -10).Build(),
      param::New(13, "NaN min").Range(kNaN, 1).Build(),
      param::New(14, "NaN max").Range(0, kNaN).Build(),
      param::New(15, "Steps over NaN").Range(kNaN, 3).Steps(3).Build(),
      // Sparse IDs: found by search, not by index.
      param::New(1000, "Sparse").Range(-3, 7).Build(),
      param::New(0xFFFFFFFE, "Last").Range(-1, 1).Steps(2).Build(),
  };
}

// Plain values around and far outside the range, the special doubles, and values one ulp
// beside the bounds.
std::vector<double> PlainValues(const param::Parameter& p) {
  std::vector<double> v = {0.0,
                           -0.0,
                           kNaN,
                           -kNaN,
                           kInf,
                           -kInf,
                           std::numeric_limits<double>::denorm_min(),
                           -std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::min(),
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::lowest(),
                           0.5,
                           1.0,
                           -1.0};
  for (double bound : {p.Min(), p.Max()}) {
    v.push_back(bound);
    v.push_back(std::nextafter(bound, kInf));
    v.push_back(std::nextafter(bound, -kInf));
  }
  std::mt19937_64 rng(29);
  const double lo = std::isfinite(p.Min()) ? p.Min() : -1;
  const double hi = std::isfinite(p.Max()) ? p.Max() : 1;
  const double span = std::abs(hi - lo) + 1;
  std::uniform_real_distribution<double> inside(std::min(lo, hi) - span, std::max(lo, hi) + span);
  for (int i = 0; i < 5000; ++i) v.push_back(inside(rng));
  // Every representable value class: random bit patterns.
  for (int i = 0; i < 5000; ++i) v.push_back(std::bit_cast<double>(rng()));
  // Whole steps and halves, as hosts send for stepped parameters.
  for (int i = -2; i <= 2 * std::max(p.StepCount(), 1) + 2; ++i) v.push_back(p.Min() + i * 0.5);
  return v;
}

TEST(ClapParamTable, SameBitsAsNormalizeForEveryKind) {
  param::Registry registry;
  const auto params = AllKinds();
  ASSERT_FALSE(registry.Add(std::span<const std::shared_ptr<param::Parameter>>(params)));
  ParamTable table;
  table.Build(&registry);
  ASSERT_EQ(table.Size(), params.size());
  // One reader for all, as a block's events use it: it switches entries as IDs change.
  ParamTable::Reader reader = table.Read();
  for (const auto& p : params) {
    SCOPED_TRACE(p->Name());
    int mismatches = 0;
    for (double plain : PlainValues(*p)) {
      double got = -1, once = -1;
      ASSERT_TRUE(reader.Normalize(p->ID(), plain, got));
      ASSERT_TRUE(table.Normalize(p->ID(), plain, once));
      EXPECT_EQ(std::bit_cast<uint64_t>(once), std::bit_cast<uint64_t>(got));
      const double want = p->Normalize(plain);
      if (std::bit_cast<uint64_t>(got) != std::bit_cast<uint64_t>(want) && ++mismatches <= 5) {
        ADD_FAILURE() << "plain " << plain << " (bits " << std::bit_cast<uint64_t>(plain)
                      << "): table " << got << ", Normalize " << want;
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST(ClapParamTable, UnknownIDsAndRebuilds) {
  ParamTable table;
  double v = 0.25;
  EXPECT_FALSE(table.Normalize(0, 1, v));  // never built
  table.Build(nullptr);
  EXPECT_FALSE(table.Normalize(0, 1, v));
  EXPECT_EQ(v, 0.25);  // untouched when the ID is not held

  param::Registry first;
  ASSERT_FALSE(first.Add(param::New(2, "Two").Range(0, 4).Build(),
                         param::New(0, "Zero").Range(0, 2).Build()));
  table.Build(&first);
  for (uint32_t id : {1u, 3u, 0xFFFFFFFFu}) EXPECT_FALSE(table.Normalize(id, 1, v)) << id;
  ASSERT_TRUE(table.Normalize(0, 1, v));
  EXPECT_EQ(v, 0.5);
  ASSERT_TRUE(table.Normalize(2, 1, v));
  EXPECT_EQ(v, 0.25);

  // A new registry replaces the old table entirely.
  param::Registry second;
  ASSERT_FALSE(second.Add(param::New(1, "One").Range(0, 10).Build()));
  table.Build(&second);
  EXPECT_FALSE(table.Normalize(0, 1, v));
  EXPECT_FALSE(table.Normalize(2, 1, v));
  ASSERT_TRUE(table.Normalize(1, 1, v));
  EXPECT_EQ(v, 0.1);
}

}  // namespace
}  // namespace arvexo::clap
