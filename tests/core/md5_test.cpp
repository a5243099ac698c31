/*
 * Compares MD5 digests, turned into hex text, with fixed expected strings. One test uses varied
 * texts, the other runs of the letter a at lengths where padding changes the block count.
 */
#include "arvexo/core/md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace arvexo {
namespace {

std::string hex(const std::array<uint8_t, 16>& d) {
  std::string s;
  // Room for two digits and the terminator.
  char b[3];
  for (auto x : d) {
    std::snprintf(b, sizeof b, "%02x", x);
    s += b;
  }
  return s;
}

TEST(MD5, RFC1321Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(hex(MD5(in)), want) << in;
}

TEST(MD5, PaddingBoundaries) {
  // Lengths around the 56-byte boundary where the length field spills into a second block.
  const std::pair<size_t, std::string> cases[] = {
      {55, "ef1772b6dff9a122358552954ad0df65"},
      {56, "3b0c8ac703f828b04c6c197006d17218"},
      {63, "b06521f39153d618550606be297466d5"},
      {64, "014842d480b571495a4a0363793f7367"},
  };
  // Padding adds at least one marker byte and eight length bytes: 55 + 1 + 8 = 64 just fills one
  // block, while 56 needs a second. At 64 the data fills a block alone and the padding takes
  // another.
  for (const auto& [n, want] : cases) EXPECT_EQ(hex(MD5(std::string(n, 'a'))), want) << n;
}

}  // namespace
}  // namespace arvexo
