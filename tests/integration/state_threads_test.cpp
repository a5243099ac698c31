// The UI thread saves and loads state, sets parameters, selects programs and renames them
// while the audio thread processes blocks with automation (run under ThreadSanitizer in
// CI). The processor checks on every block that no value it sees is torn or invented.
#include <atomic>
#include <thread>

#include "handler.h"
#include "process_fixture.h"
#include "streams.h"

namespace arvexo::itest {
namespace {

constexpr uint32_t kRename = 10, kProgram = 1000;

class StateThreadsTest : public ProcessTest {};

TEST_F(StateThreadsTest, StateAndProgramsWhileProcessing) {
  Start("Arvexo Test State Threads", 48000, 256);
  host::ComponentHandler handler;
  ASSERT_EQ(ec->lpVtbl->setComponentHandler(ec, handler.handler()), vst3::kResultOk);
  auto units = inst->componentRef().query<vst3::IUnitInfo>(vst3::IID_IUnitInfo);
  ASSERT_TRUE(units);

  std::atomic<bool> stop{false};
  std::atomic<int> loads{0}, failures{0};
  std::thread ui([&] {
    host::HostStream saved;
    for (int i = 0; !stop.load() || loads.load() < 50; ++i) {
      ec->lpVtbl->setParamNormalized(ec, static_cast<uint32_t>(i % 4), (i % 9) / 8.0);
      ec->lpVtbl->setParamNormalized(ec, kProgram, (i % 3) / 2.0);
      if (i % 7 == 0) ec->lpVtbl->setParamNormalized(ec, kRename, (i / 7) % 2);
      if (i % 2 == 0) {
        saved.data.clear();
        saved.pos = 0;
        if (comp->lpVtbl->getState(comp, saved.stream()) != vst3::kResultOk) failures.fetch_add(1);
      } else {
        saved.pos = 0;
        if (comp->lpVtbl->setState(comp, saved.stream()) != vst3::kResultOk) failures.fetch_add(1);
        loads.fetch_add(1);
      }
      if (i > 200000) break;
    }
  });
  // A second UI-side reader of the program names while they are being replaced.
  std::thread names([&] {
    vst3::String128 s;
    while (!stop.load()) {
      ec->lpVtbl->getParamStringByValue(ec, kProgram, 0.5, s);
      units->lpVtbl->getProgramName(units.get(), 1, 1, s);
    }
  });

  host::ProcessBlock blk(256, {2}, {2});
  int processFailures = 0;
  for (int call = 0; call < 3000 || loads.load() < 50; ++call) {
    blk.NextBlock();
    for (uint32_t id = 0; id < 4; ++id) {
      blk.changes.AddPoint(id, static_cast<int32_t>((call * 7 + id * 31) % 256),
                           ((call + id) % 9) / 8.0);
    }
    if (call % 5 == 0) blk.changes.AddPoint(kProgram, call % 256, (call % 3) / 2.0);
    if (blk.Process(ap) != vst3::kResultOk) ++processFailures;
    if (call > 200000) break;
  }
  stop.store(true);
  ui.join();
  names.join();

  EXPECT_EQ(processFailures, 0);
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GE(loads.load(), 50);
  EXPECT_TRUE(TraceLinesWith("torn").empty()) << TraceLinesWith("torn").front();
  units.reset();
  inst->Release();
  EXPECT_EQ(handler.RefCount(), 1u);
  EXPECT_EQ(handler.AddRefs(), handler.Releases());
}

}  // namespace
}  // namespace arvexo::itest
