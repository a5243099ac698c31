// AVX-512 (Foundation only) path: sixteen samples per step, each half of them
// widened to eight doubles. Only the functions marked with the target
// attribute use AVX-512, so this file is built with the ordinary flags.
#include <immintrin.h>

#include <cmath>

#include "dsp/rotate.h"

#define KELVO_AVX512 __attribute__((target("avx512f")))

namespace arvexo::kelvo {

namespace {

constexpr __mmask8 kAll8 = 0xFF;
constexpr __mmask8 kAll4 = 0x0F;

// NaN and ±inf become +0; every finite value, -0 included, passes unchanged.
KELVO_AVX512 inline __m512 ZeroNonFinite(__m512 x) {
  const __mmask16 finite =
      _mm512_cmp_ps_mask(_mm512_abs_ps(x), _mm512_set1_ps(INFINITY), _CMP_LT_OQ);
  return _mm512_maskz_mov_ps(finite, x);
}

// Here the zero-masked forms with every lane selected stand for the plain
// conversions and extractions: GCC 12's plain forms pass an undefined operand
// that sets off -Wmaybe-uninitialized.

// Rotates eight (l, r) pairs: each widened to eight doubles, two exact
// products and one sum in double, then one rounding to float, exactly as the
// scalar path.
KELVO_AVX512 inline void Rotate8(__m256& l, __m256& r, __m512d s, __m512d c) {
  const __m512d ld = _mm512_maskz_cvtps_pd(kAll8, l);
  const __m512d rd = _mm512_maskz_cvtps_pd(kAll8, r);
  l = _mm512_maskz_cvtpd_ps(kAll8, _mm512_sub_pd(_mm512_mul_pd(ld, s), _mm512_mul_pd(rd, c)));
  r = _mm512_maskz_cvtpd_ps(kAll8, _mm512_add_pd(_mm512_mul_pd(ld, c), _mm512_mul_pd(rd, s)));
}

KELVO_AVX512 inline __m256 LowHalf(__m512 x) {
  return _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(kAll4, _mm512_castps_pd(x), 0));
}

KELVO_AVX512 inline __m256 HighHalf(__m512 x) {
  return _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(kAll4, _mm512_castps_pd(x), 1));
}

// Rotates up to eight pairs under a lane mask; masked lanes are neither read
// nor written. (256-bit masked loads and stores need AVX-512 VL, so the
// 512-bit forms are used on the low half.)
KELVO_AVX512 inline void RotateMasked(const float* inL, const float* inR, float* outL,
                                      float* outR, __mmask16 mask, __m512d s, __m512d c) {
  __m256 l = LowHalf(ZeroNonFinite(_mm512_maskz_loadu_ps(mask, inL)));
  __m256 r = LowHalf(ZeroNonFinite(_mm512_maskz_loadu_ps(mask, inR)));
  Rotate8(l, r, s, c);
  _mm512_mask_storeu_ps(outL, mask, _mm512_castps256_ps512(l));
  _mm512_mask_storeu_ps(outR, mask, _mm512_castps256_ps512(r));
}

}  // namespace

KELVO_AVX512 void RotateAVX512(const float* inL, const float* inR, float* outL, float* outR,
                               std::size_t n, RotationCoefficients k) {
  const __m512d s = _mm512_set1_pd(k.s);
  const __m512d c = _mm512_set1_pd(k.c);
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    // Both loads come before any store: the outputs may be the inputs.
    const __m512 l = ZeroNonFinite(_mm512_loadu_ps(inL + i));
    const __m512 r = ZeroNonFinite(_mm512_loadu_ps(inR + i));
    __m256 l0 = LowHalf(l);
    __m256 r0 = LowHalf(r);
    __m256 l1 = HighHalf(l);
    __m256 r1 = HighHalf(r);
    Rotate8(l0, r0, s, c);
    Rotate8(l1, r1, s, c);
    _mm256_storeu_ps(outL + i, l0);
    _mm256_storeu_ps(outL + i + 8, l1);
    _mm256_storeu_ps(outR + i, r0);
    _mm256_storeu_ps(outR + i + 8, r1);
  }
  // The last 1 to 15 samples, at most eight at a time.
  for (; i < n; i += 8) {
    const std::size_t left = n - i < 8 ? n - i : 8;
    RotateMasked(inL + i, inR + i, outL + i, outR + i,
                 static_cast<__mmask16>((1u << left) - 1u), s, c);
  }
}

}  // namespace arvexo::kelvo
