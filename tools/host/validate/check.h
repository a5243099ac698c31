// What a validator check is and what it may use. Each check runs in a child process of its
// own (runner.cpp), so it may crash, hang or leak without affecting the others; it
// reports a failure by throwing CheckFailed (Failf) and a skip by throwing CheckSkipped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "module.h"

namespace arvexo::host::validate {

struct CheckFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct CheckSkipped : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// printf-style text.
std::string Textf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void Failf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void Skipf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The class a per-class check is applied to.
struct ClassTarget {
  ClassId cid{};
  std::string name;
  std::string category;
};

// What a check gets: the bundle, its class (per-class checks), a random source derived from
// the run's seed and the check's name, and a place for notes shown with --verbose.
class CheckEnv {
 public:
  CheckEnv(std::string bundle, std::optional<ClassTarget> target, uint64_t seed);
  ~CheckEnv();

  const std::string& bundle() const { return bundle_; }
  const ClassTarget& target() const;
  // The loaded module (loaded on first use; a load failure is this check's failure).
  Module& module();
  std::mt19937_64& rng() { return rng_; }
  uint64_t seed() const { return seed_; }
  // A uniform double in [lo, hi).
  double Uniform(double lo, double hi);
  int64_t UniformInt(int64_t lo, int64_t hi);  // [lo, hi]

  void Note(const std::string& line) { notes_.push_back(line); }
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  std::string bundle_;
  std::optional<ClassTarget> target_;
  uint64_t seed_;
  std::mt19937_64 rng_;
  std::unique_ptr<Module> module_;
  std::vector<std::string> notes_;
};

enum class Scope { Bundle, Class };

struct CheckDef {
  std::string name;
  Scope scope;
  bool needsDisplay = false;
  std::function<void(CheckEnv&)> run;
};

// Each group of checks adds its definitions, in the order they run.
void AddBundleChecks(std::vector<CheckDef>& out);
void AddBusChecks(std::vector<CheckDef>& out);
void AddParameterChecks(std::vector<CheckDef>& out);
void AddLifecycleChecks(std::vector<CheckDef>& out);
void AddAudioChecks(std::vector<CheckDef>& out);
void AddStateChecks(std::vector<CheckDef>& out);
void AddHostOrderChecks(std::vector<CheckDef>& out);
void AddEditorChecks(std::vector<CheckDef>& out);
void AddRealtimeChecks(std::vector<CheckDef>& out);

}  // namespace arvexo::host::validate
