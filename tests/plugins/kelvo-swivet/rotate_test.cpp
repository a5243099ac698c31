// The rotation kernel: coefficients, worked values, and bit-exact agreement of
// every path with a plain reference over all whole-degree angles.
//
// One more test, left out of the default run because it takes minutes, sweeps
// every 32-bit pattern through both channels at three angles:
//   kelvo_dsp_test --gtest_also_run_disabled_tests --gtest_filter='*Exhaustive*'
#include "dsp/rotate.h"

#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace arvexo::kelvo {
namespace {

using RotateFn = void (*)(const float*, const float*, float*, float*, std::size_t,
                          RotationCoefficients);

struct Path {
  const char* name;
  RotateFn fn;
  bool (*available)();
  // Whether even a signalling NaN input raises no invalid-operation exception
  // (the vector paths never let a non-finite value reach an FP instruction
  // that would signal; the scalar path's finiteness test may).
  bool (*quietOnSignallingNaN)();
};

void PrintTo(const Path& path, std::ostream* os) { *os << path.name; }

bool Always() { return true; }
bool Never() { return false; }
bool DispatchesToVector() { return SelectedPath() != RotatePath::kScalar; }

const Path kPaths[] = {
    {"Scalar", RotateScalar, Always, Never},
    {"AVX2", RotateAVX2, HasAVX2, Always},
    {"AVX512", RotateAVX512, HasAVX512, Always},
    {"Dispatched", Rotate, Always, DispatchesToVector},
};

float Bits(uint32_t u) { return std::bit_cast<float>(u); }
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// The formula written out on its own: copy the inputs, zero anything that is
// not a number or infinite, then two products and one sum in double.
void Reference(const float* inL, const float* inR, float* outL, float* outR, std::size_t n,
               RotationCoefficients k) {
  const std::vector<float> left(inL, inL + n), right(inR, inR + n);
  for (std::size_t i = 0; i < n; ++i) {
    double l = left[i];
    double r = right[i];
    if (std::isnan(l) || std::isinf(l)) l = 0;
    if (std::isnan(r) || std::isinf(r)) r = 0;
    const double ls = l * static_cast<double>(k.s);
    const double rc = r * static_cast<double>(k.c);
    const double lc = l * static_cast<double>(k.c);
    const double rs = r * static_cast<double>(k.s);
    outL[i] = static_cast<float>(ls - rc);
    outR[i] = static_cast<float>(lc + rs);
  }
}

// A mix of ordinary samples and every kind of awkward value.
float RandomSample(std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 11);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_int_distribution<uint32_t> bits;
  const uint32_t sign = bits(rng) & 0x80000000u;
  switch (kind(rng)) {
    case 0:
      return Bits(sign | 0x7FC00000u | (bits(rng) & 0x003FFFFFu));  // quiet NaN
    case 1:
      return Bits(sign | 0x7F800000u | (1u + bits(rng) % 0x003FFFFFu));  // signalling NaN
    case 2:
      return Bits(sign | 0x7F800000u);  // ±inf
    case 3:
      return Bits(sign | (1u + bits(rng) % 0x007FFFFFu));  // subnormal
    case 4:
      return Bits(sign | (0x00800000u + bits(rng) % 0x01000000u));  // tiny normal
    case 5:
      return Bits(sign);  // ±0
    case 6:
      return Bits(sign | (0x7E000000u + bits(rng) % 0x017FFFFFu));  // huge, up to FLT_MAX
    case 7:
      return Bits(bits(rng));  // any bit pattern
    default:
      return unit(rng);
  }
}

enum class Aliasing { kOutOfPlace, kInPlace, kCrossed };

const char* Name(Aliasing a) {
  switch (a) {
    case Aliasing::kOutOfPlace:
      return "out of place";
    case Aliasing::kInPlace:
      return "in place";
    case Aliasing::kCrossed:
      return "crossed";
  }
  return "?";
}

