// The test host's UTF-16 fields: what it writes into a plug-in's record and reads back.
#include "text.h"

#include <gtest/gtest.h>

#include <string>

namespace arvexo::host {
namespace {

TEST(HostText, WritesFieldsCutWholeAndTerminated) {
  struct Case {
    const char* name;
    std::string text;
    size_t capacity;
    std::u16string want;
  };
  // Capacity counts UTF-16 units, terminator included. With 4, three are left for text: "ab" plus
  // a surrogate pair needs four, so the whole pair is dropped, while "a" plus the pair fits
  // exactly.
  const Case cases[] = {
      {"fits", "Angle 90\xC2\xB0", 16, u"Angle 90\u00B0"},
      {"cut at capacity-1", "abcdef", 4, u"abc"},
      {"pair across the cut", "ab\xF0\x9F\x98\x80", 4, u"ab"},
      {"pair ends at the cut", "a\xF0\x9F\x98\x80", 4, u"a\U0001F600"},
      {"invalid byte",
       "a\xFF"
       "b",
       8, u"a\uFFFDb"},
      {"capacity one", "abc", 1, u""},
  };
  for (const Case& c : cases) {
    char16_t field[32];
    // The filler exposes a write at index `capacity`, so each capacity must stay below 32.
    std::fill(std::begin(field), std::end(field), u'#');
    toUTF16(field, c.capacity, c.text);
    EXPECT_EQ(std::u16string(field), c.want) << c.name;
    EXPECT_EQ(field[c.capacity], u'#') << c.name << ": wrote past the field";
  }
  // With capacity 0 there is no room even for a terminator.
  char16_t untouched = u'#';
  toUTF16(&untouched, 0, "abc");
  EXPECT_EQ(untouched, u'#');
}

TEST(HostText, ReadsFieldsToTheTerminatorOrTheEnd) {
  const char16_t full[3] = {u'a', u'b', u'c'};  // no terminator: the whole field
  EXPECT_EQ(fromUTF16(full, 3), "abc");
  // Only four units, fewer than the 8 passed, so reading must stop at the terminator.
  const char16_t pair[] = u"x\U0001F600";
  EXPECT_EQ(fromUTF16(pair, 8), "x\xF0\x9F\x98\x80");
  // An unpaired surrogate reads back as U+FFFD.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  EXPECT_EQ(fromUTF16(lone, 4),
            "a\xEF\xBF\xBD"
            "b");
}

}  // namespace
}  // namespace arvexo::host
