// Shared pieces of the CLAP tests: the built libraries, loaded once per binary through our
// own CLAP host side, and a running Kelvo-Swivet instance.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host.h"
#include "library.h"
#include "plugin.h"

namespace arvexo::claptest {

using namespace arvexo::claphost;

inline constexpr char kKelvoID[] = "example.quillfen.kelvo-swivet";
inline constexpr clap_id kAngle = 0;

inline Library& Kelvo() {
  static Library* lib =
      Library::Load(ARVEXO_KELVO_CLAP_PATH).release();  // kept for the binary's life
  return *lib;
}

inline Library& TestBundle() {
  static Library* lib = Library::Load(ARVEXO_TEST_CLAP_PATH).release();
  return *lib;
}

inline void FillNoise(AudioPorts& ports, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1, 1);
  for (auto& port : ports.samples)
    for (auto& ch : port)
      for (auto& v : ch) v = d(rng);
}

// An initialised instance with its host; Start activates and starts processing.
struct Running {
  explicit Running(Library& lib, const std::string& id, HostOffers offers = {})
      : host(offers), plugin(lib, host, id) {
    ok = plugin.Init();
  }
  bool Start(double rate = 48000, uint32_t minFrames = 1, uint32_t maxFrames = 4096) {
    return plugin.Activate(rate, minFrames, maxFrames) && plugin.StartProcessing();
  }
  Host host;
  Plugin plugin;
  bool ok = false;
};

}  // namespace arvexo::claptest
