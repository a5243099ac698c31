// IAudioProcessor: bus arrangements, sample size, latency and tail.
#include <span>

#include "arvexo/formats/vst3/entries.h"
#include "arvexo/formats/vst3/record.h"
#include "arvexo/formats/vst3/tables.h"

namespace arvexo::vst3 {
namespace {

using vst3::tresult;

tresult audio_queryInterface(vst3::IAudioProcessor* self, const char* iid, void** obj) {
  return componentQueryInterface(fromFace(self), iid, obj);
}
uint32_t audio_addRef(vst3::IAudioProcessor* self) { return componentAddRef(fromFace(self)); }
uint32_t audio_release(vst3::IAudioProcessor* self) { return componentRelease(fromFace(self)); }

tresult audio_setBusArrangements(vst3::IAudioProcessor* self, vst3::SpeakerArrangement* inputs,
                                 int32_t numIns, vst3::SpeakerArrangement* outputs,
                                 int32_t numOuts) {
  return dispatch(handleOf(fromFace(self)), "GoAudioSetBusArrangements", vst3::kResultFalse,
                  vst3::kResultFalse, [&](componentWrapper& w) {
                    // Refused before the component sees them: negative counts, missing arrays.
                    if (numIns < 0 || numOuts < 0) return vst3::kResultFalse;
                    if ((numIns >= 1 && !inputs) || (numOuts >= 1 && !outputs)) return vst3::kResultFalse;
                    std::span<const uint64_t> in, out;
                    if (numIns >= 1) in = {inputs, static_cast<size_t>(numIns)};
                    if (numOuts >= 1) out = {outputs, static_cast<size_t>(numOuts)};
                    return resultOf(w.component()->SetBusArrangements(in, out));
                  });
}

tresult audio_getBusArrangement(vst3::IAudioProcessor* self, vst3::BusDirection dir, int32_t index,
                                vst3::SpeakerArrangement* arr) {
  return dispatch(handleOf(fromFace(self)), "GoAudioGetBusArrangement", vst3::kResultFalse,
                  vst3::kResultFalse, [&](componentWrapper& w) {
                    auto res = w.component()->GetBusArrangement(dir, index);
                    if (res.err) return vst3::kResultFalse;
                    *MustNotBeNull(arr, "arr") = res.value;
                    return vst3::kResultOk;
                  });
}

tresult audio_canProcessSampleSize(vst3::IAudioProcessor* self, int32_t size) {
  return dispatch(handleOf(fromFace(self)), "GoAudioCanProcessSampleSize", vst3::kResultFalse,
                  vst3::kResultFalse, [&](componentWrapper& w) {
                    return w.component()->CanProcessSampleSize(size) ? vst3::kResultFalse
                                                                     : vst3::kResultTrue;
                  });
}

uint32_t audio_getLatencySamples(vst3::IAudioProcessor* self) {
  return dispatch(handleOf(fromFace(self)), "GoAudioGetLatencySamples", uint32_t{0}, uint32_t{0},
                  [&](componentWrapper& w) { return w.component()->GetLatencySamples(); });
}

uint32_t audio_getTailSamples(vst3::IAudioProcessor* self) {
  return dispatch(handleOf(fromFace(self)), "GoAudioGetTailSamples", uint32_t{0}, uint32_t{0},
                  [&](componentWrapper& w) { return w.component()->GetTailSamples(); });
}

}  // namespace

const vst3::IAudioProcessorVtbl audioProcessorVtbl = {
    audio_queryInterface,       audio_addRef,            audio_release,
    audio_setBusArrangements,   audio_getBusArrangement, audio_canProcessSampleSize,
    audio_getLatencySamples,    audio_setupProcessing,   audio_setProcessing,
    audio_process,              audio_getTailSamples,
};

}  // namespace arvexo::vst3
