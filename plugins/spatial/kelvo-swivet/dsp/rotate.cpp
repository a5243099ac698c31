// Coefficients, the portable path and the run-time choice of path.
#include "dsp/rotate.h"

#include <atomic>
#include <cmath>

#if defined(__FAST_MATH__)
#error "the rotation kernel needs IEEE semantics (isfinite, no reassociation)"
#endif

namespace arvexo::kelvo {

namespace {

constexpr double kPi = 3.141592653589793;

static_assert(std::atomic<RotateFunction>::is_always_lock_free);

// Chosen on the first call; racing first calls all pick the same function.
std::atomic<RotateFunction> selected{nullptr};

}  // namespace

RotationCoefficients ComputeCoefficients(float angleDegrees) {
  const double a = angleDegrees;
  const double theta = (-a / 360.0 - 0.5) * kPi;
  return {static_cast<float>(std::sin(theta)), static_cast<float>(std::cos(theta))};
}

// The plain formula. This file is built with -ffp-contract=off, so the
// products and the sum stay separate operations.
void RotateScalar(const float* inL, const float* inR, float* outL, float* outR, std::size_t n,
                  RotationCoefficients k) {
  const double s = k.s;
  const double c = k.c;
  for (std::size_t i = 0; i < n; ++i) {
    // Read both inputs first: the outputs may be the input buffers.
    const float l = inL[i];
    const float r = inR[i];
    const double L = std::isfinite(l) ? l : 0.0;
    const double R = std::isfinite(r) ? r : 0.0;
    outL[i] = static_cast<float>(L * s - R * c);
    outR[i] = static_cast<float>(L * c + R * s);
  }
}

bool HasAVX2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

bool HasAVX512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
}

RotateFunction SelectRotate() {
  if (HasAVX512()) return RotateAVX512;
  if (HasAVX2()) return RotateAVX2;
  return RotateScalar;
}

RotatePath SelectedPath() {
  const RotateFunction fn = SelectRotate();
  if (fn == RotateAVX512) return RotatePath::kAVX512;
  if (fn == RotateAVX2) return RotatePath::kAVX2;
  return RotatePath::kScalar;
}

void Rotate(const float* inL, const float* inR, float* outL, float* outR, std::size_t n,
            RotationCoefficients k) {
  RotateFunction fn = selected.load(std::memory_order_relaxed);
  if (fn == nullptr) {
    fn = SelectRotate();
    selected.store(fn, std::memory_order_relaxed);
  }
  fn(inL, inR, outL, outR, n, k);
}

}  // namespace arvexo::kelvo
