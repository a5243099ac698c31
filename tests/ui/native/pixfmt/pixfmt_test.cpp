/*
 * Checks Visual::Convert, which writes RGBA pixels in the byte layout of an X visual, against
 * refConvert, a slow second implementation that works in floating point and byte by byte. Tables
 * of visuals and sizes run the comparison over depths, byte orders, row padding, masks and
 * scaling, with source pixels from pattern. Several tests fill the buffer with a marker byte
 * first, so a write into padding or into rows outside the band shows up. The later tests pin small
 * cases with fixed bytes, the errors, and the Pixel, Channel and Stride helpers.
 */
#include "arvexo/ui/native/pixfmt/pixfmt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace arvexo::pixfmt {
namespace {

// A plain reference: scale each channel by rounding, place it with shifts found by
// scanning the mask, and serialise the pixel byte by byte in the server's order.
uint32_t refChannel(uint32_t mask, uint8_t v) {
  // Has to come first: with an empty mask the scan below would find no set bit to stop at.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  uint64_t max = mask >> shift;
  // For mask 0x07E0 the shift is 5 and the maximum 63. A value of 128 scales to 31.6, rounds to 32
  // and lands as 0x0400.
  return static_cast<uint32_t>(std::lround(static_cast<double>(max) * v / 255.0) << shift);
}

std::vector<uint8_t> refConvert(const Visual& v, const RGBA& src, int w, int h, int y0, int y1,
                                std::vector<uint8_t> dst) {
  // A ScanlinePad of 0 counts as 32.
  int pad = v.ScanlinePad ? v.ScanlinePad : 32;
  int rowBits = w * v.BitsPerPixel;
  // Rounds the row up to whole pad units. Three pixels at 24 bits are 72 bits, which become 96
  // bits or 12 bytes.
  int stride = ((rowBits + pad - 1) / pad) * pad / 8;
  int n = v.BitsPerPixel / 8;
  // At depth 32 the bits outside the three masks are set, so the pixel is opaque whatever the
  // source alpha says. At other depths they stay 0.
  uint32_t alpha = v.Depth == 32 ? ~(v.Red | v.Green | v.Bl) : 0;
  for (int y = y0; y < y1; ++y) {
    // Nearest neighbour rounded down, so an output row takes the source row that covers its upper
    // edge.
    int sy = static_cast<int>(std::floor(static_cast<double>(y) * src.Height() / h));
    for (int x = 0; x < w; ++x) {
      int sx = static_cast<int>(std::floor(static_cast<double>(x) * src.Width() / w));
      const uint8_t* p = &src.Pix[sy * src.Stride + sx * 4];
      uint32_t px =
          refChannel(v.Red, p[0]) | refChannel(v.Green, p[1]) | refChannel(v.Bl, p[2]) | alpha;
      for (int i = 0; i < n; ++i) {
        int byte = v.MSBFirst ? n - 1 - i : i;
        // Only pixel bytes of rows y0 up to, not including, y1 are written. Padding and other rows
        // keep what the caller put into dst, which is how the tests notice stray writes.
        dst[y * stride + x * n + i] = static_cast<uint8_t>((px >> (8 * byte)) & 0xFF);
      }
    }
  }
  return dst;
}

RGBA pattern(int w, int h) {
  RGBA img = RGBA::New(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.At(x, y);
      // The casts wrap modulo 256 on purpose of the pattern: green at x 2, y 0 is 310, stored as
      // 54, so neighbouring pixels look unrelated.
      p[0] = static_cast<uint8_t>(37 * x + 11 * y + 1);
      p[1] = static_cast<uint8_t>(91 * x + 53 * y + 128);
      p[2] = static_cast<uint8_t>(13 * x * y + 255);
      p[3] = static_cast<uint8_t>(x * 7 + y);  // alpha must not matter
    }
  return img;
}

struct VisualCase {
  const char* name;
  Visual v;
  // The expected result of Fast(). In the table it is true just for 32 bits per pixel, least
  // significant byte first, with the masks 0xFF0000, 0xFF00 and 0xFF.
  bool fast;
};

const VisualCase kVisuals[] = {
    {"d24_bpp32_lsb", {24, 32, 32, false, 0xFF0000, 0xFF00, 0xFF}, true},
    {"d24_bpp32_msb", {24, 32, 32, true, 0xFF0000, 0xFF00, 0xFF}, false},
    {"d32_bpp32_lsb", {32, 32, 32, false, 0xFF0000, 0xFF00, 0xFF}, true},
    {"d32_bpp32_msb", {32, 32, 32, true, 0xFF0000, 0xFF00, 0xFF}, false},
    {"d24_bpp32_bgr_lsb", {24, 32, 32, false, 0xFF, 0xFF00, 0xFF0000}, false},
    {"d30_bpp32_lsb", {30, 32, 32, false, 0x3FF00000, 0xFFC00, 0x3FF}, false},
    {"d30_bpp32_msb", {30, 32, 32, true, 0x3FF00000, 0xFFC00, 0x3FF}, false},
    {"d24_bpp24_lsb", {24, 24, 32, false, 0xFF0000, 0xFF00, 0xFF}, false},
    {"d24_bpp24_msb", {24, 24, 32, true, 0xFF0000, 0xFF00, 0xFF}, false},
    {"d24_bpp24_pad8", {24, 24, 8, false, 0xFF0000, 0xFF00, 0xFF}, false},
    {"d16_bpp16_lsb", {16, 16, 32, false, 0xF800, 0x07E0, 0x001F}, false},
    {"d16_bpp16_msb", {16, 16, 32, true, 0xF800, 0x07E0, 0x001F}, false},
    {"d15_bpp16_pad0", {15, 16, 0, false, 0x7C00, 0x03E0, 0x001F}, false},
    {"d8_bpp8_lsb", {8, 8, 32, false, 0xE0, 0x1C, 0x03}, false},
    {"d8_bpp8_msb_pad8", {8, 8, 8, true, 0xE0, 0x1C, 0x03}, false},
};

struct SizeCase {
  int sw, sh, w, h;
};
// Source size, then target size: unchanged, doubled, shrunk, enlarged by uneven factors, and a
// single pixel stretched sideways.
const SizeCase kSizes[] = {{5, 3, 5, 3}, {2, 2, 4, 4}, {7, 5, 3, 2}, {3, 4, 7, 9}, {1, 1, 3, 1}};

TEST(Convert, MatchesReferenceForEveryLayout) {
  for (const auto& vc : kVisuals) {
    EXPECT_EQ(vc.v.Fast(), vc.fast) << vc.name;
    for (const auto& sz : kSizes) {
      SCOPED_TRACE(std::string(vc.name) + " " + std::to_string(sz.sw) + "x" +
                   std::to_string(sz.sh) + "->" + std::to_string(sz.w) + "x" +
                   std::to_string(sz.h));
      RGBA src = pattern(sz.sw, sz.sh);
      size_t size = static_cast<size_t>(vc.v.Stride(sz.w)) * sz.h;
      std::vector<uint8_t> dst(size, 0xA5);  // padding bytes must stay untouched
      ASSERT_FALSE(vc.v.Convert(dst, src, sz.w, sz.h, 0, sz.h));
      EXPECT_EQ(dst, refConvert(vc.v, src, sz.w, sz.h, 0, sz.h, std::vector<uint8_t>(size, 0xA5)));
    }
  }
}

TEST(Convert, BandLeavesOtherRowsAlone) {
  for (const auto& vc : kVisuals) {
    SCOPED_TRACE(vc.name);
    RGBA src = pattern(6, 6);
    size_t size = static_cast<size_t>(vc.v.Stride(6)) * 6;
    std::vector<uint8_t> dst(size, 0x5A);
    // Converts rows 2 and 3 of 6. The buffer still covers the whole image, since a band is written
    // at its own row offset and not at the start.
    ASSERT_FALSE(vc.v.Convert(dst, src, 6, 6, 2, 4));
    EXPECT_EQ(dst, refConvert(vc.v, src, 6, 6, 2, 4, std::vector<uint8_t>(size, 0x5A)));
  }
}

TEST(Convert, SourceAlphaHasNoInfluence) {
  for (const auto& vc : kVisuals) {
    SCOPED_TRACE(vc.name);
    RGBA a = pattern(4, 3), b = pattern(4, 3);
    // Flips the bits of each alpha byte and nothing else, so a difference in the output could come
    // from alpha alone.
    for (size_t i = 3; i < b.Pix.size(); i += 4) b.Pix[i] = static_cast<uint8_t>(~b.Pix[i]);
    size_t size = static_cast<size_t>(vc.v.Stride(4)) * 3;
    std::vector<uint8_t> da(size), db(size);
    ASSERT_FALSE(vc.v.Convert(da, a, 4, 3, 0, 3));
    ASSERT_FALSE(vc.v.Convert(db, b, 4, 3, 0, 3));
    EXPECT_EQ(da, db);
  }
}

TEST(Convert, FourthByteOfFastPath) {
  RGBA src = RGBA::New(2, 1);
  src.Pix = {10, 20, 30, 40, 50, 60, 70, 80};
  Visual d24{24, 32, 32, false, 0xFF0000, 0xFF00, 0xFF};
  Visual d32 = d24;
  d32.Depth = 32;
  std::vector<uint8_t> dst(8, 0x77);
  ASSERT_FALSE(d24.Convert(dst, src, 2, 1, 0, 1));
  // Least significant byte first puts blue in front. The fourth byte is written as well: the 0x77
  // filling turns into 0 at depth 24 and 0xFF at depth 32.
  EXPECT_EQ(dst, (std::vector<uint8_t>{30, 20, 10, 0, 70, 60, 50, 0}));
  ASSERT_FALSE(d32.Convert(dst, src, 2, 1, 0, 1));
  EXPECT_EQ(dst, (std::vector<uint8_t>{30, 20, 10, 0xFF, 70, 60, 50, 0xFF}));
}

TEST(Convert, MSBFirstDepth32WhiteAndRed) {
  Visual v{32, 32, 32, true, 0xFF0000, 0xFF00, 0xFF};
  RGBA src = RGBA::New(2, 1);
  src.Pix = {255, 255, 255, 0, 255, 0, 0, 0};
  std::vector<uint8_t> dst(8);
  ASSERT_FALSE(v.Convert(dst, src, 2, 1, 0, 1));
  // With the most significant byte first the opaque byte leads, so red becomes FF FF 00 00
  // although the source alpha is 0.
  EXPECT_EQ(dst, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}));
}

