// Stereo rotation kernel: turns each (L, R) sample pair like a 2-D vector.
//
// Every path (scalar, AVX2, AVX-512) gives bit-identical results: samples are
// widened to double, the products and the sum are formed in double, and the
// result is rounded once to float. The scalar path is the plain formula (two
// products, one sum, no fused multiply-add). The vector paths use one fused
// multiply-add per output over the other, separately rounded product: each
// product of two floats is exact in double, so both forms round the same exact
// value once. The kernel never touches the floating-point control register, so
// subnormal inputs and results are kept, not flushed.
#pragma once

#include <cstddef>

namespace arvexo::kelvo {

// Sine and cosine of the rotation, each rounded to single precision.
struct RotationCoefficients {
  float s;
  float c;
};

// θ = (−a/360 − 0.5)·π in double; s = sin θ, c = cos θ rounded to float.
// `angleDegrees` is the Angle parameter's plain value already rounded to
// float; the parameter model keeps it within [0, 360].
// [any thread] no allocation
RotationCoefficients ComputeCoefficients(float angleDegrees);

// For each i < n, with L = inL[i], R = inR[i] (NaN or ±inf replaced by 0):
//   outL[i] = float(L·s − R·c),  outR[i] = float(L·c + R·s)   (in double).
// Both inputs of a sample are read before its outputs are written, so each
// output may be the same buffer as either input (in place, or crossed).
// Buffers that overlap partially, at an offset, are not supported.
// Picks the widest path the CPU supports; the choice is made once.
// [audio thread] no allocation, no lock
void Rotate(const float* inL, const float* inR, float* outL, float* outR, std::size_t n,
            RotationCoefficients k);

// The signature shared by Rotate and every individual path.
using RotateFunction = void (*)(const float* inL, const float* inR, float* outL, float* outR,
                                std::size_t n, RotationCoefficients k);

// The path Rotate uses on this CPU, as a plain function pointer: a caller that
// picks it once at set-up calls the path directly, with no per-call lookup.
// [any thread] no allocation, no lock
[[nodiscard]] RotateFunction SelectRotate();

// The individual paths, for tests and benchmarks. RotateAVX2 and RotateAVX512
// may only be called when HasAVX2() / HasAVX512() is true.
void RotateScalar(const float* inL, const float* inR, float* outL, float* outR, std::size_t n,
                  RotationCoefficients k);
void RotateAVX2(const float* inL, const float* inR, float* outL, float* outR, std::size_t n,
                RotationCoefficients k);
void RotateAVX512(const float* inL, const float* inR, float* outL, float* outR, std::size_t n,
                  RotationCoefficients k);

bool HasAVX2();    // AVX2 and FMA, both of which the AVX2 path uses
bool HasAVX512();  // AVX-512 Foundation and DQ, the subsets the AVX-512 path uses

enum class RotatePath { kScalar, kAVX2, kAVX512 };

// The path Rotate uses on this CPU.
RotatePath SelectedPath();

}  // namespace arvexo::kelvo