// One channel buffer placed at a chosen offset (in floats) from the start of
// its allocation, with guard samples before and after it.
class Guarded {
 public:
  static constexpr std::size_t kGuard = 17;
  static constexpr uint32_t kSentinel = 0x7FC0DEADu;  // a NaN the kernel never writes

  Guarded(std::size_t offset, const std::vector<float>& content)
      : offset_(offset), n_(content.size()), store_(offset + content.size() + 2 * kGuard) {
    for (float& f : store_) f = Bits(kSentinel);
    std::copy(content.begin(), content.end(), data());
  }

  float* data() { return store_.data() + kGuard + offset_; }

  bool GuardsIntact() const {
    for (std::size_t i = 0; i < store_.size(); ++i) {
      const bool inside = i >= kGuard + offset_ && i < kGuard + offset_ + n_;
      if (!inside && Bits(store_[i]) != kSentinel) return false;
    }
    return true;
  }

  std::vector<float> Contents() { return std::vector<float>(data(), data() + n_); }

 private:
  std::size_t offset_, n_;
  std::vector<float> store_;
};

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

std::string Describe(const std::vector<float>& got, const std::vector<float>& want) {
  for (std::size_t i = 0; i < got.size() && i < want.size(); ++i) {
    if (Bits(got[i]) != Bits(want[i])) {
      char text[128];
      std::snprintf(text, sizeof text, "first difference at %zu: got %08X, want %08X", i,
                    Bits(got[i]), Bits(want[i]));
      return text;
    }
  }
  return "sizes differ";
}

class RotatePathTest : public testing::TestWithParam<Path> {
 protected:
  void SetUp() override {
    if (!GetParam().available()) GTEST_SKIP() << GetParam().name << " not supported by this CPU";
  }
};

// Runs `fn` on the given channels out of place, in place and with the outputs
// swapped onto the inputs, each buffer at a random offset between guards, and
// compares every result bit for bit with the reference. Returns the number of
// failures it reported.
int CheckAgainstReference(RotateFn fn, const std::vector<float>& left,
                          const std::vector<float>& right, RotationCoefficients k,
                          std::mt19937& rng, const std::string& context) {
  const std::size_t n = left.size();
  std::uniform_int_distribution<std::size_t> offsetDist(0, 15);
  std::vector<float> wantL(n), wantR(n);
  Reference(left.data(), right.data(), wantL.data(), wantR.data(), n, k);
  int failures = 0;
  for (Aliasing mode : {Aliasing::kOutOfPlace, Aliasing::kInPlace, Aliasing::kCrossed}) {
    const unsigned csrBefore = _mm_getcsr();
    Guarded inL(offsetDist(rng), left), inR(offsetDist(rng), right);
    Guarded outL(offsetDist(rng), std::vector<float>(n, Bits(0x7FC0BEEFu)));
    Guarded outR(offsetDist(rng), std::vector<float>(n, Bits(0x7FC0BEEFu)));
    std::vector<float> gotL, gotR;
    switch (mode) {
      case Aliasing::kOutOfPlace:
        fn(inL.data(), inR.data(), outL.data(), outR.data(), n, k);
        gotL = outL.Contents();
        gotR = outR.Contents();
        EXPECT_TRUE(SameBits(inL.Contents(), left) && SameBits(inR.Contents(), right))
            << context << ": inputs modified";
        break;
      case Aliasing::kInPlace:
        fn(inL.data(), inR.data(), inL.data(), inR.data(), n, k);
        gotL = inL.Contents();
        gotR = inR.Contents();
        break;
      case Aliasing::kCrossed:
        fn(inL.data(), inR.data(), inR.data(), inL.data(), n, k);
        gotL = inR.Contents();
        gotR = inL.Contents();
        break;
    }
    // The control register (rounding, flush-to-zero, denormals-are-zero)
    // is left as it was: changing it would change this and later results.
    EXPECT_EQ(_mm_getcsr() & ~0x3Fu, csrBefore & ~0x3Fu) << context << ": MXCSR changed";
    const bool guards =
        inL.GuardsIntact() && inR.GuardsIntact() && outL.GuardsIntact() && outR.GuardsIntact();
    if (!(SameBits(gotL, wantL) && SameBits(gotR, wantR) && guards)) {
      ++failures;
      ADD_FAILURE() << context << ", " << Name(mode) << ": left " << Describe(gotL, wantL)
                    << "; right " << Describe(gotR, wantR) << "; guards "
                    << (guards ? "intact" : "overwritten");
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (std::isnan(gotL[i]) || std::isnan(gotR[i])) {
        ++failures;
        ADD_FAILURE() << context << ", " << Name(mode) << ": NaN output at index " << i;
        break;
      }
    }
  }
  return failures;
}

