/*
 * Formats printf-style messages, ends a check by throwing them, and gives a check its module and
 * its random numbers. Failf and Skipf unwind out of the check, so nothing after them runs. The
 * module is loaded by the first module() call and kept for later ones. The generator is seeded
 * once, so a seed repeats the same numbers only while the draws come in the same order.
 */
#include "check.h"

#include <cstdarg>
#include <cstdio>

namespace arvexo::host::validate {

namespace {

std::string vtextf(const char* fmt, va_list ap) {
  // Measuring uses up a va_list, so that pass gets a copy and ap stays fresh for the writing pass.
  // For "%d" with 42, n is 2 and the second call gets room for 3 bytes, the terminator included.
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string s(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(s.data(), s.size() + 1, fmt, ap);
  return s;
}

}  // namespace

std::string Textf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vtextf(fmt, ap);
  va_end(ap);
  return s;
}

void Failf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vtextf(fmt, ap);
  va_end(ap);
  throw CheckFailed(s);
}

void Skipf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vtextf(fmt, ap);
  va_end(ap);
  throw CheckSkipped(s);
}

CheckEnv::CheckEnv(std::string bundle, std::optional<ClassTarget> target, uint64_t seed)
    : bundle_(std::move(bundle)), target_(std::move(target)), seed_(seed), rng_(seed) {}

CheckEnv::~CheckEnv() = default;

const ClassTarget& CheckEnv::target() const {
  if (!target_) throw std::logic_error("a bundle check asked for its class");
  return *target_;
}

Module& CheckEnv::module() {
  if (!module_) {
    try {
      module_ = Module::Load(bundle_);
    } catch (const std::exception& e) {
      Failf("cannot load the bundle: %s", e.what());
    }
  }
  return *module_;
}

double CheckEnv::Uniform(double lo, double hi) {
  return std::uniform_real_distribution<double>(lo, hi)(rng_);
}

int64_t CheckEnv::UniformInt(int64_t lo, int64_t hi) {
  return std::uniform_int_distribution<int64_t>(lo, hi)(rng_);
}

}  // namespace arvexo::host::validate
