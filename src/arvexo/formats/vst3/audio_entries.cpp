// IAudioProcessor: bus arrangements, sample size, latency and tail.
#include <span>

#include "arvexo/formats/vst3/entries.h"
#include "arvexo/formats/vst3/record.h"
#include "arvexo/formats/vst3/tables.h"

namespace arvexo::vst3 {
namespace {

using vst3::tresult;

// FromFace turns the processor pointer into what the Component functions take, so a query made
// here is answered by the same code as one made on the component.
tresult AudioQueryInterface(vst3::IAudioProcessor* self, const char* iid, void** obj) noexcept {
  return ComponentQueryInterface(FromFace(self), iid, obj);
}
uint32_t audio_addRef(vst3::IAudioProcessor* self) noexcept {
  return ComponentAddRef(FromFace(self));
}
// References taken through this interface are counted by the component, not separately. The
// release that brings the count to 0 ends the whole object, so self must not be used afterwards.
uint32_t audio_release(vst3::IAudioProcessor* self) noexcept {
  return ComponentRelease(FromFace(self));
}

tresult AudioSetBusArrangements(vst3::IAudioProcessor* self, vst3::SpeakerArrangement* inputs,
                                int32_t numIns, vst3::SpeakerArrangement* outputs,
                                int32_t numOuts) noexcept {
  // Dispatch is given the handle, an entry name, two fallback results and the body to run. The
  // body receives the ComponentWrapper and reaches the component through GetInstance.
  return Dispatch(handleOf(FromFace(self)), "GoAudioSetBusArrangements", vst3::kResultFalse,
                  vst3::kResultFalse, [&](ComponentWrapper& w) {
                    // Refused before the component sees them: negative counts, missing arrays.
                    if (numIns < 0 || numOuts < 0) return vst3::kResultFalse;
                    // A null array is acceptable only with a count of 0: numIns = 0 with null
                    // inputs passes, while numIns = 1 with null inputs is refused.
                    if ((numIns >= 1 && !inputs) || (numOuts >= 1 && !outputs))
                      return vst3::kResultFalse;
                    // Both spans start empty and stay so for a count of 0, so the component sees
                    // an empty list and no stray pointer. Negative counts were refused above; cast
                    // to size_t, -1 would become an enormous length.
                    std::span<const uint64_t> in, out;
                    if (numIns >= 1) in = {inputs, static_cast<size_t>(numIns)};
                    if (numOuts >= 1) out = {outputs, static_cast<size_t>(numOuts)};
                    return ResultOf(w.GetInstance()->SetBusArrangements(in, out));
                  });
}

tresult AudioGetBusArrangement(vst3::IAudioProcessor* self, vst3::BusDirection dir, int32_t index,
                               vst3::SpeakerArrangement* arr) noexcept {
  return Dispatch(handleOf(FromFace(self)), "GoAudioGetBusArrangement", vst3::kResultFalse,
                  vst3::kResultFalse, [&](ComponentWrapper& w) {
                    // The component is asked first, and its error returns before arr is checked or
                    // written. On failure the caller's value is therefore left unchanged.
                    auto res = w.GetInstance()->GetBusArrangement(dir, index);
                    if (res.err) return vst3::kResultFalse;
                    *MustNotBeNull(arr, "arr") = res.value;
                    return vst3::kResultOk;
                  });
}

tresult AudioCanProcessSampleSize(vst3::IAudioProcessor* self, int32_t size) noexcept {
  return Dispatch(handleOf(FromFace(self)), "GoAudioCanProcessSampleSize", vst3::kResultFalse,
                  vst3::kResultFalse, [&](ComponentWrapper& w) {
                    // The bool is mapped explicitly because the codes run the other way:
                    // kResultTrue is 0 and kResultFalse is 1.
                    return w.GetInstance()->CanProcessSampleSize(size) ? vst3::kResultTrue
                                                                       : vst3::kResultFalse;
                  });
}

uint32_t AudioGetLatencySamples(vst3::IAudioProcessor* self) noexcept {
  // This slot returns a number of samples and not a result code, so the fallbacks are zeros of the
  // same unsigned type. A caller cannot tell such a 0 from a real latency of 0.
  return Dispatch(handleOf(FromFace(self)), "GoAudioGetLatencySamples", uint32_t{0}, uint32_t{0},
                  [&](ComponentWrapper& w) { return w.GetInstance()->GetLatencySamples(); });
}

uint32_t AudioGetTailSamples(vst3::IAudioProcessor* self) noexcept {
  // The tail follows the same pattern as the latency, with 0 samples as both fallbacks.
  return Dispatch(handleOf(FromFace(self)), "GoAudioGetTailSamples", uint32_t{0}, uint32_t{0},
                  [&](ComponentWrapper& w) { return w.GetInstance()->GetTailSamples(); });
}

}  // namespace

namespace {

// This is another interface of the same component: queries and reference counts go through
// FromFace to the functions that the processor interface uses.
tresult ContextQueryInterface(vst3::IProcessContextRequirements* self, const char* iid,
                              void** obj) noexcept {
  return ComponentQueryInterface(FromFace(self), iid, obj);
}
uint32_t ContextAddRef(vst3::IProcessContextRequirements* self) noexcept {
  return ComponentAddRef(FromFace(self));
}
uint32_t ContextRelease(vst3::IProcessContextRequirements* self) noexcept {
  return ComponentRelease(FromFace(self));
}

// Hosts built for SDK 3.7 and later fill only the transport fields a plug-in asks for. The
// engine cannot know which of them a processor reads, so it asks for every field it maps
// into the process context.
uint32_t ContextRequirements(vst3::IProcessContextRequirements*) noexcept {
  // Each flag is a separate request bit, and the combined value is the same for every instance, so
  // self is left unnamed and no Dispatch is needed. When another transport field is mapped, its
  // flag must be added here, or a host may leave that field unfilled.
  return vst3::kNeedContinousTimeSamples | vst3::kNeedProjectTimeMusic |
         vst3::kNeedBarPositionMusic | vst3::kNeedCycleMusic | vst3::kNeedSamplesToNextClock |
         vst3::kNeedTempo | vst3::kNeedTimeSignature | vst3::kNeedTransportState;
}

}  // namespace

// The initialisers must follow the member order of the table. A slot left out would become a null
// function pointer and crash when the host calls it.
const vst3::IProcessContextRequirementsVtbl contextRequirementsVtbl = {
    .queryInterface = ContextQueryInterface,
    .addRef = ContextAddRef,
    .release = ContextRelease,
    .getProcessContextRequirements = ContextRequirements,
};

// All processor instances can share this constant table, because each call receives its own object
// in self.
const vst3::IAudioProcessorVtbl audioProcessorVtbl = {
    .queryInterface = AudioQueryInterface,
    .addRef = audio_addRef,
    .release = audio_release,
    .setBusArrangements = AudioSetBusArrangements,
    .getBusArrangement = AudioGetBusArrangement,
    .canProcessSampleSize = AudioCanProcessSampleSize,
    .getLatencySamples = AudioGetLatencySamples,
    .setupProcessing = AudioSetupProcessing,
    .setProcessing = AudioSetProcessing,
    .process = AudioProcess,
    .getTailSamples = AudioGetTailSamples,
};

}  // namespace arvexo::vst3
