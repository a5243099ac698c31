// The string literal the generated JSON and Turtle files share: every byte that either
// language forbids raw inside "..." is escaped, the rest passes untouched.
#include "arvexo/core/literal.h"

#include <gtest/gtest.h>

namespace arvexo {
namespace {

TEST(QuoteLiteral, EscapesWhatJSONAndTurtleForbid) {
  struct Case {
    std::string_view in;
    const char* want;
  };
  const Case cases[] = {
      {"Kelvo Swivet", R"("Kelvo Swivet")"},
      {R"(say "hi" \ )", R"("say \"hi\" \\ ")"},
      {"a\nb\rc\td\be\ff", R"("a\nb\rc\td\be\ff")"},
      {std::string_view("\x01\x1F\0z", 4), R"("\u0001\u001F\u0000z")"},
      {"90\xC2\xB0 \x7F", "\"90\xC2\xB0 \x7F\""},
      {"", R"("")"},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteLiteral(c.in), c.want) << c.want;
}

}  // namespace
}  // namespace arvexo
