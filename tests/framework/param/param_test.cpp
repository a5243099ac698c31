// Parameter mapping, builder validation, list parameters, registry and smoother.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "arvexo/core/fault.h"
#include "arvexo/framework/param/builder.h"
#include "arvexo/framework/param/registry.h"

namespace arvexo::param {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Four steps over 0..4 make one step equal to one plain unit, so the expected values can be read
// as step numbers.
std::shared_ptr<Parameter> stepped04() { return New(1, "Mode").Range(0, 4).Steps(4).Build(); }
std::shared_ptr<Parameter> angle() { return New(2, "Angle").Range(0, 360).Unit("°").Build(); }

TEST(ParameterTest, NewSetsDefaults) {
  auto p = New(42, "Gain").Build();
  EXPECT_EQ(p->ID(), 42u);
  EXPECT_EQ(p->Name(), "Gain");
  EXPECT_EQ(p->ShortName(), "Gain");
  EXPECT_EQ(p->Unit(), "");
  EXPECT_EQ(p->Min(), 0);
  EXPECT_EQ(p->Max(), 1);
  EXPECT_EQ(p->Flags(), kCanAutomate);
  EXPECT_EQ(p->StepCount(), 0);
  EXPECT_EQ(p->UnitID(), 0);
  EXPECT_EQ(p->DefaultValue(), 0);
  EXPECT_FALSE(p->HasFormatter());
  EXPECT_FALSE(p->HasParser());
  // The default is given in plain units and stored normalised: 90 / 360 = 0.25. AddFlags adds to
  // the flags already set, so kCanAutomate stays.
  auto q = New(1, "Angle")
               .Range(0, 360)
               .Unit("°")
               .Default(90)
               .AddFlags(kIsHidden)
               .AddFlags(kIsBypass)
               .Build();
  EXPECT_EQ(q->Unit(), "°");
  EXPECT_EQ(q->Flags(), kCanAutomate | kIsHidden | kIsBypass);
  EXPECT_EQ(q->DefaultValue(), 0.25);
  EXPECT_EQ(q->GetNormalized(), 0.25) << "building sets the value to the default";
  EXPECT_EQ(q->GetPlain(), 90);
}

// Holds a function pointer, not a parameter, so each row builds a fresh one and lambdas without
// captures fit.
struct MapCase {
  const char* what;
  std::shared_ptr<Parameter> (*make)();
  double in;
  double want;
};

TEST(ParameterTest, Normalize) {
  // Normalising does not snap to steps: 1.4 / 4 stays 0.35. A range whose max is not above its
  // min, or that has a NaN bound, gives 0 instead of dividing by a useless span.
  const MapCase cases[] = {
      {"stepped keeps fractions", stepped04, 1.4, 0.35},
      {"stepped below min", stepped04, -3, 0},
      {"stepped above max", stepped04, 9, 1},
      {"stepped NaN", stepped04, kNaN, 0},
      {"continuous", angle, 90, 0.25},
      {"continuous above", angle, 400, 1},
      {"continuous below", angle, -5, 0},
      {"continuous NaN", angle, kNaN, 0},
      {"continuous +inf", angle, kInf, 1},
      {"continuous -inf", angle, -kInf, 0},
      {"empty range", [] { return New(1, "x").Range(5, 5).Build(); }, 7, 0},
      {"inverted range", [] { return New(1, "x").Range(5, 1).Build(); }, 3, 0},
      {"NaN bound", [] { return New(1, "x").Range(kNaN, 1).Build(); }, 0.5, 0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(c.make()->Normalize(c.in), c.want) << c.what;
  }
}

TEST(ParameterTest, Denormalize) {
  // Rounding acts on the step count, not on the plain value. For -2..2 with four steps, 0.125 * 4
  // = 0.5 rounds to one step and gives -1, while rounding the plain -1.5 away from zero would give
  // -2.
  const MapCase cases[] = {
      {"stepped rounds", stepped04, 0.35, 1},
      {"stepped half away from zero", stepped04, 0.625, 3},
      {"stepped 1.5 steps", stepped04, 0.375, 2},
      {"stepped clamps", stepped04, 2, 4},
      {"stepped NaN", stepped04, kNaN, 0},
      {"stepped negative min", [] { return New(1, "x").Range(-2, 2).Steps(4).Build(); }, 0.125, -1},
      {"continuous", angle, 0.25, 90},
      {"continuous clamps low", angle, -1, 0},
      {"continuous clamps high", angle, 7, 360},
      {"continuous NaN", angle, kNaN, 0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(c.make()->Denormalize(c.in), c.want) << c.what;
  }
}

TEST(ParameterTest, SetNormalizedClampsAndIgnoresNonFinite) {
  auto p = angle();
  p->SetNormalized(0.5);
  // The setters drop these values altogether, unlike Normalize, which maps NaN to 0 and infinities
  // to the ends. A bad value from the host therefore leaves the parameter where it was.
  for (double bad : {kNaN, kInf, -kInf}) {
    p->SetNormalized(bad);
    EXPECT_EQ(p->GetNormalized(), 0.5);
    p->SetPlain(bad);
    EXPECT_EQ(p->GetNormalized(), 0.5);
  }
  p->SetNormalized(1.5);
  EXPECT_EQ(p->GetNormalized(), 1);
  p->SetNormalized(-0.5);
  EXPECT_EQ(p->GetNormalized(), 0);
  p->SetNormalized(-0.0);
  // The sign bit has to be tested separately, because -0.0 compares equal to 0.
  EXPECT_FALSE(std::signbit(p->GetNormalized())) << "a negative zero is stored as +0";
  p->SetPlain(400);
  EXPECT_EQ(p->GetNormalized(), 1);
  p->SetPlain(180);
  EXPECT_EQ(p->GetPlain(), 180);
}

TEST(ParameterTest, FormatValue) {
  auto a = angle();
  EXPECT_EQ(a->FormatValue(0.25), "90.00");
  EXPECT_EQ(a->FormatValue(0), "0.00");
  EXPECT_EQ(a->FormatValue(1), "360.00");
  auto unit = New(1, "x").Build();
  // Fixed point from the exact binary value: 0.125 is a true tie (even), 2.675 lies below.
  EXPECT_EQ(unit->FormatValue(0.125), "0.12");
  EXPECT_EQ(unit->FormatValue(0.375), "0.38");
  EXPECT_EQ(unit->FormatValue(0.145), "0.14");  // 0.14499999999999999...
  EXPECT_EQ(unit->FormatValue(0.675), "0.68");  // 0.67500000000000004...
  // The plain value 1e300 prints as 301 digits, a point and two decimals, 304 characters in all,
  // so the formatter must not assume a short buffer.
  EXPECT_EQ(New(1, "x").Range(-1e300, 1e300).Build()->FormatValue(1).size(), 304u);
  // A stepped parameter prints the rounded value without decimals: 0.625 * 4 = 2.5 becomes 3.
  EXPECT_EQ(stepped04()->FormatValue(0.625), "3");
  EXPECT_EQ(stepped04()->FormatValue(0.35), "1");

  auto f = New(1, "x")
               .Range(0, 10)
               .Formatter([](double plain) { return "v=" + std::to_string(int(plain)); }, nullptr)
               .Build();
  EXPECT_EQ(f->FormatValue(0.5), "v=5");
  // Clearing the callbacks brings back the built-in format with two decimals.
  f->SetFormatter(nullptr, nullptr);
  EXPECT_EQ(f->FormatValue(0.5), "5.00");
}

TEST(ParameterTest, ParseValue) {
  auto a = angle();
  // Text is read as a plain value and then normalised, so "90" becomes 90 / 360 = 0.25.
  auto r = a->ParseValue("90");
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.value, 0.25);
  EXPECT_EQ(a->ParseValue("1e9").value, 1) << "out-of-range plain values are clamped";

  r = a->ParseValue("ninety");
  EXPECT_TRUE(Is(r.err, ErrInvalidNumber));
  EXPECT_EQ(r.err.Message(), "param: invalid number \"ninety\"");
  EXPECT_EQ(r.value, 0);

  const Error custom = NewError("custom failure");
  // The callback also returns a plain value: "half" gives 5, which is 0.5 over 0..10. It replaces
  // the built-in parser entirely, so "90" fails here although it is a number.
  auto p = New(1, "x")
               .Range(0, 10)
               .Formatter(nullptr,
                          [&](std::string_view t) -> Result<double> {
                            if (t == "half") return 5.0;
                            return custom;
                          })
               .Build();
  EXPECT_EQ(p->ParseValue("half").value, 0.5);
  r = p->ParseValue("90");
  EXPECT_TRUE(r.err == custom) << "the callback's error is returned unchanged";
  EXPECT_EQ(r.value, 0);
  p->SetFormatter(nullptr, nullptr);
  EXPECT_EQ(p->ParseValue("2.5").value, 0.25);
}

TEST(ParameterTest, LogarithmicMapping) {
  auto p = New(1, "Freq").Range(20, 20000).Logarithmic(100).Build();
  EXPECT_EQ(p->LogarithmicFactor(), 100);
  EXPECT_EQ(p->LogarithmicScale(), std::log1p(100.0));
  // Both ends must be hit exactly, hence EXPECT_EQ; a rounding error in the exponential would
  // otherwise keep the parameter from reaching its limits.
  EXPECT_EQ(p->Denormalize(0), 20);
  EXPECT_EQ(p->Denormalize(1), 20000);
  EXPECT_EQ(p->Normalize(20), 0);
  EXPECT_EQ(p->Normalize(20000), 1);
  // Halfway through the plain range the position is log(1 + 100 * 0.5) / log(1 + 100), about 0.85,
  // so the low values get most of the control's travel.
  EXPECT_DOUBLE_EQ(p->Normalize(20 + 0.5 * 19980), std::log(51.0) / std::log(101.0));
  double prev = p->Denormalize(0);
  for (int i = 1; i <= 1000; ++i) {
    const double n = i / 1000.0;
    const double plain = p->Denormalize(n);
    // The curve must rise strictly without passing the maximum, and going back through Normalize
    // must return to the same position.
    EXPECT_GT(plain, prev) << n;
    EXPECT_LE(plain, 20000) << n;
    EXPECT_NEAR(p->Normalize(plain), n, 1e-12) << n;
    prev = plain;
  }
  // Near-zero factors need accurate log1p/expm1: a plain log(1 + x) is off by percent here.
  auto tiny = New(1, "x").Range(0, 1).Logarithmic(1e-15).Build();
  EXPECT_NEAR(tiny->Normalize(0.3), 0.3, 1e-9);
  EXPECT_NEAR(tiny->Denormalize(0.3), 0.3, 1e-9);
  // At or below the double epsilon the mapping is linear.
  auto eps = New(1, "x").Range(0, 10).Logarithmic(DBL_EPSILON).Build();
  EXPECT_EQ(eps->Normalize(3), 0.3);
  EXPECT_EQ(eps->Denormalize(0.3), 3);
  // factor <= 0 restores the linear mapping.
  auto lin = New(1, "x").Range(0, 10).Logarithmic(100).Logarithmic(-1).Build();
  EXPECT_EQ(lin->LogarithmicFactor(), 0);
  EXPECT_EQ(lin->Denormalize(0.3), 3);
}

// The row returns a Builder, so the loop can look at the error and the parameter that come out of
// the same TryBuild.
struct BuildCase {
  const char* what;
  Builder (*make)();
  std::string want;            // the joined message, empty for success
  std::vector<Error> matches;  // named errors the result must match
};

TEST(BuilderTest, Validation) {
  // Findings come in two groups. Bad arguments to Steps, Default and Logarithmic are noted at the
  // call, while the name, the range and its fit with the steps are checked when building. That is
  // why the last row reports Range(1, 1) after both Steps errors, although it was called between
  // them. A NaN bound passes because comparisons with NaN are false.
  const BuildCase cases[] = {
      {"valid continuous", [] { return New(1, "Angle").Range(0, 360); }, "", {}},
      {"valid stepped", [] { return New(1, "Mode").Range(0, 4).Steps(4); }, "", {}},
      {"steps 0 is continuous", [] { return New(1, "Mode").Range(0, 10).Steps(0); }, "", {}},
      {"steps do not span range",
       [] { return New(1, "Gain").Range(0, 10).Steps(4); },
       "\"Gain\": range 0..10 does not span 4 steps: invalid step count",
       {ErrInvalidStepCount}},
      {"NaN default",
       [] { return New(1, "Gain").Default(kNaN); },
       "default value NaN: invalid number",
       {ErrInvalidNumber}},
      {"negative steps",
       [] { return New(1, "Gain").Steps(-3); },
       "step count -3: invalid step count",
       {ErrInvalidStepCount}},
      {"missing name",
       [] { return New(1, ""); },
       "parameter name must not be empty",
       {ErrMissingName}},
      {"empty range",
       [] { return New(1, "Gain").Range(2, 2); },
       "\"Gain\": min 2, max 2: parameter max must be greater than min",
       {ErrInvalidRange}},
      {"NaN bound passes the range test", [] { return New(1, "Gain").Range(kNaN, 1); }, "", {}},
      {"quoted name",
       [] { return New(1, "a\"b").Range(1e6, 1.5e-05); },
       "\"a\\\"b\": min 1e+06, max 1.5e-05: parameter max must be greater than min",
       {ErrInvalidRange}},
      {"logarithmic stepped",
       [] { return New(1, "F").Range(0, 4).Steps(4).Logarithmic(10); },
       "\"F\": logarithmic normalization requires a continuous parameter: invalid step count",
       {ErrInvalidStepCount}},
      {"logarithmic infinite span",
       [] { return New(1, "F").Range(-DBL_MAX, DBL_MAX).Logarithmic(10); },
       "\"F\": logarithmic normalization requires a finite range span: parameter max must be "
       "greater than min",
       {ErrInvalidRange}},
      {"infinite logarithmic factor",
       [] { return New(1, "F").Logarithmic(kInf); },
       "logarithmic factor +Inf: invalid number",
       {ErrInvalidNumber}},
      {"every finding in order",
       [] { return New(1, "").Steps(-2).Range(1, 1).Default(kInf).Steps(-1); },
       "step count -2: invalid step count\n"
       "default value +Inf: invalid number\n"
       "step count -1: invalid step count\n"
       "parameter name must not be empty\n"
       "\"\": min 1, max 1: parameter max must be greater than min",
       {ErrInvalidStepCount, ErrInvalidNumber, ErrMissingName, ErrInvalidRange}},
  };
  for (const auto& c : cases) {
    auto b = c.make();
    auto [p, err] = b.TryBuild();
    // The parameter is returned even when validation fails, so a caller has to look at the error
    // and cannot rely on a null pointer.
    ASSERT_NE(p, nullptr) << c.what;
    EXPECT_EQ(err.Message(), c.want) << c.what;
    EXPECT_EQ(static_cast<bool>(err), !c.want.empty()) << c.what;
    for (const auto& m : c.matches) EXPECT_TRUE(Is(err, m)) << c.what << ": " << m.Message();
  }
}

TEST(BuilderTest, FailedStepsLeaveValuesAndBuildStillWorks) {
  // A rejected call keeps what the previous valid one set: the default stays 4, stored as 0.4, and
  // the step count stays 10, while both errors are collected.
  auto b = New(1, "Gain").Range(0, 10).Default(4).Default(kNaN).Steps(10).Steps(-1);
  EXPECT_TRUE(Is(b.Err(), ErrInvalidNumber));
  EXPECT_TRUE(Is(b.Err(), ErrInvalidStepCount));
  auto p = b.Build();
  EXPECT_EQ(p->StepCount(), 10);
  EXPECT_EQ(p->DefaultValue(), 0.4);
  EXPECT_EQ(p->GetPlain(), 4);

  auto nanDefault = New(1, "x").Range(0, 10).Default(kNaN).Build();
  EXPECT_EQ(nanDefault->DefaultValue(), 0) << "the default stays 0";

  // A parameter that fails validation is still usable with the values it has.
  auto bad = New(1, "x").Range(3, 3).Build();
  bad->SetPlain(3);
  EXPECT_EQ(bad->GetNormalized(), 0);
}

TEST(ChoiceTest, OffOn) {
  // The range and steps come from the options: the values 0 and 1 give min 0, max 1 and one step,
  // one less than the number of options.
  auto [p, err] = Choice(5, "Power", {{0, "Off", {}}, {1, "On", {"yes", "enabled"}}}).TryBuild();
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(p->Flags(), kCanAutomate | kIsList);
  EXPECT_EQ(p->StepCount(), 1);
  EXPECT_EQ(p->Min(), 0);
  EXPECT_EQ(p->Max(), 1);
  EXPECT_EQ(p->DefaultValue(), 0);
  EXPECT_EQ(p->FormatValue(1), "On");
  EXPECT_EQ(p->FormatValue(0), "Off");
  EXPECT_EQ(p->FormatValue(0.4), "Off");

  // Names and aliases ignore case, but only alias matching ignores surrounding white space,
  // including U+00A0 and U+3000. So " yes\t" is found and " On " is not. A list parameter does not
  // fall back to numbers, hence "1" is unknown.
  struct ParseCase {
    std::string text;
    double want;  // normalised; NaN = unknown option
  } cases[] = {
      {"on", 1},      {"ON", 1},     {"off", 0},
      {"YES", 1},     {" yes\t", 1}, {"\u00a0Enabled\u3000", 1},
      {" On ", kNaN}, {"On ", kNaN}, {"Loud", kNaN},
      {"", kNaN},     {"1", kNaN},
  };
  for (const auto& c : cases) {
    auto r = p->ParseValue(c.text);
    // NaN as the marker needs isnan, because NaN is not equal to itself.
    if (std::isnan(c.want)) {
      EXPECT_TRUE(Is(r.err, ErrUnknownOption)) << "[" << c.text << "]";
      EXPECT_EQ(r.err.Message(), "unknown option: " + c.text);
      EXPECT_EQ(r.value, 0);
    } else {
      EXPECT_FALSE(r.err) << "[" << c.text << "] " << r.err.Message();
      EXPECT_EQ(r.value, c.want) << "[" << c.text << "]";
    }
  }
}

TEST(ChoiceTest, FormatFallsBackToIndex) {
  // Values 0, 1, 5 fail validation (two steps over a span of 5) but the parameter works:
  // exact matches first, then the option at the truncated index, else "Unknown".
  auto [p, err] = Choice(1, "Odd", {{0, "A", {}}, {1, "B", {}}, {5, "C", {}}}).TryBuild();
  EXPECT_TRUE(Is(err, ErrInvalidStepCount));
  // Denormalize adds whole steps to the minimum: 0.5 * 2 gives plain 1, which is option B. At 1
  // the result is 2, no option has that value, and index 2 picks C.
  EXPECT_EQ(p->FormatValue(0.5), "B");  // plain 1, exact
  EXPECT_EQ(p->FormatValue(1), "C");    // plain 2, index 2
  auto q = Choice(1, "Far", {{10, "A", {}}, {12, "B", {}}}).Build();
  EXPECT_EQ(q->FormatValue(1), "Unknown");  // plain 11, index out of range
  EXPECT_EQ(q->FormatValue(0), "A");
  EXPECT_EQ(q->ParseValue("b").value, 1);  // Normalize(12) clamps to 1
}

TEST(ChoiceTest, FirstMatchWins) {
  // Parsing goes option by option, trying the name and then the aliases, so duplicate texts
  // resolve to the earlier option. The three options lie at 0, 0.5 and 1.
  auto p = Choice(1, "Dup", {{0, "Same", {}}, {1, "same", {"other"}}, {2, "Other", {}}}).Build();
  EXPECT_EQ(p->ParseValue("SAME").value, 0);
  EXPECT_EQ(p->ParseValue("other").value, 0.5)
      << "option 1's alias is tried before option 2's name";
}

TEST(ChoiceTest, SingleAndEmpty) {
  auto [one, err] = Choice(1, "Mode", {{0, "Only", {}}}).TryBuild();
  EXPECT_EQ(err.Message(), "\"Mode\": min 0, max 0: parameter max must be greater than min");
  EXPECT_TRUE(Is(err, ErrInvalidRange));
  // Min and max are both 0, so each position gives plain 0 and finds the single option.
  EXPECT_EQ(one->FormatValue(0.7), "Only");

  auto [none, err2] = Choice(2, "Mode", {}).TryBuild();
  EXPECT_EQ(err2.Message(), "\"Mode\": choice parameter requires at least one option");
  EXPECT_TRUE(Is(err2, ErrNoOptions));
  // Without options the parameter keeps the ordinary defaults: no list flag, range 0..1 and the
  // numeric parser. Only the formatter differs and returns empty text.
  EXPECT_EQ(none->Flags(), kCanAutomate);
  for (double n : {0.0, 0.5, 1.0}) EXPECT_EQ(none->FormatValue(n), "");
  EXPECT_FALSE(none->HasParser());
  EXPECT_EQ(none->ParseValue("0.5").value, 0.5);
}

TEST(ChoiceTest, UnicodeNames) {
  // Simple folding maps one character to one character, so ß never equals SS, but the capital ẞ
  // folds to it. The final and the ordinary small sigma both match the capital one.
  auto p = Choice(1, "Street", {{0, "Straße", {}}, {1, "ΣΑΣ", {}}}).Build();
  EXPECT_TRUE(Is(p->ParseValue("STRASSE").err, ErrUnknownOption)) << "simple folding keeps ß";
  EXPECT_EQ(p->ParseValue("STRAẞE").value, 0);
  EXPECT_EQ(p->ParseValue("σας").value, 1);
}

TEST(RegistryTest, AddAndLookup) {
  auto reg = NewRegistry();
  // The IDs 10, 3 and 7 are deliberately unsorted: positions follow the order of adding, not the
  // ID.
  auto a = New(10, "A").Build(), b = New(3, "B").Build(), c = New(7, "C").Build();
  EXPECT_FALSE(reg->Add(a, b));
  EXPECT_FALSE(reg->Add(std::vector<std::shared_ptr<Parameter>>{c}));
  EXPECT_EQ(reg->Count(), 3);
  EXPECT_EQ(reg->GetByIndex(0), a);
  EXPECT_EQ(reg->GetByIndex(1), b);
  EXPECT_EQ(reg->GetByIndex(2), c);
  EXPECT_EQ(reg->GetByIndex(-1), nullptr);
  EXPECT_EQ(reg->GetByIndex(3), nullptr);
  EXPECT_EQ(reg->All(), (std::vector<std::shared_ptr<Parameter>>{a, b, c}));
  auto [got, ok] = reg->GetOK(3);
  EXPECT_TRUE(ok);
  EXPECT_EQ(got, b);
  EXPECT_EQ(reg->Get(7), c);
  EXPECT_EQ(reg->Get(8), nullptr);
  EXPECT_EQ(reg->GetOK(8), (std::pair<std::shared_ptr<Parameter>, bool>{nullptr, false}));

  b->SetNormalized(0.75);
  EXPECT_EQ(reg->GetNormalized(3), (std::pair<double, bool>{0.75, true}));
  // The second member tells an unknown ID apart from a parameter whose value really is 0.
  EXPECT_EQ(reg->GetNormalized(99), (std::pair<double, bool>{0, false}));
  EXPECT_EQ(reg->GetPlain(99), (std::pair<double, bool>{0, false}));
}

TEST(RegistryTest, DuplicateIDStopsTheCall) {
  auto reg = NewRegistry();
  auto first = New(7, "First").Build(), dup = New(7, "Dup").Build(),
       later = New(8, "Later").Build();
  // The call is not undone as a whole. The entry before the duplicate stays registered, and the
  // one after it is not tried, so it can still be added later.
  Error err = reg->Add({first, dup, later});
  EXPECT_TRUE(Is(err, ErrDuplicateID));
  EXPECT_EQ(err.Message(), "parameter ID already registered: 7");
  EXPECT_EQ(reg->Count(), 1);
  EXPECT_EQ(reg->Get(7), first);
  EXPECT_EQ(reg->Get(8), nullptr);
  EXPECT_TRUE(Is(reg->Add(New(7, "Again").Build()), ErrDuplicateID));
  EXPECT_FALSE(reg->Add(later));
  EXPECT_EQ(reg->GetByIndex(1), later);
  EXPECT_THROW((void)reg->Add(std::shared_ptr<Parameter>()), Fault)
      << "a null parameter is a programming fault";
  EXPECT_EQ(reg->Count(), 2);
}

TEST(SmootherTest, Threshold) {
  // Changes are measured against the current target: 1.4 - 1.0 is below 0.5 and is ignored, 1.5 -
  // 1.0 equals it and counts. These values are exact in binary, which makes the boundary test
  // reliable.
  Smoother s(SmoothingType::kLinear, 4, 0.5);
  s.Reset(1.0);
  s.SetTarget(1.4);
  EXPECT_EQ(s.Target(), 1.0);
  EXPECT_FALSE(s.IsSmoothing());
  s.SetTarget(1.5);  // a change equal to the threshold starts a ramp
  EXPECT_EQ(s.Target(), 1.5);
  EXPECT_TRUE(s.IsSmoothing());
  EXPECT_EQ(s.Value(), 1.0) << "retargeting leaves the current value";
  s.SetTarget(kNaN);
  s.SetTarget(kInf);
  EXPECT_EQ(s.Target(), 1.5);
}

TEST(SmootherTest, Ramps) {
  Smoother lin(SmoothingType::kLinear, 4);
  lin.Reset(0);
  lin.SetTarget(1);
  std::vector<double> got;
  // Four steps from 0 to 1 add 0.25 each. The extra two calls show that the value holds at the
  // target once the ramp is over.
  for (int i = 0; i < 6; ++i) got.push_back(lin.Next());
  EXPECT_EQ(got, (std::vector<double>{0.25, 0.5, 0.75, 1, 1, 1}));
  EXPECT_FALSE(lin.IsSmoothing());

  Smoother lg(SmoothingType::kLogarithmic, 4);
  lg.Reset(1);
  lg.SetTarget(16);
  // The logarithmic ramp multiplies by a fixed ratio, the fourth root of 16 / 1, which is 2. The
  // last step must equal 16 exactly, so no rounding error remains when the ramp ends.
  EXPECT_NEAR(lg.Next(), 2, 1e-12);
  EXPECT_NEAR(lg.Next(), 4, 1e-12);
  EXPECT_NEAR(lg.Next(), 8, 1e-12);
  EXPECT_EQ(lg.Next(), 16);

  Smoother jump(SmoothingType::kNone, 100);
  jump.SetTarget(3);
  // Without smoothing the first call returns the target, whatever step count was given.
  EXPECT_EQ(jump.Next(), 3);

  // Retargeting mid-ramp restarts from the current value.
  lin.SetTarget(0);
  // The ramp starts from 1 and falls by 0.25 per call to 0.5. The new target then gets four full
  // steps for the remaining 0.5, which is 0.125 each.
  EXPECT_EQ(lin.Next(), 0.75);
  lin.Next();
  lin.SetTarget(1);
  EXPECT_EQ(lin.Next(), 0.5 + 0.125);
}

TEST(SmootherTest, ParameterRetargetsItsSmoother) {
  auto p = angle();
  p->SetPlain(90);
  // The smoother works in plain units: from 90 to 180 in two steps passes 135. After
  // DisableSmoothing it gets no more targets, and SmoothedValue returns the parameter's own 360.
  auto s = std::make_shared<Smoother>(SmoothingType::kLinear, 2);
  p->AttachSmoother(s);
  EXPECT_EQ(p->GetSmoother(), s.get());
  EXPECT_EQ(s->Value(), 90) << "attaching starts at the current value";
  p->SetNormalized(0.5);
  EXPECT_EQ(s->Target(), 180);
  EXPECT_EQ(p->Advance(), 135);
  EXPECT_EQ(p->SmoothedValue(), 135);
  EXPECT_EQ(p->Advance(), 180);
  p->DisableSmoothing();
  p->SetNormalized(1);
  EXPECT_EQ(s->Target(), 180);
  EXPECT_EQ(p->SmoothedValue(), 360);
}

TEST(ConcurrencyTest, ValueWritesAreNeverTorn) {
  auto p = angle();
  p->SetNormalized(0.25);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 200000; ++i) {
      // Both setters write the same two values, since 90 and 120 are 0.25 and 1/3 of 360. Anything
      // else the reader sees would be a mixture of two writes.
      p->SetNormalized(i % 2 ? 0.25 : 1.0 / 3.0);
      p->SetPlain(i % 3 ? 90 : 120);
    }
    done = true;
  });
  // The expected plain values come from Denormalize itself, so the exact comparison is not upset
  // by rounding of 360 / 3.
  const double plainA = p->Denormalize(0.25), plainB = p->Denormalize(1.0 / 3.0);
  int bad = 0;
  long reads = 0;
  // Checking reads as well makes the loop run at least once if the writer finishes first.
  while (!done || reads == 0) {
    const double v = p->GetNormalized();
    if (v != 0.25 && v != 1.0 / 3.0) bad++;
    const double plain = p->GetPlain();
    if (plain != plainA && plain != plainB) bad++;
    ++reads;
  }
  writer.join();
  EXPECT_EQ(bad, 0);
}

