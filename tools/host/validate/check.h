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

// The class a per-class check is applied to: a VST 3 class, a CLAP plug-in or an LV2
// plug-in. `key` finds it again in the check's own process: the class ID in hex, the CLAP
// plug-in ID, the LV2 plug-in URI.
struct ClassTarget {
  std::string key;
  ClassId cid{};  // VST 3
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

// A class the suite found, and why per-class checks skip it (empty: they do not).
struct FoundClass {
  ClassTarget target;
  std::string notChecked;
};

// The checks of one plug-in format and how to find a bundle's classes. `discover` runs in
// a child process of its own and throws std::runtime_error when the bundle cannot be read.
struct Suite {
  std::vector<CheckDef> checks;
  std::function<std::vector<FoundClass>(const std::string& bundle)> discover;
};

[[nodiscard]] Suite Vst3Suite();
[[nodiscard]] Suite ClapSuite();  // clap_checks.cpp
[[nodiscard]] Suite Lv2Suite();   // lv2_checks.cpp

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