// Every whole-degree angle, every length from 0 to 67 (covers empty blocks,
// pure tails and several full vectors plus tails), buffers at random offsets,
// out of place, in place and with the outputs swapped onto the inputs.
TEST_P(RotatePathTest, MatchesReferenceBitForBit) {
  const RotateFn fn = GetParam().fn;
  std::mt19937 rng(20240531u);
  int failures = 0;
  for (int angle = 0; angle <= 360 && failures < 5; ++angle) {
    const RotationCoefficients k = ComputeCoefficients(static_cast<float>(angle));
    for (std::size_t n = 0; n <= 67 && failures < 5; ++n) {
      std::vector<float> left(n), right(n);
      for (std::size_t i = 0; i < n; ++i) {
        left[i] = RandomSample(rng);
        right[i] = RandomSample(rng);
      }
      failures += CheckAgainstReference(
          fn, left, right, k, rng, "angle " + std::to_string(angle) + ", n " + std::to_string(n));
    }
  }
}

// Mostly finite input with a NaN or an infinity here and there, so that blocks
// of only finite samples and blocks holding a non-finite one follow each
// other in every order, at lengths up to several vector steps and tails.
TEST_P(RotatePathTest, MatchesReferenceWithRareNonFiniteSamples) {
  const RotateFn fn = GetParam().fn;
  std::mt19937 rng(77u);
  std::bernoulli_distribution rare(1.0 / 48);
  const auto finiteSample = [&rng] {
    for (;;) {
      const float x = RandomSample(rng);
      if (std::isfinite(x)) return x;
    }
  };
  const auto nonFiniteSample = [&rng] {
    for (;;) {
      const float x = RandomSample(rng);
      if (!std::isfinite(x)) return x;
    }
  };
  int failures = 0;
  for (int angle = 0; angle <= 360 && failures < 5; angle += 15) {
    const RotationCoefficients k = ComputeCoefficients(static_cast<float>(angle) + 0.3f);
    for (std::size_t n :
         {std::size_t{0}, std::size_t{5}, std::size_t{12}, std::size_t{31}, std::size_t{64},
          std::size_t{100}, std::size_t{157}, std::size_t{256}, std::size_t{1031}}) {
      std::vector<float> left(n), right(n);
      for (std::size_t i = 0; i < n; ++i) {
        left[i] = rare(rng) ? nonFiniteSample() : finiteSample();
        right[i] = rare(rng) ? nonFiniteSample() : finiteSample();
      }
      failures += CheckAgainstReference(
          fn, left, right, k, rng, "angle " + std::to_string(angle) + ", n " + std::to_string(n));
      if (failures >= 5) break;
    }
  }
}

