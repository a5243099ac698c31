// IAudioProcessor: processing set-up, the processing switch and the process call.
#include "arvexo/formats/vst3/entries.h"
#include "arvexo/formats/vst3/process_block.h"
#include "arvexo/formats/vst3/record.h"
#include "arvexo/framework/process/setup.h"

namespace arvexo::vst3 {

vst3::tresult audio_setupProcessing(vst3::IAudioProcessor* self, vst3::ProcessSetup* setup) {
  return dispatch(handleOf(fromFace(self)), "GoAudioSetupProcessing", vst3::kResultFalse,
                  vst3::kResultFalse, [&](componentWrapper& w) {
                    MustNotBeNull(setup, "setup");
                    process::ProcessSetup s;
                    s.ProcessMode = setup->processMode;
                    s.SymbolicSampleSize = setup->symbolicSampleSize;
                    s.MaxSamplesPerBlock = setup->maxSamplesPerBlock;
                    s.SampleRate = setup->sampleRate;
                    return resultOf(w.component()->SetupProcessing(s));
                  });
}

vst3::tresult audio_setProcessing(vst3::IAudioProcessor* self, vst3::TBool state) {
  return dispatch(handleOf(fromFace(self)), "GoAudioSetProcessing", vst3::kResultFalse,
                  vst3::kResultFalse, [&](componentWrapper& w) {
                    return resultOf(w.component()->SetProcessing(state != 0));
                  });
}

vst3::tresult audio_process(vst3::IAudioProcessor* self, vst3::ProcessData* data) {
  // A fault inside processing still answers kResultOk: the host keeps its audio running.
  return dispatch(handleOf(fromFace(self)), "GoAudioProcess", vst3::kResultFalse,
                  vst3::kResultOk, [&](componentWrapper& w) {
                    return resultOf(Process(*w.component(), data));
                  });
}

}  // namespace arvexo::vst3
