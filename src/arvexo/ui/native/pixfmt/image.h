// An 8-bit RGBA image: 4 bytes per pixel (R, G, B, A), rows Stride bytes apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace arvexo::pixfmt {

// A rectangle [X0, X1) x [Y0, Y1).
struct Rect {
  int X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  int Dx() const { return X1 - X0; }
  int Dy() const { return Y1 - Y0; }
  bool Empty() const { return X0 >= X1 || Y0 >= Y1; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct RGBA {
  std::vector<uint8_t> Pix;
  int Stride = 0;
  Rect Bounds;

  // A zeroed w x h image at origin (0, 0); a side <= 0 gives an empty image.
  static RGBA New(int w, int h) {
    RGBA img;
    if (w <= 0 || h <= 0) return img;
    img.Stride = 4 * w;
    img.Bounds = Rect{0, 0, w, h};
    img.Pix.assign(static_cast<size_t>(img.Stride) * static_cast<size_t>(h), 0);
    return img;
  }
  int Width() const { return Bounds.Dx(); }
  int Height() const { return Bounds.Dy(); }
  // The pixel at (x, y) counted from the first pixel (the origin is not added).
  uint8_t* At(int x, int y) {
    return Pix.data() + static_cast<size_t>(y) * Stride + 4 * static_cast<size_t>(x);
  }
  const uint8_t* At(int x, int y) const {
    return Pix.data() + static_cast<size_t>(y) * Stride + 4 * static_cast<size_t>(x);
  }
};

}  // namespace arvexo::pixfmt