// A host may run with floating-point exceptions unmasked. NaN and infinite
// input must not raise the invalid-operation flag: a trapping host would
// crash on it.
TEST_P(RotatePathTest, NonFiniteInputRaisesNoInvalidOperation) {
  std::vector<float> specials = {
      std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
      std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  if (GetParam().quietOnSignallingNaN()) {
    specials.push_back(std::numeric_limits<float>::signaling_NaN());
  }
  constexpr unsigned kInvalidFlag = 0x01;
  const RotationCoefficients k = ComputeCoefficients(90.0f);
  for (std::size_t n : {std::size_t{3}, std::size_t{7}, std::size_t{13}, std::size_t{40}}) {
    for (float special : specials) {
      std::vector<float> left(n, special), right(n, 0.5f), outL(n), outR(n);
      right[n / 2] = special;
      const unsigned csr = _mm_getcsr();
      _mm_setcsr(csr & ~0x3Fu);
      GetParam().fn(left.data(), right.data(), outL.data(), outR.data(), n, k);
      const unsigned flags = _mm_getcsr() & 0x3Fu;
      _mm_setcsr(csr);
      EXPECT_EQ(flags & kInvalidFlag, 0u)
          << "input " << std::hex << Bits(special) << ", n " << std::dec << n;
    }
  }
}

// A non-finite sample on either channel contributes exactly what 0 would.
TEST_P(RotatePathTest, NonFiniteInputActsAsZero) {
  const float specials[] = {
      std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
      std::numeric_limits<float>::signaling_NaN(), std::numeric_limits<float>::infinity(),
      -std::numeric_limits<float>::infinity()};
  const RotationCoefficients k = ComputeCoefficients(33.0f);
  constexpr std::size_t kN = 37;  // full vectors and a tail on every path
  for (float special : specials) {
    for (std::size_t at : {std::size_t{0}, std::size_t{9}, std::size_t{17}, kN - 1}) {
      std::vector<float> left(kN), right(kN);
      for (std::size_t i = 0; i < kN; ++i) {
        left[i] = 0.25f + 0.01f * static_cast<float>(i);
        right[i] = -0.5f + 0.02f * static_cast<float>(i);
      }
      std::vector<float> zeroedL = left, zeroedR = right;
      left[at] = special;
      zeroedL[at] = 0.0f;
      right[kN - 1 - at] = special;
      zeroedR[kN - 1 - at] = 0.0f;

      std::vector<float> gotL(kN), gotR(kN), wantL(kN), wantR(kN);
      GetParam().fn(left.data(), right.data(), gotL.data(), gotR.data(), kN, k);
      RotateScalar(zeroedL.data(), zeroedR.data(), wantL.data(), wantR.data(), kN, k);
      EXPECT_TRUE(SameBits(gotL, wantL))
          << Bits(special) << " at " << at << ": " << Describe(gotL, wantL);
      EXPECT_TRUE(SameBits(gotR, wantR))
          << Bits(special) << " at " << at << ": " << Describe(gotR, wantR);
    }
  }
}

// Subnormal inputs and results survive: nothing flushes them to zero.
TEST_P(RotatePathTest, KeepsSubnormals) {
  const float minSub = std::numeric_limits<float>::denorm_min();
  const float minNormal = std::numeric_limits<float>::min();
  constexpr std::size_t kN = 19;
  std::vector<float> left(kN, 0.0f), right(kN, 0.0f);
  left[0] = minSub;        // at 0°: -minSub, exactly
  left[17] = -3 * minSub;  // in the tail of every vector path
  right[18] = 0x1p-130f;   // a subnormal on the right: at 0° it gives -R
  left[5] = minNormal;
  std::vector<float> outL(kN), outR(kN);
  GetParam().fn(left.data(), right.data(), outL.data(), outR.data(), kN, ComputeCoefficients(0.0f));
  EXPECT_EQ(Bits(outL[0]), Bits(-minSub));
  EXPECT_EQ(Bits(outL[17]), Bits(3 * minSub));
  EXPECT_EQ(Bits(outR[18]), Bits(-0x1p-130f));
  EXPECT_EQ(Bits(outL[5]), Bits(-minNormal));

  // At 90° the smallest normal number turns into a subnormal result.
  GetParam().fn(left.data(), right.data(), outL.data(), outR.data(), kN,
                ComputeCoefficients(90.0f));
  const float expected = static_cast<float>(-0.70710677 * static_cast<double>(minNormal));
  ASSERT_NE(std::fpclassify(expected), FP_NORMAL);
  ASSERT_NE(expected, 0.0f);
  EXPECT_EQ(Bits(outL[5]), Bits(expected));
  EXPECT_EQ(Bits(outR[5]), Bits(expected));
}

INSTANTIATE_TEST_SUITE_P(Paths, RotatePathTest, testing::ValuesIn(kPaths),
                         [](const testing::TestParamInfo<Path>& info) {
                           return std::string(info.param.name);
                         });

TEST(RotationCoefficients, QuarterTurns) {
  struct Case {
    float angle;
    uint32_t s, c;  // expected bit patterns
  };
  const Case cases[] = {
      {0.0f, 0xBF800000u, 0x248D3132u},    // -1, 6.123234e-17
      {90.0f, 0xBF3504F3u, 0xBF3504F3u},   // -0.70710677, -0.70710677
      {180.0f, 0xA50D3132u, 0xBF800000u},  // -1.2246469e-16, -1
      {270.0f, 0x3F3504F3u, 0xBF3504F3u},  // 0.70710677, -0.70710677
      {360.0f, 0x3F800000u, 0xA553C9CAu},  // 1, -1.8369701e-16
  };
  for (const Case& t : cases) {
    const RotationCoefficients k = ComputeCoefficients(t.angle);
    EXPECT_EQ(Bits(k.s), t.s) << t.angle;
    EXPECT_EQ(Bits(k.c), t.c) << t.angle;
  }
}

// The quarter turns applied to unit vectors. Components that should be zero
// carry the cross term (|c| or |s| below 2e-16); all others are exact.
TEST(Rotate, WorkedValues) {
  constexpr float h = 0.70710677f;
  struct Case {
    float angle, l, r, wantL, wantR;
  };
  const Case cases[] = {
      {0, 1, 0, -1, 0},   {0, 0, 1, 0, -1},   // (-L, -R)
      {90, 1, 0, -h, -h}, {90, 0, 1, h, -h},  // (-hL + hR, -hL - hR)
      {180, 1, 0, 0, -1}, {180, 0, 1, 1, 0},  // (R, -L)
      {270, 1, 0, h, -h}, {270, 0, 1, h, h},  // (hL + hR, -hL + hR)
      {360, 1, 0, 1, 0},  {360, 0, 1, 0, 1},  // (L, R)
  };
  for (const Case& t : cases) {
    float outL = 0, outR = 0;
    Rotate(&t.l, &t.r, &outL, &outR, 1, ComputeCoefficients(t.angle));
    for (auto [got, want] : {std::pair{outL, t.wantL}, std::pair{outR, t.wantR}}) {
      if (want == 0) {
        EXPECT_LT(std::fabs(got), 2e-16f) << t.angle << "° (" << t.l << ", " << t.r << ")";
      } else {
        EXPECT_EQ(got, want) << t.angle << "° (" << t.l << ", " << t.r << ")";
      }
    }
  }
  // The cross term is really there: (1, 0) at 0° gives exactly c on the right.
  float outL = 0, outR = 0;
  const float one = 1, zero = 0;
  Rotate(&one, &zero, &outL, &outR, 1, ComputeCoefficients(0));
  EXPECT_EQ(outR, ComputeCoefficients(0).c);
  EXPECT_NE(outR, 0.0f);
}

// For samples of comparable size (within a factor of 1e6) the cross term is
// far below half a unit in the last place, so the quarter turns are exact
// after rounding to float.
TEST(Rotate, QuarterTurnsExactForComparableSamples) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
  std::uniform_int_distribution<int> exponent(-10, 9);  // 2^-10 .. 2^10
  std::bernoulli_distribution negative(0.5);
  constexpr std::size_t kN = 1000;
  std::vector<float> left(kN), right(kN);
  for (std::size_t i = 0; i < kN; ++i) {
    left[i] = std::ldexp(mantissa(rng), exponent(rng)) * (negative(rng) ? -1.0f : 1.0f);
    right[i] = std::ldexp(mantissa(rng), exponent(rng)) * (negative(rng) ? -1.0f : 1.0f);
  }
  std::vector<float> negL(kN), negR(kN);
  for (std::size_t i = 0; i < kN; ++i) {
    negL[i] = -left[i];
    negR[i] = -right[i];
  }
  struct Case {
    float angle;
    const std::vector<float>& wantL;
    const std::vector<float>& wantR;
  };
  const Case cases[] = {{0, negL, negR}, {180, right, negL}, {360, left, right}};
  for (const Case& t : cases) {
    std::vector<float> outL(kN), outR(kN);
    Rotate(left.data(), right.data(), outL.data(), outR.data(), kN, ComputeCoefficients(t.angle));
    EXPECT_TRUE(SameBits(outL, t.wantL)) << t.angle << "°: " << Describe(outL, t.wantL);
    EXPECT_TRUE(SameBits(outR, t.wantR)) << t.angle << "°: " << Describe(outR, t.wantR);
  }
}

