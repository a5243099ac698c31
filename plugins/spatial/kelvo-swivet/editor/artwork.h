// The editor's artwork: the portrait and the striped backdrop, embedded as the raw file
// bytes and decoded once per process on first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "arvexo/ui/native/pixfmt/image.h"

namespace arvexo::kelvo {

// The embedded files (generated at build time from editor/art/).
extern const uint8_t kelvoPortraitBytes[];  // portrait.bmp: 195x222, 24-bit, uncompressed
extern const std::size_t kelvoPortraitBytesSize;
extern const uint8_t kelvoStripeBytes[];  // stripes.gif: 390x444 GIF89a, one frame
extern const std::size_t kelvoStripeBytesSize;

inline constexpr int kPortraitWidth = 195;
inline constexpr int kPortraitHeight = 222;
inline constexpr int kLogicalWidth = 245;
inline constexpr int kLogicalHeight = 269;
// The backdrop is the stripe picture's 245x269 window at this offset...
inline constexpr int kBackdropX = 73;
inline constexpr int kBackdropY = 88;
// ...with this row opaque black.
inline constexpr int kBackdropBlackRow = 266;

// The portrait as an opaque RGBA image; pure black pixels are the ones never drawn.
// [any thread] decoded once per process; a file that does not decode is a fault.
const pixfmt::RGBA& kelvoPortrait();
// The 245x269 backdrop. [any thread] decoded once per process, as above.
const pixfmt::RGBA& kelvoBackdrop();

// The decoders behind them, decoding afresh on every call. A file that does not decode,
// or decodes to a picture of the wrong size, is a fault.
pixfmt::RGBA decodePortrait(std::span<const uint8_t> bmp);
pixfmt::RGBA decodeBackdrop(std::span<const uint8_t> gif);

}  // namespace arvexo::kelvo
