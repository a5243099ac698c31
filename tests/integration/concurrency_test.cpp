// Host calls on one thread while another creates and releases instances: the lookup takes
// no lock and must never see a torn or freed table (run under ThreadSanitizer in CI).
#include <atomic>
#include <thread>

#include "fixture.h"

namespace arvexo::itest {
namespace {

class ConcurrencyTest : public BundleTest {};

TEST_F(ConcurrencyTest, LookupsWhileInstancesComeAndGo) {
  unsetenv("ARVEXO_TEST_TRACE");  // keep file writes out of the race being tested
  auto stable = Create("Arvexo Test No Buses");
  auto* comp = stable->component();
  ASSERT_EQ(comp->lpVtbl->initialize(comp, nullptr), vst3::kResultOk);
  std::atomic<bool> stop{false};
  std::atomic<int64_t> wrong{0}, calls{0};
  std::thread reader([&] {
    while (!stop.load()) {
      if (comp->lpVtbl->getBusCount(comp, vst3::kAudio, vst3::kInput) != 0) wrong.fetch_add(1);
      if (comp->lpVtbl->setActive(comp, 1) != vst3::kResultOk) wrong.fetch_add(1);
      calls.fetch_add(1);
    }
  });
  auto cid = ClassID("Arvexo Test No Buses");
  while (calls.load() == 0) std::this_thread::yield();
  // At least 300 instances, and keep going until the reader has overlapped many of them.
  for (int i = 0; i < 300 || (calls.load() < 2000 && i < 100000); ++i) {
    host::Instance other(Bundle(), cid);
    auto* c = other.component();
    EXPECT_EQ(c->lpVtbl->initialize(c, nullptr), vst3::kResultOk);
  }
  stop.store(true);
  reader.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(calls.load(), 0);
}

}  // namespace
}  // namespace arvexo::itest
