// IAudioProcessor: processing set-up, the processing switch and the process call.
#include "arvexo/formats/vst3/entries.h"
#include "arvexo/formats/vst3/process_block.h"
#include "arvexo/formats/vst3/record.h"
#include "arvexo/framework/process/setup.h"

namespace arvexo::vst3 {

// Runs on the component's handle, not on the record itself: the wrapper passed to the lambda leads
// to the engine instance.
vst3::tresult AudioSetupProcessing(vst3::IAudioProcessor* self,
                                   vst3::ProcessSetup* setup) noexcept {
  return Dispatch(handleOf(FromFace(self)), "GoAudioSetupProcessing", vst3::kResultFalse,
                  vst3::kResultFalse, [&](ComponentWrapper& w) {
                    // Checked before the first field of setup is read.
                    MustNotBeNull(setup, "setup");
                    // The host's values are copied field by field into the framework's own type,
                    // so the host's record is not needed afterwards.
                    process::ProcessSetup s;
                    s.ProcessMode = setup->processMode;
                    s.SymbolicSampleSize = setup->symbolicSampleSize;
                    s.MaxSamplesPerBlock = setup->maxSamplesPerBlock;
                    s.SampleRate = setup->sampleRate;
                    return ResultOf(w.GetInstance()->SetupProcessing(s));
                  });
}

// TBool is an integer type, so any non-zero state counts as on.
vst3::tresult AudioSetProcessing(vst3::IAudioProcessor* self, vst3::TBool state) noexcept {
  return Dispatch(
      handleOf(FromFace(self)), "GoAudioSetProcessing", vst3::kResultFalse, vst3::kResultFalse,
      [&](ComponentWrapper& w) { return ResultOf(w.GetInstance()->SetProcessing(state != 0)); });
}

// An error returned by Process, such as the one for null data, is translated by ResultOf; only a
// fault takes the kResultOk fallback.
vst3::tresult AudioProcess(vst3::IAudioProcessor* self, vst3::ProcessData* data) noexcept {
  // A fault inside processing still answers kResultOk: the host keeps its audio running.
  return Dispatch(handleOf(FromFace(self)), "GoAudioProcess", vst3::kResultFalse, vst3::kResultOk,
                  [&](ComponentWrapper& w) { return ResultOf(Process(*w.GetInstance(), data)); });
}

}  // namespace arvexo::vst3
