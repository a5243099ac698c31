// Nothing is allocated by process() through CLAP: with automation, notes, transport and
// the editor's queued edits. The binary counts with the replaced global allocation
// functions, which the dlopen'ed library uses too.
#include "fixture.h"
#include "support/alloc_counter.h"

namespace arvexo::claptest {
namespace {

// Counts the allocations of f.
template <typename F>
int64_t Allocations(F&& f) {
  testsupport::StartCountingAllocations();
  f();
  return testsupport::StopCountingAllocations();
}

TEST(ClapAlloc, ProcessAllocatesNothing) {
  struct Case {
    const char* name;
    Library& (*lib)();
    const char* id;
  } cases[] = {{"kelvo", &Kelvo, kKelvoID}, {"pass", &TestBundle, "dev.arvexo.test.pass"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Running r(c.lib(), c.id);
    ASSERT_TRUE(r.Start(48000, 1, 1024));
    ProcessCall call(1024, {2}, {2});
    FillNoise(call.in, 12);
    for (uint32_t i = 0; i < 16; ++i) call.inEvents.ParamValue(i * 64, 0, i * 10.0 / 16);
    call.inEvents.NoteOn(3, 0, 0, 60, 0.8).Midi(9, 0, 0x80, 60, 0);
    clap_event_transport t{};
    t.header = {sizeof t, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
    t.flags =
        CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_IS_PLAYING;
    t.tempo = 120;
    call.transport = t;
    call.outEvents.capacity = 1 << 20;
    const clap_process* p = call.Record(1024);
    // The counter sees the library's own allocations (saving a state allocates inside it).
    const auto* state = r.plugin.Extension<clap_plugin_state>(CLAP_EXT_STATE);
    OStream sink;
    sink.data.reserve(1 << 16);
    EXPECT_GT(Allocations([&] { EXPECT_TRUE(state->save(r.plugin.get(), sink.get())); }), 0);
    ASSERT_EQ(r.plugin.Process(p), CLAP_PROCESS_CONTINUE);  // first block: warm-up
    // The host's own list copies what is pushed; count only the plug-in's side by giving it
    // a list that takes nothing.
    call.outEvents.capacity = 0;
    EXPECT_EQ(Allocations([&] {
                for (int i = 0; i < 50; ++i) ASSERT_EQ(r.plugin.Process(p), CLAP_PROCESS_CONTINUE);
              }),
              0);
  }
}

}  // namespace
}  // namespace arvexo::claptest
