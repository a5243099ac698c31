// AVX2 path (with FMA): eight samples per step, each half of them widened to
// four doubles. Only the functions marked with the target attribute use AVX2
// and FMA, so this file is built with the project's ordinary flags and is safe
// to link everywhere.
//
// NaN and ±inf are found and replaced with integer operations on the sample
// bits, and only finite values reach the conversions and the arithmetic: the
// path raises no invalid-operation exception, whatever the input.
#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "dsp/rotate.h"

#define KELVO_AVX2 __attribute__((target("avx2,fma")))

namespace arvexo::kelvo {

namespace {

constexpr int kExponentBits = 0x7F800000;

// A single sample, NaN and ±inf replaced by +0 by the same test on its bits.
inline double FiniteOrZero(float x) {
  const auto bits = std::bit_cast<std::uint32_t>(x);
  return (bits & kExponentBits) == kExponentBits ? 0.0 : static_cast<double>(x);
}

struct Constants {
  __m256d s;
  __m256d c;
};

// Four or eight samples of each channel, widened to double; non-finite ones
// are +0. A block of four uses only l0 and r0.
struct Block {
  __m256d l0, r0;
  __m256d l1, r1;
};

KELVO_AVX2 inline __m256i Bits(const float* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// NaN and ±inf (all exponent bits set) become +0; every finite value, -0 and
// subnormals included, passes unchanged.
KELVO_AVX2 inline __m256 ZeroNonFinite(__m256i x) {
  const __m256i exponent = _mm256_set1_epi32(kExponentBits);
  const __m256i nonFinite = _mm256_cmpeq_epi32(_mm256_and_si256(x, exponent), exponent);
  return _mm256_castsi256_ps(_mm256_andnot_si256(nonFinite, x));
}

KELVO_AVX2 inline __m128 ZeroNonFinite(__m128i x) {
  const __m128i exponent = _mm_set1_epi32(kExponentBits);
  const __m128i nonFinite = _mm_cmpeq_epi32(_mm_and_si128(x, exponent), exponent);
  return _mm_castsi128_ps(_mm_andnot_si128(nonFinite, x));
}

// True when any of the eight samples of either channel is NaN or infinite:
// the larger exponent field of the two has all bits set.
KELVO_AVX2 inline bool AnyNonFinite(const float* l, const float* r) {
  const __m256i exponent = _mm256_set1_epi32(kExponentBits);
  const __m256i el = _mm256_and_si256(Bits(l), exponent);
  const __m256i er = _mm256_and_si256(Bits(r), exponent);
  const __m256i full = _mm256_cmpeq_epi32(_mm256_max_epu32(el, er), exponent);
  return _mm256_testz_si256(full, full) == 0;
}

// Eight samples. A block of finite samples, the usual case, is widened
// straight from memory, each quarter a memory operand of its conversion.
KELVO_AVX2 inline Block Load8(const float* l, const float* r) {
  if (__builtin_expect(!AnyNonFinite(l, r), 1)) {
    return {_mm256_cvtps_pd(_mm_loadu_ps(l)), _mm256_cvtps_pd(_mm_loadu_ps(r)),
            _mm256_cvtps_pd(_mm_loadu_ps(l + 4)), _mm256_cvtps_pd(_mm_loadu_ps(r + 4))};
  }
  const __m256 zl = ZeroNonFinite(Bits(l));
  const __m256 zr = ZeroNonFinite(Bits(r));
  return {_mm256_cvtps_pd(_mm256_castps256_ps128(zl)), _mm256_cvtps_pd(_mm256_castps256_ps128(zr)),
          _mm256_cvtps_pd(_mm256_extractf128_ps(zl, 1)),
          _mm256_cvtps_pd(_mm256_extractf128_ps(zr, 1))};
}

KELVO_AVX2 inline Block Load4(const float* l, const float* r) {
  const __m128 zl = ZeroNonFinite(_mm_loadu_si128(reinterpret_cast<const __m128i*>(l)));
  const __m128 zr = ZeroNonFinite(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r)));
  const __m256d zero = _mm256_setzero_pd();
  return {_mm256_cvtps_pd(zl), _mm256_cvtps_pd(zr), zero, zero};
}

// L·s − R·c and L·c + R·s, each rounded once to float. R·c and R·s are
// products of two floats, exact in double, so the fused multiply-add over
// them rounds the same exact value as the plain formula's separate sum.
KELVO_AVX2 inline __m128 LeftOut(__m256d l, __m256d r, const Constants& k) {
  return _mm256_cvtpd_ps(_mm256_fmsub_pd(l, k.s, _mm256_mul_pd(r, k.c)));
}

KELVO_AVX2 inline __m128 RightOut(__m256d l, __m256d r, const Constants& k) {
  return _mm256_cvtpd_ps(_mm256_fmadd_pd(l, k.c, _mm256_mul_pd(r, k.s)));
}

KELVO_AVX2 inline void Store4(float* outL, float* outR, const Block& b, const Constants& k) {
  _mm_storeu_ps(outL, LeftOut(b.l0, b.r0, k));
  _mm_storeu_ps(outR, RightOut(b.l0, b.r0, k));
}

KELVO_AVX2 inline void Store8(float* outL, float* outR, const Block& b, const Constants& k) {
  _mm_storeu_ps(outL, LeftOut(b.l0, b.r0, k));
  _mm_storeu_ps(outL + 4, LeftOut(b.l1, b.r1, k));
  _mm_storeu_ps(outR, RightOut(b.l0, b.r0, k));
  _mm_storeu_ps(outR + 4, RightOut(b.l1, b.r1, k));
}

}  // namespace