TEST(ConcurrencyTest, RegistryReadersDuringAdd) {
  auto reg = NewRegistry();
  constexpr int kParams = 2000;
  std::vector<std::shared_ptr<Parameter>> params;
  // The IDs equal the positions, so n - 1 can be used below for both kinds of lookup.
  for (int i = 0; i < kParams; ++i) params.push_back(New(static_cast<uint32_t>(i), "p").Build());
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (const auto& p : params) {
      if (reg->Add(p)) break;
    }
    done = true;
  });
  int inconsistent = 0;
  while (!done) {
    // The count must be read first. Whatever it covers has to be found by the lookups that follow,
    // so a count published ahead of its entry would be noticed.
    const int32_t n = reg->Count();
    if (n > 0 && reg->GetByIndex(n - 1) == nullptr) inconsistent++;
    if (n > 0 && !reg->GetNormalized(static_cast<uint32_t>(n - 1)).second) inconsistent++;
    // The list may already be longer than n because the writer goes on adding; only a shorter one
    // is an error.
    if (static_cast<int32_t>(reg->All().size()) < n) inconsistent++;
  }
  writer.join();
  EXPECT_EQ(inconsistent, 0);
  EXPECT_EQ(reg->Count(), kParams);
}

TEST(ConcurrencyTest, RetargetWhileAdvancing) {
  auto p = angle();
  p->AttachSmoother(std::make_shared<Smoother>(SmoothingType::kLinear, 16));
  std::atomic<bool> done{false};
  std::thread ui([&] {
    // The values run through 0, 1/6 and so on up to 1, so the targets include both ends of the
    // range.
    for (int i = 0; i < 20000; ++i) p->SetNormalized((i % 7) / 6.0);
    done = true;
  });
  int outside = 0;
  while (!done) {
    const double v = p->Advance();
    // The negated form also counts NaN, for which both comparisons are false.
    if (!(v >= 0 && v <= 360)) outside++;
  }
  ui.join();
  EXPECT_EQ(outside, 0);
}

}  // namespace
}  // namespace arvexo::param
