// Shared set-up for the processing tests: an instance of a recorder class taken through
// initialize, setupProcessing, setActive and setProcessing, and readers for what the
// recorder traced about each ProcessAudio call.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "process_data.h"

namespace arvexo::itest {

// Parameter IDs of the recorder classes.
inline constexpr uint32_t kParamA = 1;
inline constexpr uint32_t kParamB = 2;
inline constexpr uint32_t kParamEmit = 3;
inline constexpr uint32_t kParamEchoShift = 4;
inline constexpr uint32_t kParamFail = 5;
inline constexpr uint32_t kParamWide = 6;

// One "audio ..." trace line as key=value fields.
struct AudioCall {
  std::map<std::string, std::string> f;
  const std::string& operator[](const std::string& k) const {
    static const std::string none = "<missing>";
    auto it = f.find(k);
    return it == f.end() ? none : it->second;
  }
};

inline AudioCall ParseFields(const std::string& line) {
  AudioCall c;
  std::istringstream in(line);
  std::string word;
  in >> word;  // the line's kind
  while (in >> word) {
    auto eq = word.find('=');
    if (eq != std::string::npos) c.f[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return c;
}

// Fills input channel c of every bus with c * 100000 + (sample number), so the first
// sample of a view tells where it starts.
inline void Number(host::ProcessBlock& b) {
  for (size_t bus = 0; bus < b.in.samples.size(); ++bus) {
    for (size_t c = 0; c < b.in.samples[bus].size(); ++c) {
      auto& s = b.in.samples[bus][c];
      for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<float>(c * 100000 + i);
    }
  }
}

// One stereo input bus and one stereo output bus of n samples, inputs numbered.
struct StereoBlock : host::ProcessBlock {
  explicit StereoBlock(int32_t n) : ProcessBlock(n, {2}, {2}) { Number(*this); }
};

class ProcessTest : public BundleTest {
 protected:
  // Creates the class and takes it to processing at rate and maximum block size.
  void Start(const std::string& className, double rate = 48000, int32_t maxBlock = 1024) {
    inst = Create(className);
    comp = inst->component();
    ap = inst->processor();
    ec = inst->controller();
    ASSERT_EQ(comp->lpVtbl->initialize(comp, nullptr), vst3::kResultOk);
    ASSERT_EQ(SetupProcessing(rate, maxBlock), vst3::kResultOk);
    ASSERT_EQ(comp->lpVtbl->setActive(comp, 1), vst3::kResultOk);
    ASSERT_EQ(ap->lpVtbl->setProcessing(ap, 1), vst3::kResultOk);
    ClearTrace();
  }

  vst3::tresult SetupProcessing(double rate, int32_t maxBlock) {
    vst3::ProcessSetup s{vst3::kRealtime, vst3::kSample32, maxBlock, rate};
    return ap->lpVtbl->setupProcessing(ap, &s);
  }

  void SetParam(uint32_t id, double normalized) {
    ASSERT_EQ(ec->lpVtbl->setParamNormalized(ec, id, normalized), vst3::kResultOk);
  }
  double GetParam(uint32_t id) { return ec->lpVtbl->getParamNormalized(ec, id); }

  // The recorder's "audio" lines since the last ClearTrace.
  std::vector<AudioCall> AudioCalls() const {
    std::vector<AudioCall> out;
    for (const auto& l : TraceLinesWith("audio ")) out.push_back(ParseFields(l));
    return out;
  }
  std::vector<AudioCall> TransportCalls() const {
    std::vector<AudioCall> out;
    for (const auto& l : TraceLinesWith("transport ")) out.push_back(ParseFields(l));
    return out;
  }

  std::unique_ptr<host::Instance> inst;
  vst3::IComponent* comp = nullptr;
  vst3::IAudioProcessor* ap = nullptr;
  vst3::IEditController* ec = nullptr;
};

}  // namespace arvexo::itest
