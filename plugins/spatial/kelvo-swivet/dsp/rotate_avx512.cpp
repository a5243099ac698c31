// AVX-512 path (Foundation and DQ): sixteen samples per step, each half of them
// widened to eight doubles. Only the functions marked with the target attribute
// use AVX-512, so this file is built with the project's ordinary flags and is
// safe to link everywhere.
//
// NaN and ±inf are found with vfpclassps and replaced with vfixupimmps, neither
// of which raises a floating-point exception, and only finite values reach the
// conversions and the arithmetic: the path raises no invalid-operation
// exception, whatever the input.
#include <immintrin.h>

#include <cstddef>

#include "dsp/rotate.h"

#define KELVO_AVX512 __attribute__((target("avx512f,avx512dq")))

namespace arvexo::kelvo {

namespace {

constexpr __mmask8 kAll8 = 0xFF;
constexpr __mmask8 kAll4 = 0x0F;
constexpr __mmask16 kLow8 = 0x00FF;

// vfpclassps categories: quiet NaN, +inf, −inf, signalling NaN.
constexpr int kNonFiniteClasses = 0x01 | 0x08 | 0x10 | 0x80;

// vfixupimmps response table, one nibble per input class (quiet NaN,
// signalling NaN, 0, +1, −inf, +inf, negative, positive): 8 gives +0, 1 passes
// the input through unchanged (-0 and subnormals included).
constexpr int kZeroNonFinite = 0x11881188;

struct Constants {
  __m512d s;
  __m512d c;
  __m512i table;
};

// Eight samples of each channel, widened to double; non-finite ones are +0.
struct Block8 {
  __m512d l;
  __m512d r;
};

struct Block16 {
  Block8 lo;
  Block8 hi;
};

// Here the zero-masked forms with every lane selected stand for the plain
// conversions and extractions: GCC 12's plain forms pass an undefined operand
// that sets off -Wmaybe-uninitialized. GCC emits the unmasked instructions.

KELVO_AVX512 inline __m512d Widen(__m256 x) { return _mm512_maskz_cvtps_pd(kAll8, x); }

KELVO_AVX512 inline __m256 LowHalf(__m512 x) {
  return _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(kAll4, _mm512_castps_pd(x), 0));
}

KELVO_AVX512 inline __m256 HighHalf(__m512 x) {
  return _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(kAll4, _mm512_castps_pd(x), 1));
}

KELVO_AVX512 inline __m512 ZeroNonFinite(__m512 x, const Constants& k) {
  return _mm512_fixupimm_ps(x, x, k.table, 0);
}

// Up to eight samples, under a lane mask: lanes outside it are neither read
// (nor can they fault) and come out as +0.
KELVO_AVX512 inline Block8 Load8(const float* l, const float* r, __mmask16 mask,
                                 const Constants& k) {
  return {Widen(LowHalf(ZeroNonFinite(_mm512_maskz_loadu_ps(mask, l), k))),
          Widen(LowHalf(ZeroNonFinite(_mm512_maskz_loadu_ps(mask, r), k)))};
}

// Sixteen samples. A block of finite samples, the usual case, is widened
// straight from memory, each half a memory operand of its conversion; only a
// block that holds a NaN or an infinity goes through the fix-up.
KELVO_AVX512 inline Block16 Load16(const float* l, const float* r, const Constants& k) {
  const __m512 vl = _mm512_loadu_ps(l);
  const __m512 vr = _mm512_loadu_ps(r);
  const __mmask16 nonFinite =
      _mm512_fpclass_ps_mask(vl, kNonFiniteClasses) | _mm512_fpclass_ps_mask(vr, kNonFiniteClasses);
  if (__builtin_expect(nonFinite == 0, 1)) {
    return {{Widen(_mm256_loadu_ps(l)), Widen(_mm256_loadu_ps(r))},
            {Widen(_mm256_loadu_ps(l + 8)), Widen(_mm256_loadu_ps(r + 8))}};
  }
  const __m512 zl = ZeroNonFinite(vl, k);
  const __m512 zr = ZeroNonFinite(vr, k);
  return {{Widen(LowHalf(zl)), Widen(LowHalf(zr))}, {Widen(HighHalf(zl)), Widen(HighHalf(zr))}};
}

