/*
 * Turns RGBA frames into packed pixel rows for a described visual, scaling by nearest neighbour on
 * the way. Convert checks the format and both buffers, maps target columns to source columns once,
 * then walks the rows of the requested band. A visual that passes Fast gets a plain byte shuffle;
 * the others use per-channel tables built with Channel. sampleMap and sourceRow check no buffer
 * sizes and rely on Convert for that.
 */
#include "arvexo/ui/native/pixfmt/pixfmt.h"

#include <cstddef>

namespace arvexo::pixfmt {

// Dividing by the lowest set bit gives the channel's maximum, and adding 127 rounds to nearest.
// Mask 0xF800 with value 128: maximum 31, 4095 / 255 = 16, result 16 * 0x800 = 0x8000.
uint32_t Channel(uint32_t mask, uint8_t value) {
  if (mask == 0) return 0;
  uint32_t low = mask & (~mask + 1);
  uint32_t max = mask / low;
  // 64-bit product: a channel wider than 24 bits would overflow 32 bits.
  uint64_t scaled = (static_cast<uint64_t>(max) * value + 127) / 255;
  return static_cast<uint32_t>(low * scaled);
}

int Visual::Stride(int width) const {
  int64_t pad = ScanlinePad == 0 ? 32 : ScanlinePad;
  int64_t bits = static_cast<int64_t>(width) * BitsPerPixel;
  // Rounds up to whole pads: 3 pixels of 24 bits are 72 bits, padded to 96, so 12 bytes.
  int64_t padded = (bits + pad - 1) / pad * pad;
  return static_cast<int>(padded / 8);
}

bool Visual::Fast() const {
  return BitsPerPixel == 32 && !MSBFirst && Red == 0xFF0000 && Green == 0xFF00 && Bl == 0xFF;
}

std::vector<int> sampleMap(int srcWidth, int width) {
  std::vector<int> cols(width > 0 ? static_cast<size_t>(width) : 0);
  for (int x = 0; x < width; ++x) {
    // Scaling 4 columns to 6 gives 0, 0, 1, 2, 2, 3; x < width keeps the result below srcWidth.
    cols[x] = srcWidth == width ? x : static_cast<int>(static_cast<int64_t>(x) * srcWidth / width);
  }
  return cols;
}

const uint8_t* sourceRow(const RGBA& src, int height, int y) {
  int h = src.Height();
  int sy = h == height ? y : static_cast<int>(static_cast<int64_t>(y) * h / height);
  return src.Pix.data() + static_cast<size_t>(sy) * static_cast<size_t>(src.Stride);
}

Error Visual::Convert(std::span<uint8_t> dst, const RGBA& src, int width, int height, int y0,
                      int y1) const {
  if (BitsPerPixel != 8 && BitsPerPixel != 16 && BitsPerPixel != 24 && BitsPerPixel != 32) {
    return ErrFormat;
  }
  int stride = Stride(width);
  if (height < 0 || stride < 0 ||
      dst.size() < static_cast<size_t>(height) * static_cast<size_t>(stride) || y0 < 0 ||
      y1 > height || y1 < y0) {
    return NewError("pixfmt: destination too small");
  }
  if (y0 == y1 || width <= 0) return {};
  // A source that cannot supply the sampled pixels would be read out of bounds.
  int sw = src.Width(), sh = src.Height();
  if (sw <= 0 || sh <= 0 || src.Stride < 4 * sw ||
      src.Pix.size() < static_cast<size_t>(src.Stride) * static_cast<size_t>(sh - 1) +
                           4 * static_cast<size_t>(sw)) {
    return NewError("pixfmt: source image too small");
  }

  std::vector<int> cols = sampleMap(sw, width);
  if (Fast()) {
    // Fast ignores Depth, so this byte is 0xFF at depth 32 and 0 otherwise.
    uint8_t top = static_cast<uint8_t>(Opaque() >> 24);
    for (int y = y0; y < y1; ++y) {
      const uint8_t* s = sourceRow(src, height, y);
      uint8_t* d = dst.data() + static_cast<size_t>(y) * stride;
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = s + 4 * static_cast<size_t>(cols[x]);
        d[0] = p[2];
        d[1] = p[1];
        d[2] = p[0];
        d[3] = top;
        d += 4;
      }
    }
    return {};
  }

  // Each channel's 256 values once per call, so a pixel is three look-ups.
  uint32_t red[256], green[256], blue[256];
  const uint32_t opaque = Opaque();
  for (int i = 0; i < 256; ++i) {
    // A pixel takes exactly one red entry, so the opaque bits are needed in this table alone.
    red[i] = Channel(Red, static_cast<uint8_t>(i)) | opaque;
    green[i] = Channel(Green, static_cast<uint8_t>(i));
    blue[i] = Channel(Bl, static_cast<uint8_t>(i));
  }
  const int n = BitsPerPixel / 8;
  for (int y = y0; y < y1; ++y) {
    const uint8_t* s = sourceRow(src, height, y);
    uint8_t* d = dst.data() + static_cast<size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = s + 4 * static_cast<size_t>(cols[x]);
      uint32_t v = red[p[0]] | green[p[1]] | blue[p[2]];
      for (int i = 0; i < n; ++i) {
        // For n = 2 the shifts are 8, 0 with MSBFirst and 0, 8 without.
        int shift = MSBFirst ? 8 * (n - 1 - i) : 8 * i;
        d[i] = static_cast<uint8_t>(v >> shift);
      }
      d += n;
    }
  }
  return {};
}

}  // namespace arvexo::pixfmt
