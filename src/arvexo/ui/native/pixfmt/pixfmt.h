// Conversion of RGBA frames into X11 ZPixmap bytes for any TrueColor visual.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "arvexo/core/error.h"
#include "arvexo/ui/native/pixfmt/image.h"

namespace arvexo::pixfmt {

inline const Error& ErrFormat = FixedError("pixfmt: unsupported pixel format");

// An 8-bit intensity scaled into the channel that `mask` selects.
uint32_t Channel(uint32_t mask, uint8_t value);

// The layout of a TrueColor visual's ZPixmap images.
struct Visual {
  uint8_t Depth = 0;         // 32: the bits outside the colour masks are alpha
  uint8_t BitsPerPixel = 0;  // 8, 16, 24 or 32
  uint8_t ScanlinePad = 0;   // bits; 0 counts as 32
  bool MSBFirst = false;     // server image byte order
  uint32_t Red = 0;
  uint32_t Green = 0;
  uint32_t Bl = 0;

  // The bits set for an opaque pixel.
  uint32_t Opaque() const { return Depth == 32 ? ~(Red | Green | Bl) : 0; }
  uint32_t Pixel(uint8_t r, uint8_t g, uint8_t b) const {
    return Channel(Red, r) | Channel(Green, g) | Channel(Bl, b) | Opaque();
  }
  // Bytes per target row of `width` pixels.
  int Stride(int width) const;
  // Whether the common little-endian 32-bit 0xRRGGBB layout applies.
  bool Fast() const;
  // Converts target rows [y0, y1) of a width x height target from src, scaled by
  // nearest neighbour. Rows outside the band are not touched.
  Error Convert(std::span<uint8_t> dst, const RGBA& src, int width, int height, int y0,
                int y1) const;
};

// The source column of each of `width` target columns.
std::vector<int> sampleMap(int srcWidth, int width);
// The first byte of the source row that target row y of a `height`-row target shows.
const uint8_t* sourceRow(const RGBA& src, int height, int y);

}  // namespace arvexo::pixfmt
