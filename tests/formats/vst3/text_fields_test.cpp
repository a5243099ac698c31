/*
 * Checks copying UTF-8 text into fixed-size host fields and reading 16-bit fields back. The
 * capacity includes the terminating zero, and a cut that would fall inside a character moves back
 * to that character's start. The two copies differ in what follows the text: the 8-bit one clears
 * the rest of the field, the 16-bit one writes a single zero and leaves the remaining units alone.
 * In the 16-bit functions malformed input becomes U+FFFD.
 */
#include "arvexo/formats/vst3/text_fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace arvexo::vst3 {

namespace {

TEST(Char8Field, TruncatesAtCharacterStartAndZeroFills) {
  struct Case {
    const char* name;
    std::string text;
    size_t capacity;
    std::string want;
  };
  // Capacity 64 leaves 63 bytes of text. 62 letters plus a three-byte character make 65, so the
  // whole character goes and 62 remain; 61 plus a two-byte one make exactly 63 and fit.
  const Case cases[] = {
      {"fits", "Arvexo", 64, "Arvexo"},
      {"exactly capacity-1", std::string(63, 'x'), 64, std::string(63, 'x')},
      {"70 ascii", std::string(70, 'v'), 64, std::string(63, 'v')},
      {"three-byte char across the cut", std::string(62, 'a') + "\xE2\x82\xAC", 64,
       std::string(62, 'a')},
      {"two-byte char ends at the cut", std::string(61, 'a') + "\xC2\xB0", 64,
       std::string(61, 'a') + "\xC2\xB0"},
      {"four-byte char across the cut", std::string(60, 'a') + "\xF0\x9F\x98\x80", 64,
       std::string(60, 'a')},
      {"empty", "", 8, ""},
  };
  for (const auto& c : cases) {
    // Larger than each capacity in the table, so field[capacity] exists and its 0x55 reveals a
    // write past the end.
    char field[300];
    std::memset(field, 0x55, sizeof field);
    CopyStringToChar8(field, c.capacity, c.text);
    EXPECT_EQ(std::string(field, strnlen(field, c.capacity)), c.want) << c.name;
    for (size_t i = c.want.size(); i < c.capacity; ++i)
      ASSERT_EQ(field[i], 0) << c.name << " at " << i;
    EXPECT_EQ(field[c.capacity], 0x55) << c.name << ": wrote past the field";
  }
}

TEST(TCharField, TruncatesWithoutSplittingSurrogatesAndLeavesTheRest) {
  struct Case {
    const char* name;
    std::string text;
    size_t wantUnits;
  };
  // Of 128 units 127 can hold text. The emoji needs two: after 126 letters it would take the
  // terminator's place and is dropped, after 125 it fits and only the "z" is lost.
  const Case cases[] = {
      {"short", "Stereo Out", 10},
      {"130 ascii", std::string(130, 'a'), 127},
      {"high surrogate at 126", std::string(126, 'b') + "\xF0\x9F\x98\x80", 126},
      {"pair ends at 126", std::string(125, 'b') + "\xF0\x9F\x98\x80" + "z", 127},
  };
  for (const auto& c : cases) {
    char16_t field[130];
    for (auto& u : field) u = 0x4141;
    CopyStringToTChar(field, 128, c.text);
    size_t n = 0;
    while (n < 128 && field[n] != 0) ++n;
    EXPECT_EQ(n, c.wantUnits) << c.name;
    // Units after the terminator keep what was there.
    if (n + 1 < 128) {
      EXPECT_EQ(field[n + 1], 0x4141) << c.name;
    }
  }
}

TEST(TCharField, DecodesInvalidUTF8AsReplacement) {
  char16_t field[128];
  // The literal is split because "\xFFb" would read the b as another hex digit. The cut-off
  // sequence E2 82 yields two replacements, one per byte.
  CopyStringToTChar(field, 128,
                    "a\xFF"
                    "b\xE2\x82");
  EXPECT_EQ(field[0], u'a');
  EXPECT_EQ(field[1], 0xFFFD);
  EXPECT_EQ(field[2], u'b');
  EXPECT_EQ(field[3], 0xFFFD);
  EXPECT_EQ(field[4], 0xFFFD);
  EXPECT_EQ(field[5], 0);
}

TEST(TCharField, ReadsToTerminatorOrWholeFieldAndReplacesLoneSurrogates) {
  char16_t field[128];
  for (auto& u : field) u = u'x';
  // With no zero in the field, the capacity alone ends the read.
  EXPECT_EQ(StringFromTChar(field, 128), std::string(128, 'x'));
  // D83D DE00 is a valid pair and becomes one four-byte character, DC00 has no partner and is
  // replaced, and the z behind the zero is not read.
  const char16_t text[] = {u'9', u'0', 0x00B0, 0xD83D, 0xDE00, 0xDC00, u'!', 0, u'z'};
  std::memcpy(field, text, sizeof text);
  EXPECT_EQ(StringFromTChar(field, 128), "90\xC2\xB0\xF0\x9F\x98\x80\xEF\xBF\xBD!");
  const char16_t lone[] = {0xD800, 0};
  EXPECT_EQ(StringFromTChar(lone, 2), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace arvexo::vst3
