#include "editor/artwork.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "arvexo/core/error.h"
#include "arvexo/core/fault.h"

// The only decoder in the library: BMP and GIF from memory, nothing else compiled in.
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace arvexo::kelvo {

namespace {

struct StbiFree {
  void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

struct decoded {
  std::unique_ptr<stbi_uc, StbiFree> pix;  // RGBA, rows packed
  int w = 0, h = 0;
};

// stb_image guesses the format; each picture must be of its own kind.
decoded decodeRGBA(const char* what, std::span<const uint8_t> file, std::string_view magic,
                   const char* kind) {
  if (file.size() < magic.size() || std::memcmp(file.data(), magic.data(), magic.size()) != 0) {
    Panic(Sprintf("kelvo: %s: not a %s file", what, kind));
  }
  decoded d;
  int channels = 0;
  if (file.size() > static_cast<size_t>(INT32_MAX))
    Panic(Sprintf("kelvo: %s: file too large", what));
  d.pix.reset(
      stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &d.w, &d.h, &channels, 4));
  if (!d.pix) Panic(Sprintf("kelvo: %s: %s", what, stbi_failure_reason()));
  return d;
}

}  // namespace

pixfmt::RGBA decodePortrait(std::span<const uint8_t> bmp) {
  decoded d = decodeRGBA("portrait", bmp, "BM", "BMP");
  if (d.w != kPortraitWidth || d.h != kPortraitHeight) {
    Panic(
        Sprintf("kelvo: portrait is %dx%d, want %dx%d", d.w, d.h, kPortraitWidth, kPortraitHeight));
  }
  // A 24-bit file decodes with alpha 255 everywhere: the copy is the opaque image.
  pixfmt::RGBA img = pixfmt::RGBA::New(d.w, d.h);
  std::memcpy(img.Pix.data(), d.pix.get(), img.Pix.size());
  return img;
}

pixfmt::RGBA decodeBackdrop(std::span<const uint8_t> gif) {
  decoded d = decodeRGBA("backdrop", gif, "GIF8", "GIF");
  if (d.w < kBackdropX + kLogicalWidth || d.h < kBackdropY + kLogicalHeight) {
    Panic(Sprintf("kelvo: stripe picture is %dx%d, want at least %dx%d", d.w, d.h,
                  kBackdropX + kLogicalWidth, kBackdropY + kLogicalHeight));
  }
  pixfmt::RGBA img = pixfmt::RGBA::New(kLogicalWidth, kLogicalHeight);
  const size_t srcStride = static_cast<size_t>(d.w) * 4;
  for (int y = 0; y < kLogicalHeight; ++y) {
    const stbi_uc* src =
        d.pix.get() + static_cast<size_t>(y + kBackdropY) * srcStride + 4 * kBackdropX;
    std::memcpy(img.At(0, y), src, 4 * static_cast<size_t>(kLogicalWidth));
  }
  for (int x = 0; x < kLogicalWidth; ++x) {
    uint8_t* p = img.At(x, kBackdropBlackRow);
    p[0] = p[1] = p[2] = 0;
    p[3] = 255;
  }
  return img;
}

// Function-local statics: initialised once, thread-safe; a fault leaves them unset, so
// the next caller tries again. Never destroyed: a host may open an editor from an exit
// handler, after static destruction.
const pixfmt::RGBA& kelvoPortrait() {
  static const auto& img =
      *new pixfmt::RGBA(decodePortrait({kelvoPortraitBytes, kelvoPortraitBytesSize}));
  return img;
}

const pixfmt::RGBA& kelvoBackdrop() {
  static const auto& img =
      *new pixfmt::RGBA(decodeBackdrop({kelvoStripeBytes, kelvoStripeBytesSize}));
  return img;
}

}  // namespace arvexo::kelvo