TEST(Convert, UpscaleRepeatsBlocksAndDownscaleDropsColumns) {
  Visual v{24, 32, 32, false, 0xFF0000, 0xFF00, 0xFF};
  RGBA src = RGBA::New(2, 2);
  src.Pix = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
  std::vector<uint8_t> dst(16 * 4);
  ASSERT_FALSE(v.Convert(dst, src, 4, 4, 0, 4));
  const int want[4][4] = {{1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 4, 4}, {3, 3, 4, 4}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst[(y * 4 + x) * 4 + 2], want[y][x]) << x << "," << y;

  RGBA wide = RGBA::New(5, 1);
  for (int x = 0; x < 5; ++x) wide.At(x, 0)[0] = static_cast<uint8_t>(x + 1);
  std::vector<uint8_t> two(8);
  ASSERT_FALSE(v.Convert(two, wide, 2, 1, 0, 1));
  EXPECT_EQ(two[2], 1);  // column 0
  EXPECT_EQ(two[6], 3);  // column 1 * 5 / 2 = 2
}

TEST(Convert, Errors) {
  RGBA src = pattern(3, 3);
  Visual v{24, 24, 32, false, 0xFF0000, 0xFF00, 0xFF};
  std::vector<uint8_t> dst(static_cast<size_t>(v.Stride(3)) * 3, 0x11);
  const auto before = dst;

  for (uint8_t bpp : {1, 4, 12, 0, 64}) {
    Visual bad = v;
    bad.BitsPerPixel = bpp;
    EXPECT_EQ(bad.Convert(dst, src, 3, 3, 0, 3), ErrFormat) << int(bpp);
  }
  EXPECT_EQ(ErrFormat.Message(), "pixfmt: unsupported pixel format");

  struct Bad {
    size_t size;
    // In turn: one byte too few, a band ending below the last row, a negative start, and an end
    // before the start.
    int y0, y1;
  } bads[] = {{dst.size() - 1, 0, 3}, {dst.size(), 0, 4}, {dst.size(), -1, 2}, {dst.size(), 2, 1}};
  for (const auto& b : bads) {
    std::vector<uint8_t> d(dst.begin(), dst.begin() + static_cast<long>(b.size));
    Error e1 = v.Convert(d, src, 3, 3, b.y0, b.y1);
    Error e2 = v.Convert(d, src, 3, 3, b.y0, b.y1);
    ASSERT_TRUE(e1) << b.size << " " << b.y0 << " " << b.y1;
    EXPECT_EQ(e1.Message(), "pixfmt: destination too small");
    // These errors compare by identity and not by message, so callers cannot test for them with ==
    // as they can with ErrFormat.
    EXPECT_FALSE(e1 == e2) << "a new error each time";
    EXPECT_TRUE(std::equal(d.begin(), d.end(), before.begin()))
        << "nothing written before an error";
  }
  // A band with y0 equal to y1 is valid and writes nothing.
  EXPECT_FALSE(v.Convert(dst, src, 3, 3, 2, 2));
  EXPECT_EQ(dst, before);
}

