// The number reader and the text helpers of list parameters.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "arvexo/framework/param/casefold.h"
#include "arvexo/framework/param/parameter.h"

namespace arvexo::param {
namespace {

// One accepted spelling and the exact double it must give. The values are compared with ==, so the
// reader has to round correctly, not just come close.
struct NumberCase {
  std::string text;
  double want;
};

// Two results need checks outside the table, because == cannot tell -0 from 0 and a NaN is unequal
// even to itself.
TEST(ParseNumberTest, Accepted) {
  const double inf = HUGE_VAL;
  // In hex input e is a digit, so 0x1.8e is 1 + 8/16 + 14/256 = 1.5546875. The hex exponent is
  // marked by p and is a power of two, so 0x1.8p3 is 1.5 * 8 = 12.
  const NumberCase cases[] = {
      {"1", 1},
      {"+1.5", 1.5},
      {"-2.5e3", -2500},
      {"1E-3", 0.001},
      {"1e+5", 1e5},
      {".5", 0.5},
      {"5.", 5},
      {"-.5e1", -5},
      {"007", 7},
      {"0.1", 0.1},
      {"123456789012345678901234567890", 1.2345678901234568e29},
      {"1.7976931348623157e308", DBL_MAX},
      {"4.9406564584124654e-324", 4.9406564584124654e-324},
      {"2.2250738585072014e-308", DBL_MIN},
      {"0x1.8p3", 12},
      {"0X1P-2", 0.25},
      {"-0x1p-2", -0.25},
      {"0x1p+4", 16},
      {"0xAbp0", 171},
      {"0x1A", 26},  // the binary exponent is optional
      {"0x1e", 30},
      {"0x1.8e", 1.5546875},  // e is a hex digit here
      {"0x1.8", 1.5},
      {"0x.8", 0.5},
      {"0x1.fffffffffffffp1023", DBL_MAX},
      {"1e-400", 0},  // below the smallest subnormal: rounds to zero
      {"0x1p-1100", 0},
      {"1e-99999999999999999999", 0},
      {"inf", inf},
      {"+INF", inf},
      {"-Infinity", -inf},
      {"iNfInItY", inf},
  };
  for (const auto& c : cases) {
    auto r = ParseNumber(c.text);
    EXPECT_FALSE(r.err) << c.text << ": " << r.err.Message();
    EXPECT_EQ(r.value, c.want) << c.text;
  }
  // The sign has to survive a zero result, both for a written -0 and for a negative number that
  // underflows.
  EXPECT_TRUE(std::signbit(ParseNumber("-0").value));
  EXPECT_TRUE(std::signbit(ParseNumber("-1e-400").value));
  EXPECT_FALSE(std::signbit(ParseNumber("+0x0p0").value));
  for (const char* nan : {"nan", "nAn", "NAN", "-nan", "+NaN"}) {
    auto r = ParseNumber(nan);
    EXPECT_FALSE(r.err) << nan;
    EXPECT_TRUE(std::isnan(r.value)) << nan;
  }
}

TEST(ParseNumberTest, Rejected) {
  // The whole text has to match: no blanks at either end, no digit separators, no type suffix, and
  // digits after an exponent mark. 0x1e+5 fails because e is a hex digit there, which leaves +5 as
  // stray text.
  const char* invalid[] = {
      "",    " 1",   "1 ",    "\t1",       "1\n",    "1_000",  "1,5",   "1e",    "1e+",   "e5",
      ".",   "+",    "-",     "+.",        "--1",    "+-1",    "1.2.3", "1e5.5", "0x",    "0X",
      "0x.", "0xp1", "0x1p",  "0x1p-",     "0x1.8q", "0x1e+5", "0xg",   "0b101", "1f",    "1d",
      "abc", "inf ", "infin", "infinityy", "nan1",   "na",     "++inf", "١",     "1e0x1", "0x1p0x1",
  };
  for (const char* text : invalid) {
    auto r = ParseNumber(text);
    // Syntax and range errors share ErrInvalidNumber, so only the message tells them apart.
    EXPECT_TRUE(Is(r.err, ErrInvalidNumber)) << "[" << text << "]";
    EXPECT_EQ(r.err.Message(), "param: invalid number " + Quote(text)) << "[" << text << "]";
  }
  EXPECT_EQ(ParseNumber("0x").err.Message(), "param: invalid number \"0x\"");
  EXPECT_EQ(ParseNumber("1\n").err.Message(), "param: invalid number \"1\\n\"");
  // The length is given because a plain C string would end at the NUL byte. Only the 22 characters
  // before the quoted text are compared.
  EXPECT_EQ(ParseNumber(std::string_view("1\0", 2)).err.Message().substr(0, 22),
            "param: invalid number ");

  // Well-formed numbers too large for a double. 0x1p1024 and -0x2p1023 both have the magnitude
  // 2^1024, just past DBL_MAX. Unlike underflow, which gives zero, this is an error.
  const char* outOfRange[] = {"1e400",
                              "-1e400",
                              "1.8e308",
                              "0x1p1024",
                              "-0x2p1023",
                              "1e99999999999999999999",
                              "99999999999999999999999999999999999999e300"};
  for (const char* text : outOfRange) {
    auto r = ParseNumber(text);
    EXPECT_TRUE(Is(r.err, ErrInvalidNumber)) << text;
    EXPECT_EQ(r.err.Message(), "param: number out of range " + Quote(text));
  }
  EXPECT_EQ(ParseNumber("1e400").err.Message(), "param: number out of range \"1e400\"");
}

TEST(CaseFoldTest, SimpleFolding) {
  struct FoldCase {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"Off", "oFF", true},
      {"STRASSE", "straße", false},  // ß has only a full folding (to "ss")
      {"ẞ", "ß", true},              // capital sharp s folds simply to ß
      {"ΣΑΣ", "σας", true},          // final sigma folds to σ
      {"\u212A", "k", true},         // Kelvin sign
      {"\u00B5", "\u039C", true},    // micro sign and capital mu both fold to μ
      {"\u0130", "i", false},        // dotted capital I folds only under Turkic or full rules
      {"\u0131", "I", false},
      {"Ǆ", "ǆ", true},
      {"ÄÖÜ", "äöü", true},
      {"\U00010400", "\U00010428", true},  // Deseret, four-byte sequences
      {"a", "ab", false},
      {"", "", true},
      {"\xff", "\xfe", false},  // invalid bytes only match themselves
      {"\xff", "\xff", true},
      {"\xc3", "\xc3\xa4", false},
      {"\xed\xa0\x80", "\xed\xa0\x81", false},  // encoded surrogates are invalid bytes
      {"\xc0\xc1", "AA", false},                // overlong forms are invalid bytes
  };
  for (const auto& c : cases) {
    // Equality under folding has to be symmetric, so each pair is compared both ways round.
    EXPECT_EQ(EqualFold(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(EqualFold(c.b, c.a), c.equal) << c.b << " vs " << c.a;
  }
  // Folding goes towards the small letter and leaves an already folded character as it is.
  EXPECT_EQ(SimpleFold(U'A'), U'a');
  EXPECT_EQ(SimpleFold(U'a'), U'a');
  EXPECT_EQ(SimpleFold(0x03C2), char32_t(0x03C3));
  EXPECT_EQ(SimpleFold(0x1E9E), char32_t(0x00DF));
  EXPECT_EQ(SimpleFold(0x00DF), char32_t(0x00DF));
}

// Trimming works on whole UTF-8 characters at both ends and keeps blanks inside the text. The
// bytes e2 80 begin U+2009 (e2 80 89), yet on their own they must stay.
TEST(CaseFoldTest, TrimSpace) {
  struct TrimCase {
    const char* in;
    const char* want;
  } cases[] = {
      {"on", "on"},
      {"  on\t\r\n", "on"},
      {"\u00A0on off\u3000\u2009", "on off"},
      {"\u0085x", "x"},
      {"", ""},
      {" \t ", ""},
      {"x\xff ", "x\xff"},
      {"\xe2\x80", "\xe2\x80"},  // a truncated sequence is not white space
  };
  for (const auto& c : cases) EXPECT_EQ(TrimSpace(c.in), c.want) << "[" << c.in << "]";
}

}  // namespace
}  // namespace arvexo::param
