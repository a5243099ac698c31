// AVX2 path: eight samples per step, each half of them widened to four doubles.
// Only the functions marked with the target attribute use AVX2, so this file
// is built with the project's ordinary flags and is safe to link everywhere.
#include <immintrin.h>

#include <cmath>
#include <cstdint>

#include "dsp/rotate.h"

#define KELVO_AVX2 __attribute__((target("avx2")))

namespace arvexo::kelvo {

namespace {

// NaN and ±inf become +0; every finite value, -0 included, passes unchanged.
KELVO_AVX2 inline __m256 ZeroNonFinite(__m256 x) {
  const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const __m256 finite =
      _mm256_cmp_ps(_mm256_and_ps(x, absMask), _mm256_set1_ps(INFINITY), _CMP_LT_OQ);
  return _mm256_and_ps(x, finite);
}

// Rotates eight (l, r) pairs: two exact products and one sum in double, then
// one rounding to float, exactly as the scalar path.
KELVO_AVX2 inline void Rotate8(__m256& l, __m256& r, __m256d s, __m256d c) {
  l = ZeroNonFinite(l);
  r = ZeroNonFinite(r);
  const __m256d l0 = _mm256_cvtps_pd(_mm256_castps256_ps128(l));
  const __m256d l1 = _mm256_cvtps_pd(_mm256_extractf128_ps(l, 1));
  const __m256d r0 = _mm256_cvtps_pd(_mm256_castps256_ps128(r));
  const __m256d r1 = _mm256_cvtps_pd(_mm256_extractf128_ps(r, 1));
  const __m128 ol0 = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_mul_pd(l0, s), _mm256_mul_pd(r0, c)));
  const __m128 ol1 = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_mul_pd(l1, s), _mm256_mul_pd(r1, c)));
  const __m128 or0 = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(l0, c), _mm256_mul_pd(r0, s)));
  const __m128 or1 = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(l1, c), _mm256_mul_pd(r1, s)));
  l = _mm256_set_m128(ol1, ol0);
  r = _mm256_set_m128(or1, or0);
}

}  // namespace

KELVO_AVX2 void RotateAVX2(const float* inL, const float* inR, float* outL, float* outR,
                           std::size_t n, RotationCoefficients k) {
  const __m256d s = _mm256_set1_pd(k.s);
  const __m256d c = _mm256_set1_pd(k.c);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // Both loads come before both stores: the outputs may be the inputs.
    __m256 l = _mm256_loadu_ps(inL + i);
    __m256 r = _mm256_loadu_ps(inR + i);
    Rotate8(l, r, s, c);
    _mm256_storeu_ps(outL + i, l);
    _mm256_storeu_ps(outR + i, r);
  }
  if (i < n) {
    // The last 1 to 7 samples: masked lanes are neither read nor written.
    const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int32_t>(n - i)),
                                            _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    __m256 l = _mm256_maskload_ps(inL + i, mask);
    __m256 r = _mm256_maskload_ps(inR + i, mask);
    Rotate8(l, r, s, c);
    _mm256_maskstore_ps(outL + i, mask, l);
    _mm256_maskstore_ps(outR + i, mask, r);
  }
}

}  // namespace arvexo::kelvo