TEST(Convert, EmptySourceIsRefusedInsteadOfRead) {
  Visual v{24, 32, 32, false, 0xFF0000, 0xFF00, 0xFF};
  std::vector<uint8_t> dst(16);
  RGBA empty;
  // Scaling would pick pixel 0,0 of an image that has none, so the source size must be checked
  // before the first read.
  Error err = v.Convert(dst, empty, 2, 2, 0, 2);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "pixfmt: source image too small");
}

TEST(Visual, ChannelPixelStride) {
  Visual v565{16, 16, 32, false, 0xF800, 0x07E0, 0x001F};
  // 255 fills the five red bits, 0xF800. 128 scales to 32 of 63 in green, 0x0400. Together they
  // make 0xFC00.
  EXPECT_EQ(v565.Pixel(255, 128, 0), 0xFC00u);
  EXPECT_EQ(v565.Pixel(255, 255, 255), 0xFFFFu);
  Visual v30{30, 32, 32, false, 0x3FF00000, 0xFFC00, 0x3FF};
  uint32_t p = v30.Pixel(255, 128, 1);
  EXPECT_EQ((p >> 20) & 0x3FF, 1023u);
  // 1023 * 128 / 255 is 513.5, which is rounded up to 514.
  EXPECT_EQ((p >> 10) & 0x3FF, 514u);
  EXPECT_EQ(p & 0x3FF, 4u);
  Visual v32{32, 32, 32, false, 0xFF0000, 0xFF00, 0xFF};
  EXPECT_EQ(v32.Pixel(1, 2, 3), 0xFF010203u);
  EXPECT_EQ(Channel(0, 200), 0u);
  EXPECT_EQ(Channel(0xFF00, 7), 0x0700u);
  // Adding 127 before the integer division rounds to the nearest value: 4095 / 255 gives 16.
  EXPECT_EQ(Channel(0x1F, 128), (31u * 128 + 127) / 255);

  Visual v24{24, 24, 32};
  EXPECT_EQ(v24.Stride(3), 12);
  v24.ScanlinePad = 8;
  EXPECT_EQ(v24.Stride(3), 9);
  Visual p0{24, 32, 0};
  EXPECT_EQ(p0.Stride(5), 20);
  Visual v16{16, 16, 32};
  // 48 bits are padded to 64, which is 8 bytes.
  EXPECT_EQ(v16.Stride(3), 8);
}

}  // namespace
}  // namespace arvexo::pixfmt
