// Two gains written against the LV2 headers alone, for the validator's boundary check:
// "gain" applies its control port from the first sample of each run, "late-gain" only
// from the run after it was set (it reads the port once the run is done).
#include <lv2/core/lv2.h>

#include <cstdint>
#include <new>

namespace {

struct Gain {
  const float* in = nullptr;
  float* out = nullptr;
  const float* gain = nullptr;
  float applied = 1.0f;
  bool late = false;
};

LV2_Handle instantiate(bool late) {
  auto* g = new (std::nothrow) Gain;
  if (g) g->late = late;
  return g;
}

void connect(LV2_Handle h, uint32_t port, void* data) {
  auto* g = static_cast<Gain*>(h);
  if (port == 0) g->in = static_cast<const float*>(data);
  if (port == 1) g->out = static_cast<float*>(data);
  if (port == 2) g->gain = static_cast<const float*>(data);
}

void run(LV2_Handle h, uint32_t n) {
  auto* g = static_cast<Gain*>(h);
  if (!g->late) g->applied = *g->gain;
  for (uint32_t i = 0; i < n; ++i) g->out[i] = g->in[i] * g->applied;
  if (g->late) g->applied = *g->gain;
}

void cleanup(LV2_Handle h) { delete static_cast<Gain*>(h); }

const LV2_Descriptor kGain = {"urn:arvexo:test:gain",
                              [](const LV2_Descriptor*, double, const char*,
                                 const LV2_Feature* const*) { return instantiate(false); },
                              connect,
                              nullptr,
                              run,
                              nullptr,
                              cleanup,
                              [](const char*) -> const void* { return nullptr; }};
const LV2_Descriptor kLateGain = {"urn:arvexo:test:late-gain",
                                  [](const LV2_Descriptor*, double, const char*,
                                     const LV2_Feature* const*) { return instantiate(true); },
                                  connect,
                                  nullptr,
                                  run,
                                  nullptr,
                                  cleanup,
                                  [](const char*) -> const void* { return nullptr; }};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index == 0 ? &kGain : index == 1 ? &kLateGain : nullptr;
}
