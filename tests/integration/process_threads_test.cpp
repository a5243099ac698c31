// One thread processes blocks with automation and notes while another sets parameters and
// switches buses on and off: the process path shares only atomic values with the other
// thread (run under ThreadSanitizer in CI).
#include <atomic>
#include <thread>

#include "process_fixture.h"

namespace arvexo::itest {
namespace {

class ProcessThreadsTest : public ProcessTest {};

TEST_F(ProcessThreadsTest, ProcessingWhileTheUIThreadSetsParametersAndBuses) {
  unsetenv("ARVEXO_TEST_TRACE");  // keep file writes out of the race being tested
  Start("Arvexo Test Pass", 48000, 256);
  std::atomic<bool> stop{false};
  std::atomic<int64_t> uiCalls{0};
  std::thread ui([&] {
    for (int i = 0; !stop.load(); ++i) {
      ec->lpVtbl->setParamNormalized(ec, static_cast<uint32_t>(i % 8), (i % 11) / 10.0);
      (void)ec->lpVtbl->getParamNormalized(ec, static_cast<uint32_t>(i % 8));
      comp->lpVtbl->activateBus(comp, vst3::kAudio, vst3::kInput, 0, i % 2);
      comp->lpVtbl->activateBus(comp, vst3::kEvent, vst3::kOutput, 0, (i / 2) % 2);
      uiCalls.fetch_add(1);
    }
  });
  host::ProcessBlock blk(256, {2}, {2});
  blk.outputEvents.events.reserve(64);
  int failures = 0;
  for (int call = 0; call < 2000 || uiCalls.load() < 200; ++call) {
    blk.NextBlock();
    for (uint32_t id = 0; id < 8; ++id)
      blk.changes.AddPoint(id, static_cast<int32_t>((call + id * 31) % 256), 0.5);
    blk.inputEvents.AddNoteOn(call % 256, 0, 60, 1.0f).AddNoteOff((call + 100) % 256, 0, 60, 0.0f);
    if (blk.Process(ap) != vst3::kResultOk) ++failures;
    if (call > 100000) break;
  }
  stop.store(true);
  ui.join();
  EXPECT_EQ(failures, 0);
  EXPECT_GT(uiCalls.load(), 0);
}

}  // namespace
}  // namespace arvexo::itest