// L·s − R·c and L·c + R·s, each rounded once to float. R·c and R·s are
// products of two floats, exact in double, so the fused multiply-add over
// them rounds the same exact value as the plain formula's separate sum.
KELVO_AVX512 inline __m256 LeftOut(const Block8& b, const Constants& k) {
  return _mm512_maskz_cvtpd_ps(kAll8, _mm512_fmsub_pd(b.l, k.s, _mm512_mul_pd(b.r, k.c)));
}

KELVO_AVX512 inline __m256 RightOut(const Block8& b, const Constants& k) {
  return _mm512_maskz_cvtpd_ps(kAll8, _mm512_fmadd_pd(b.l, k.c, _mm512_mul_pd(b.r, k.s)));
}

KELVO_AVX512 inline void Store8(float* outL, float* outR, const Block8& b, const Constants& k) {
  _mm256_storeu_ps(outL, LeftOut(b, k));
  _mm256_storeu_ps(outR, RightOut(b, k));
}

KELVO_AVX512 inline void Store16(float* outL, float* outR, const Block16& b, const Constants& k) {
  Store8(outL, outR, b.lo, k);
  Store8(outL + 8, outR + 8, b.hi, k);
}

// 256-bit masked stores need AVX-512 VL, so the 512-bit form is used with
// only low lanes selected; the undefined upper half is never written.
KELVO_AVX512 inline void StoreMasked(float* outL, float* outR, __mmask16 mask, const Block8& b,
                                     const Constants& k) {
  _mm512_mask_storeu_ps(outL, mask, _mm512_castps256_ps512(LeftOut(b, k)));
  _mm512_mask_storeu_ps(outR, mask, _mm512_castps256_ps512(RightOut(b, k)));
}

}  // namespace

// Every sample's inputs are read before its outputs are first written (the
// last sixteen, which are written twice, are read before anything is
// written), so the outputs may be the inputs, in place or crossed.
KELVO_AVX512 void RotateAVX512(const float* inL, const float* inR, float* outL, float* outR,
                               std::size_t n, RotationCoefficients coefficients) {
  const Constants k{_mm512_set1_pd(coefficients.s), _mm512_set1_pd(coefficients.c),
                    _mm512_set1_epi32(kZeroNonFinite)};
  if (n < 8) {
    if (n != 0) {
      const auto mask = static_cast<__mmask16>((1u << n) - 1u);
      StoreMasked(outL, outR, mask, Load8(inL, inR, mask, k), k);
    }
    return;
  }
  if (n < 16) {
    // Two overlapping steps of eight: both are read before either is written.
    const Block8 first = Load8(inL, inR, kLow8, k);
    const Block8 last = Load8(inL + n - 8, inR + n - 8, kLow8, k);
    Store8(outL, outR, first, k);
    Store8(outL + n - 8, outR + n - 8, last, k);
    return;
  }
  // When n is not a multiple of sixteen, the last sixteen samples are read
  // now, before anything is written, and rotated again at the end: the
  // outputs they share with the last full step get the same values twice.
  const bool ragged = n % 16 != 0;
  Block16 last{};
  if (ragged) last = Load16(inL + n - 16, inR + n - 16, k);
  // One step ahead: the next block is loaded and widened while the current
  // one is rotated and stored.
  Block16 block = Load16(inL, inR, k);
  std::size_t i = 0;
  for (; i + 32 <= n; i += 16) {
    const Block16 next = Load16(inL + i + 16, inR + i + 16, k);
    Store16(outL + i, outR + i, block, k);
    block = next;
  }
  Store16(outL + i, outR + i, block, k);
  if (ragged) Store16(outL + n - 16, outR + n - 16, last, k);
}

}  // namespace arvexo::kelvo
