// Host notifications through the ABI: how the instance keeps the host's component handler,
// and what the latency and program-list notifications send with each kind of handler.
#include "fixture.h"
#include "handler.h"

namespace arvexo::itest {
namespace {

using Call = host::ComponentHandler::Call;
using Offer = host::ComponentHandler::Offer;

constexpr uint32_t kLatency = 7, kRename = 1;

class NotifyTest : public BundleTest {
 protected:
  vst3::tresult setHandler(host::Instance& i, host::ComponentHandler* h) {
    return i.controller()->lpVtbl->setComponentHandler(i.controller(), h ? h->handler() : nullptr);
  }
  vst3::tresult set(host::Instance& i, uint32_t id, double v) {
    return i.controller()->lpVtbl->setParamNormalized(i.controller(), id, v);
  }
};

TEST_F(NotifyTest, HandlerReferencesArePaired) {
  host::ComponentHandler h;
  {
    auto inst = Create("Arvexo Test State Custom");
    ASSERT_EQ(setHandler(*inst, &h), vst3::kResultOk);
    EXPECT_EQ(h.RefCount(), 2u);
    ASSERT_EQ(setHandler(*inst, &h), vst3::kResultOk);
    EXPECT_EQ(h.RefCount(), 2u) << "the same handler again keeps one reference";
    ASSERT_EQ(setHandler(*inst, nullptr), vst3::kResultOk);
    EXPECT_EQ(h.RefCount(), 1u);

    host::ComponentHandler other;
    ASSERT_EQ(setHandler(*inst, &h), vst3::kResultOk);
    ASSERT_EQ(setHandler(*inst, &other), vst3::kResultOk);
    EXPECT_EQ(h.RefCount(), 1u) << "replacing a handler releases the old one";
    EXPECT_EQ(other.RefCount(), 2u);
    ASSERT_EQ(setHandler(*inst, &h), vst3::kResultOk);
    EXPECT_EQ(other.RefCount(), 1u);

    // Notifications take and release their own references.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(set(*inst, kLatency, 0.1 * (i + 1)), vst3::kResultOk);
    EXPECT_EQ(h.CallsOf("restartComponent").size(), 3u);
    EXPECT_EQ(h.RefCount(), 2u);
    inst->Release();
  }
  EXPECT_EQ(h.RefCount(), 1u) << "the final release drops the stored handler";
  EXPECT_EQ(h.AddRefs(), h.Releases());
  EXPECT_FALSE(h.OverReleased());
}

TEST_F(NotifyTest, LatencyChange) {
  // The handler outlives the instance, which releases it when it goes.
  host::ComponentHandler h;
  auto inst = Create("Arvexo Test State Custom");
  // Without a handler the change is dropped and the call still succeeds.
  EXPECT_EQ(set(*inst, kLatency, 0.5), vst3::kResultOk);

  ASSERT_EQ(setHandler(*inst, &h), vst3::kResultOk);
  EXPECT_EQ(set(*inst, kLatency, 0.25), vst3::kResultOk);
  EXPECT_EQ(h.Calls(), (std::vector<Call>{{"restartComponent", 8}}));

  // A host whose restartComponent fails changes nothing for the plug-in.
  h.restartResult = vst3::kResultFalse;
  EXPECT_EQ(set(*inst, kLatency, 0.5), vst3::kResultOk);
  EXPECT_EQ(h.CallsOf("restartComponent").size(), 2u);
}

TEST_F(NotifyTest, ProgramListChangeWithEachKindOfHandler) {
  const struct {
    const char* name;
    Offer offer;
    vst3::tresult unitAnswer;
    std::vector<Call> want;  // without queries
  } cases[] = {
      {"unit handler answers ok", Offer{}, vst3::kResultOk, {{"notifyProgramListChange", 7, -1}}},
      {"unit handler fails",
       Offer{},
       vst3::kResultFalse,
       {{"notifyProgramListChange", 7, -1}, {"restartComponent", 16}}},
      {"no unit handler", Offer{.unitHandler = false}, vst3::kResultOk, {{"restartComponent", 16}}},
      {"no queryInterface",
       Offer{.queryInterface = false},
       vst3::kResultOk,
       {{"restartComponent", 16}}},
      {"no methods", Offer{.methods = false}, vst3::kResultOk, {}},
  };
  for (const auto& c : cases) {
    host::ComponentHandler h(c.offer);  // outlives the instance
    auto inst = Create("Arvexo Test Programs Live");
    h.programListChangeResult = c.unitAnswer;
    ASSERT_EQ(setHandler(*inst, &h), vst3::kResultOk);
    ASSERT_EQ(set(*inst, kRename, 1.0 / 3), vst3::kResultOk) << c.name;
    std::vector<Call> got;
    for (auto& call : h.Calls()) {
      if (call.method != "queryInterface") got.push_back(call);
    }
    EXPECT_EQ(got, c.want) << c.name;
    inst->Release();
    EXPECT_EQ(h.RefCount(), 1u) << c.name;
    EXPECT_EQ(h.AddRefs(), h.Releases()) << c.name;
  }
}

TEST_F(NotifyTest, HandlerThatCallsBackIntoTheInstance) {
  // A host that reads the latency and clears its own handler from inside restartComponent
  // must not deadlock (the handler is called outside the lock), and the handler stays
  // referenced until the notification is done with it.
  auto inst = Create("Arvexo Test State Custom");
  struct reentrant {
    vst3::IComponentHandler face;
    vst3::IAudioProcessor* processor;
    vst3::IEditController* controller;
    uint32_t seen = 0;
    int refs = 0;
    int refsInside = -1;
  };
  static const vst3::IComponentHandlerVtbl table = {
      .queryInterface = [](vst3::IComponentHandler*, const char*,
                           void** obj) noexcept -> vst3::tresult {
        *obj = nullptr;
        return vst3::kNoInterface;
      },
      .addRef = [](vst3::IComponentHandler* s) noexcept -> vst3::uint32 {
        return ++reinterpret_cast<reentrant*>(s)->refs;
      },
      .release = [](vst3::IComponentHandler* s) noexcept -> vst3::uint32 {
        return --reinterpret_cast<reentrant*>(s)->refs;
      },
      .beginEdit = nullptr,
      .performEdit = nullptr,
      .endEdit = nullptr,
      .restartComponent = [](vst3::IComponentHandler* s, vst3::int32) noexcept -> vst3::tresult {
        auto* r = reinterpret_cast<reentrant*>(s);
        r->seen = r->processor->lpVtbl->getLatencySamples(r->processor);
        r->controller->lpVtbl->setComponentHandler(r->controller, nullptr);
        r->refsInside = r->refs;
        return vst3::kResultOk;
      },
  };
  reentrant r{{&table}, inst->processor(), inst->controller()};
  ASSERT_EQ(inst->controller()->lpVtbl->setComponentHandler(inst->controller(), &r.face),
            vst3::kResultOk);
  EXPECT_EQ(r.refs, 1);
  ASSERT_EQ(set(*inst, kLatency, 0.25), vst3::kResultOk);
  EXPECT_EQ(r.seen, 250u);
  EXPECT_EQ(r.refsInside, 1) << "the notification's own reference";
  EXPECT_EQ(r.refs, 0);
}

}  // namespace
}  // namespace arvexo::itest