// Every sample's inputs are read before its outputs are first written (the
// last eight, which are written twice, are read before anything is
// written), so the outputs may be the inputs, in place or crossed.
KELVO_AVX2 void RotateAVX2(const float* inL, const float* inR, float* outL, float* outR,
                           std::size_t n, RotationCoefficients coefficients) {
  const Constants k{_mm256_set1_pd(coefficients.s), _mm256_set1_pd(coefficients.c)};
  if (n < 4) {
    // One to three samples, one at a time (AVX2's masked stores are slow on
    // some CPUs). This file is built with -ffp-contract=off: the plain formula.
    const double s = coefficients.s;
    const double c = coefficients.c;
    for (std::size_t i = 0; i < n; ++i) {
      const double l = FiniteOrZero(inL[i]);
      const double r = FiniteOrZero(inR[i]);
      outL[i] = static_cast<float>(l * s - r * c);
      outR[i] = static_cast<float>(l * c + r * s);
    }
    return;
  }
  if (n < 8) {
    // Two overlapping steps of four: both are read before either is written.
    const Block first = Load4(inL, inR);
    const Block last = Load4(inL + n - 4, inR + n - 4);
    Store4(outL, outR, first, k);
    Store4(outL + n - 4, outR + n - 4, last, k);
    return;
  }
  // When n is not a multiple of eight, the last eight samples are read now,
  // before anything is written, and rotated again at the end: the outputs they
  // share with the last full step get the same values twice.
  const bool ragged = n % 8 != 0;
  Block last{};
  if (ragged) last = Load8(inL + n - 8, inR + n - 8);
  // One step ahead: the next block is loaded and widened while the current
  // one is rotated and stored.
  Block block = Load8(inL, inR);
  std::size_t i = 0;
  for (; i + 16 <= n; i += 8) {
    const Block next = Load8(inL + i + 8, inR + i + 8);
    Store8(outL + i, outR + i, block, k);
    block = next;
  }
  Store8(outL + i, outR + i, block, k);
  if (ragged) Store8(outL + n - 8, outR + n - 8, last, k);
}

}  // namespace arvexo::kelvo
