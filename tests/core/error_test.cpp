/*
 * Pins down the error type and the text formatting it relies on. The error tests build values with
 * NewError, Errorf, Join and NewCodedError, then check two things separately: the message text,
 * and which causes Is finds by walking the chain. The formatting tests compare Sprintf output with
 * fixed strings, and FormatDouble by parsing its text back. ErrBase is the shared cause that the
 * chain tests wrap.
 */
#include "arvexo/core/error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace arvexo {
namespace {

const Error ErrBase = NewError("base failure");

TEST(Error, SuccessIsFalsyAndFixedErrorsCompareByIdentity) {
  Error ok;
  EXPECT_FALSE(ok);
  EXPECT_EQ(ok.Message(), "");
  Error a = NewError("same text");
  Error b = NewError("same text");
  EXPECT_TRUE(a);
  // Each NewError call makes a distinct error even for equal text, whereas a copy stays equal to
  // its source.
  EXPECT_NE(a, b);
  Error copy = a;
  EXPECT_EQ(copy, a);
}

TEST(Error, WrapKeepsCauseAndIsWalksChains) {
  Error w1 = Errorf("%w: mediaType=%d, direction=%d, index=%d", ErrBase, 1, 1, 0);
  EXPECT_EQ(w1.Message(), "base failure: mediaType=1, direction=1, index=0");
  // Makes a chain of two links, w2 to w1 to ErrBase, so the checks below cover both a direct and
  // an indirect cause.
  Error w2 = Errorf("outer %s: %w", "ctx", w1);
  EXPECT_EQ(w2.Message(), "outer ctx: base failure: mediaType=1, direction=1, index=0");
  EXPECT_TRUE(Is(w2, ErrBase));
  EXPECT_TRUE(Is(w2, w1));
  // Same text but a new identity, so it is not found in the chain.
  EXPECT_FALSE(Is(w2, NewError("base failure")));
  // %v prints the text but does not wrap.
  Error v = Errorf("%v", ErrBase);
  EXPECT_EQ(v.Message(), "base failure");
  EXPECT_FALSE(Is(v, ErrBase));
  EXPECT_FALSE(Is(Error(), ErrBase));
}

TEST(Error, JoinMatchesEveryFindingAndSkipsSuccess) {
  Error other = NewError("other");
  // The success in the middle is dropped without leaving an empty line in the joined message.
  Error j = Join({Errorf("a: %w", ErrBase), Error(), Errorf("b: %w", other)});
  EXPECT_EQ(j.Message(), "a: base failure\nb: other");
  EXPECT_TRUE(Is(j, ErrBase));
  EXPECT_TRUE(Is(j, other));
  // With nothing but successes, or nothing at all, the result is itself a success, so callers can
  // join unconditionally and test the result.
  EXPECT_FALSE(Join({Error(), Error()}));
  EXPECT_FALSE(Join({}));
}

TEST(Error, CodedErrorsKeepTheirCode) {
  Error e = NewCodedError(-6, "stream failure");
  EXPECT_EQ(e.Code(), -6);
  // The code is optional: a plain error has none, rather than a code of zero.
  EXPECT_FALSE(NewError("x").Code().has_value());
}

struct FmtCase {
  const char* name;
  std::string got;
  std::string want;
};

TEST(Sprintf, Verbs) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const FmtCase cases[] = {
      {"decimal", Sprintf("%d/%d", -12, 7u), "-12/7"},
      {"text", Sprintf("%s!", "hi"), "hi!"},
      {"hex8", Sprintf("%08X", 0xABCu), "00000ABC"},
      {"hex8-full", Sprintf("%08X", 0xDEADBEEFu), "DEADBEEF"},
      {"lower-hex", Sprintf("%x", 255), "ff"},
      {"percent", Sprintf("100%%"), "100%"},
      {"missing", Sprintf("%d %d", 1), "1 %!d(MISSING)"},
      {"v-int", Sprintf("%v", 42), "42"},
      {"v-double-int", Sprintf("%v", 360.0), "360"},
      {"v-double-frac", Sprintf("%v", 0.1), "0.1"},
      {"v-double-neg", Sprintf("%v", -2.5), "-2.5"},
      {"v-million", Sprintf("%v", 1e6), "1e+06"},
      {"v-below-million", Sprintf("%v", 123456.0), "123456"},
      {"v-small", Sprintf("%v", 1.5e-5), "1.5e-05"},
      {"v-small-ok", Sprintf("%v", 0.0001), "0.0001"},
      {"v-huge", Sprintf("%v", 1.7976931348623157e308), "1.7976931348623157e+308"},
      {"v-tiny", Sprintf("%v", 5e-324), "5e-324"},
      {"v-zero", Sprintf("%v", 0.0), "0"},
      {"v-negzero", Sprintf("%v", -0.0), "-0"},
      {"v-nan", Sprintf("%v", nan), "NaN"},
      {"v-inf", Sprintf("%v", inf), "+Inf"},
      {"v-neginf", Sprintf("%v", -inf), "-Inf"},
      {"v-third", Sprintf("%v", 1.0 / 3.0), "0.3333333333333333"},
      {"q-plain", Sprintf("%q", "Angle"), "\"Angle\""},
      {"q-escapes", Sprintf("%q", "a\"b\\c\n\t\x01"), "\"a\\\"b\\\\c\\n\\t\\x01\""},
      {"q-utf8", Sprintf("%q", "45\xC2\xB0"), "\"45\xC2\xB0\""},
      {"q-invalid", Sprintf("%q", "\xFF"), "\"\\xff\""},
      {"q-c1", Sprintf("%q", "\xC2\x85"), "\"\\u0085\""},
      {"q-letters", Sprintf("%q", "\a\b\f\r\v\x7F"), "\"\\a\\b\\f\\r\\v\\x7f\""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(FormatDouble, RoundTripsShortest) {
  for (double d : {0.1, 0.2, 1.0 / 3, 2.0 / 3, 1e21, 123.456, 9.999999999999999e5, 1e-300}) {
    std::string s = FormatDouble(d);
    // Compared exactly, so an error in the last bit fails: one third needs all sixteen digits of
    // 0.3333333333333333.
    EXPECT_EQ(std::stod(s), d) << s;
  }
}

}  // namespace
}  // namespace arvexo