TEST(Rotate, SelectsWidestSupportedPath) {
  const RotatePath want = HasAVX512() ? RotatePath::kAVX512
                          : HasAVX2() ? RotatePath::kAVX2
                                      : RotatePath::kScalar;
  EXPECT_EQ(SelectedPath(), want);
  const RotateFunction wantFn = HasAVX512() ? RotateAVX512 : HasAVX2() ? RotateAVX2 : RotateScalar;
  EXPECT_EQ(SelectRotate(), wantFn);
  EXPECT_EQ(SelectRotate(), SelectRotate());
}

// A cheap, well-mixed 32-bit hash (for the exhaustive sweep's other channel).
uint32_t Mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

// Every 32-bit pattern on the left with some right sample, and every one on
// the right with some left sample, at three angles, on every path this CPU
// has. The other channel alternates between an arbitrary pattern and a value
// within a few binades of the swept one, where the rounding of the sum
// matters most. 2^32 · 2 · 3 samples per path: minutes, so left out of the
// default run (see the command at the top of this file).
TEST(RotateExhaustive, DISABLED_EveryBitPatternOnEitherChannel) {
  struct Candidate {
    const char* name;
    RotateFn fn;
  };
  std::vector<Candidate> paths = {{"Scalar", RotateScalar}};
  if (HasAVX2()) paths.push_back({"AVX2", RotateAVX2});
  if (HasAVX512()) paths.push_back({"AVX512", RotateAVX512});

  constexpr std::size_t kChunk = std::size_t{1} << 16;
  std::vector<float> swept(kChunk), other(kChunk), wantA(kChunk), wantB(kChunk), gotA(kChunk),
      gotB(kChunk);
  int failures = 0;
  for (float angle : {0.0f, 90.0f, 213.7f}) {
    const RotationCoefficients k = ComputeCoefficients(angle);
    for (bool sweepLeft : {true, false}) {
      for (uint64_t base = 0; base < (uint64_t{1} << 32) && failures < 5; base += kChunk) {
        for (std::size_t j = 0; j < kChunk; ++j) {
          const auto u = static_cast<uint32_t>(base + j);
          const uint32_t h = Mix(u ^ Bits(angle) ^ (sweepLeft ? 0u : 0x9E3779B9u));
          swept[j] = Bits(u);
          // Odd j: any pattern. Even j: the swept exponent with its low two
          // bits flipped at random (within three binades), any sign and
          // significand.
          other[j] = Bits((j & 1) != 0 ? h : (u & 0x7F800000u) ^ (h & 0x81FFFFFFu));
        }
        const float* l = sweepLeft ? swept.data() : other.data();
        const float* r = sweepLeft ? other.data() : swept.data();
        Reference(l, r, wantA.data(), wantB.data(), kChunk, k);
        for (const Candidate& path : paths) {
          path.fn(l, r, gotA.data(), gotB.data(), kChunk, k);
          if (!SameBits(gotA, wantA) || !SameBits(gotB, wantB)) {
            ++failures;
            ADD_FAILURE() << path.name << " at " << angle << "°, sweeping "
                          << (sweepLeft ? "left" : "right") << " from " << std::hex << base
                          << std::dec << ": left " << Describe(gotA, wantA) << "; right "
                          << Describe(gotB, wantB);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace arvexo::kelvo
