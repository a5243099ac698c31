// The embedded artwork: the files as committed, their headers read by hand, and what the
// decoders make of them.
#include "editor/artwork.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "arvexo/core/fault.h"

namespace arvexo::kelvo {
namespace {

std::vector<uint8_t> readFile(const std::string& name) {
  // Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty vector, so
  // the comparison fails instead of throwing.
  std::ifstream in(std::string(KELVO_ART_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A view of the embedded array, not a copy; first() in the tests below cuts it short without
// touching the data.
std::span<const uint8_t> portraitFile() { return {kelvoPortraitBytes, kelvoPortraitBytesSize}; }
std::span<const uint8_t> stripeFile() { return {kelvoStripeBytes, kelvoStripeBytesSize}; }

// The top byte is widened to unsigned before its shift, since a byte of 0x80 or more shifted by 24
// would not fit a signed int. Nothing checks the range: at + 3 must lie inside the span.
uint32_t le32(std::span<const uint8_t> b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t le16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// Layout counts as well as content: equal pixels with another stride or other bounds are not the
// same.
bool same(const pixfmt::RGBA& a, const pixfmt::RGBA& b) {
  return a.Bounds == b.Bounds && a.Stride == b.Stride && a.Pix == b.Pix;
}

TEST(ArtworkTest, EmbeddedBytesAreTheCommittedFiles) {
  auto bmp = portraitFile();
  auto gif = stripeFile();
  EXPECT_EQ(std::vector<uint8_t>(bmp.begin(), bmp.end()), readFile("portrait.bmp"));
  EXPECT_EQ(std::vector<uint8_t>(gif.begin(), gif.end()), readFile("stripes.gif"));
}

TEST(ArtworkTest, PortraitIsAn24BitUncompressedBMP) {
  auto b = portraitFile();
  // The size follows from the format: 195 pixels of 3 bytes are 585, padded to 588 a row, and 222
  // rows of that plus 54 header bytes make 130590. It is an ASSERT because the reads below index
  // into the header.
  ASSERT_EQ(b.size(), 130590u);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(le32(b, 2), 130590u);
  EXPECT_EQ(le32(b, 10), 54u) << "pixels follow the two headers";
  EXPECT_EQ(le32(b, 14), 40u);
  EXPECT_EQ(le32(b, 18), 195u);
  EXPECT_EQ(le32(b, 22), 222u) << "bottom-up rows";
  EXPECT_EQ(le16(b, 28), 24u);
  EXPECT_EQ(le32(b, 30), 0u) << "no compression";
}

TEST(ArtworkTest, PortraitDecodesToTheFilesPixelsOpaque) {
  const pixfmt::RGBA& img = kelvoPortrait();
  ASSERT_EQ(img.Width(), 195);
  ASSERT_EQ(img.Height(), 222);
  // Read the file's rows by hand: bottom-up, BGR, each padded to 588 bytes.
  auto b = portraitFile();
  int black = 0, mismatched = 0;
  for (int y = 0; y < 222; ++y)
    for (int x = 0; x < 195; ++x) {
      // Picture row 0 is the last row in the file, so y is flipped: y = 221 starts at byte 54, and
      // y = 0 starts 221 * 588 bytes later.
      const uint8_t* f = &b[54 + static_cast<size_t>(221 - y) * 588 + 3 * x];
      const uint8_t* p = img.At(x, y);
      // The file stores blue first, so red is compared with f[2]. Mismatches are counted instead
      // of checked one by one, as a wrong decoder could otherwise print a failure for each of
      // 43290 pixels.
      mismatched += p[0] != f[2] || p[1] != f[1] || p[2] != f[0] || p[3] != 255;
      black += p[0] == 0 && p[1] == 0 && p[2] == 0;
    }
  EXPECT_EQ(mismatched, 0);
  double share = black / (195.0 * 222.0);
  EXPECT_GT(share, 0.38) << "the cut-out leaves about 40% out";
  EXPECT_LT(share, 0.45);
  // The corners are outside the figure; its middle is drawn.
  EXPECT_EQ(img.At(0, 0)[0] | img.At(0, 0)[1] | img.At(0, 0)[2], 0);
  // The OR of the three channels is 0 only when all of them are, so one comparison tests for
  // black.
  EXPECT_EQ(img.At(194, 0)[0] | img.At(194, 0)[1] | img.At(194, 0)[2], 0);
  EXPECT_NE(img.At(97, 110)[0] | img.At(97, 110)[1] | img.At(97, 110)[2], 0);
}

TEST(ArtworkTest, StripeFileIsOneFrameGIF89aWithFourColours) {
  auto b = stripeFile();
  // 13 bytes of signature and screen descriptor, then 12 for a table of four three-byte colours.
  ASSERT_GT(b.size(), 13u + 12u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 6), "GIF89a");
  EXPECT_EQ(le16(b, 6), 390);
  EXPECT_EQ(le16(b, 8), 444);
  uint8_t packed = b[10];
  ASSERT_TRUE(packed & 0x80) << "a global colour table";
  // The low three bits n stand for 2 << n entries, so n = 1 gives the four expected.
  ASSERT_EQ(2 << (packed & 7), 4) << "of four entries";
  const uint8_t want[12] = {0, 0, 0, 0x1F, 0x1F, 0x1F, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&b[13], want, 12), 0) << "black, #1F1F1F, black, black";

  // Walk the blocks: extensions and images, each with its data sub-blocks, to the trailer.
  size_t at = 13 + 12;
  int images = 0;
  // Expects at to be on a length byte. Each sub-block is that byte plus as many data bytes, and a
  // length of 0 ends the chain; the last step moves past that 0. The bounds check stops the walk
  // if the end mark never comes.
  auto skipSubBlocks = [&] {
    while (at < b.size() && b[at] != 0) at += 1 + b[at];
    ++at;
  };
  while (at < b.size() && b[at] != 0x3B) {
    if (b[at] == 0x21) {
      // Steps over the introducer and the label. An extension's fixed part has a length byte of
      // its own, so it can be skipped as one more sub-block.
      at += 2;
      skipSubBlocks();
    } else if (b[at] == 0x2C) {
      ++images;
      // Offsets count from the separator byte: the left and top positions take four bytes, then
      // come width at 5, height at 7 and the flags at 9.
      EXPECT_EQ(le16(b, at + 5), 390);
      EXPECT_EQ(le16(b, at + 7), 444);
      EXPECT_EQ(b[at + 9] & 0x80, 0) << "no local colour table";
      // Ten bytes lead to the code size only because there is no local colour table, which would
      // stand in between.
      at += 10;
      EXPECT_EQ(b[at], 2) << "LZW minimum code size for four colours";
      ++at;
      skipSubBlocks();
    } else {
      // FAIL leaves the test, which also ends the loop: at has not moved, so carrying on would
      // meet the same byte for ever.
      FAIL() << "unexpected block 0x" << std::hex << int(b[at]) << " at " << std::dec << at;
    }
  }
  EXPECT_EQ(images, 1);
  EXPECT_EQ(at, b.size() - 1) << "the trailer ends the file";
}

TEST(ArtworkTest, BackdropIsTheStripeCropWithABlackRow) {
  const pixfmt::RGBA& img = kelvoBackdrop();
  ASSERT_EQ(img.Width(), 245);
  // The crop begins at picture row 88, and 88 + 269 is 357, the least height that decodeBackdrop
  // accepts according to the fault text tested below.
  ASSERT_EQ(img.Height(), 269);
  int wrong = 0;
  for (int y = 0; y < 269; ++y)
    for (int x = 0; x < 245; ++x) {
      // Row 0 is picture row 88, and 88 % 6 is 4, so the crop opens with two black rows and its
      // first grey ones are 2 to 4. Row 266 is picture row 354, which would be grey, as 354 % 6 is
      // 0, but must be black.
      const uint8_t* p = img.At(x, y);
      // Picture row y + 88: three rows of #1F1F1F, three of black, from the top.
      uint8_t v = y != 266 && (y + 88) % 6 < 3 ? 0x1F : 0;
      wrong += p[0] != v || p[1] != v || p[2] != v || p[3] != 255;
    }
  EXPECT_EQ(wrong, 0);
}

TEST(ArtworkTest, DecodingIsRepeatableAndDoneOnce) {
  pixfmt::RGBA a = decodePortrait(portraitFile());
  pixfmt::RGBA b = decodePortrait(portraitFile());
  EXPECT_TRUE(same(a, b));
  EXPECT_TRUE(same(a, kelvoPortrait()));
  EXPECT_TRUE(same(decodeBackdrop(stripeFile()), decodeBackdrop(stripeFile())));
  EXPECT_TRUE(same(decodeBackdrop(stripeFile()), kelvoBackdrop()));

  // Editors opened at the same time share the one decoded copy.
  std::vector<const pixfmt::RGBA*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = &kelvoBackdrop(); });
  for (auto& t : threads) t.join();
  for (const auto* p : seen) EXPECT_EQ(p, &kelvoBackdrop());
  // The addresses are compared, not the pixels: a second decode would give equal pixels elsewhere
  // in memory.
  EXPECT_EQ(&kelvoPortrait(), &kelvoPortrait());
}

// A well-formed 1x1 picture of each kind: decodable, but of the wrong size.
std::vector<uint8_t> tinyBMP() {
  std::vector<uint8_t> f = {'B',  'M',  58, 0, 0, 0, 0, 0, 0, 0, 54,   0,    0, 0,  //
                            40,   0,    0,  0, 1, 0, 0, 0, 1, 0, 0,    0,    1, 0,
                            24,   0,    0,  0, 0, 0, 4, 0, 0, 0, 0x13, 0x0B, 0, 0,
                            0x13, 0x0B, 0,  0, 0, 0, 0, 0, 0, 0, 0,    0,  //
                            10,   20,   30, 0};
  return f;
}
const std::vector<uint8_t> tinyGIF = {'G', 'I', 'F', '8', '9', 'a', 1,   0,    1, 0, 0x80, 0,
                                      0,   0,   0,   0,   255, 255, 255, 0x2C, 0, 0, 0,    0,
                                      1,   0,   1,   0,   0,   2,   2,   0x44, 1, 0, 0x3B};

// The fault's text, or "" when the call did not fault.
std::string faultOf(const std::function<void()>& f) {
  // Only a Fault is caught. Any other exception goes on to the test framework and fails the test,
  // so a decoder has to report bad input as a Fault.
  try {
    f();
  } catch (const Fault& e) {
    return e.what();
  }
  // An expected text is never found in an empty string, so a decoder that accepts a bad file fails
  // its case.
  return "";
}

TEST(ArtworkTest, BadFilesAreFaults) {
  // 0x42 is 'B', so this matches the first byte of a BMP signature but not the second.
  const std::vector<uint8_t> garbage(100, 0x42);
  const std::vector<uint8_t> smallBMP = tinyBMP();
  auto bmp = portraitFile();
  auto gif = stripeFile();
  struct Case {
    const char* name;
    std::function<void()> decode;
    const char* text;  // a part of the fault's text
  };
  // The lambdas refer to the locals above, which therefore have to outlive this array. The cuts
  // fall inside a structure: 30 bytes end within the BMP's second header, which starts at 14, and
  // 20 bytes end within the GIF's colour table, which runs from 13 to 24. Where only the prefix is
  // given, the rest of the text is left open.
  const Case cases[] = {
      {"empty portrait", [] { decodePortrait({}); }, "kelvo: portrait: not a BMP file"},
      {"garbage portrait", [&] { decodePortrait(garbage); }, "kelvo: portrait:"},
      {"truncated portrait header", [&] { decodePortrait(bmp.first(30)); }, "kelvo: portrait:"},
      {"GIF as portrait", [&] { decodePortrait(gif); }, "not a BMP file"},
      {"BMP as backdrop", [&] { decodeBackdrop(bmp); }, "kelvo: backdrop: not a GIF file"},
      {"truncated backdrop", [&] { decodeBackdrop(gif.first(20)); }, "kelvo: backdrop:"},
      // Sound files of the wrong size: the size check refuses them.
      {"1x1 portrait", [&] { decodePortrait(smallBMP); }, "kelvo: portrait is 1x1, want 195x222"},
      {"1x1 backdrop", [&] { decodeBackdrop(tinyGIF); },
       "kelvo: stripe picture is 1x1, want at least 318x357"},
  };
  for (const auto& tc : cases) {
    std::string text = faultOf(tc.decode);
    EXPECT_NE(text.find(tc.text), std::string::npos) << tc.name << ": " << text;
  }
}

}  // namespace
}  // namespace arvexo::kelvo
