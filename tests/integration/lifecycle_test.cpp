// The component's life cycle and bus model through IComponent and IAudioProcessor, with
// the host-call reports the processor observes.
#include "fixture.h"
#include "text.h"

namespace arvexo::itest {
namespace {

// Calls the component, processor and controller of test plug-ins directly and checks both the
// result codes and the trace that the plug-in side leaves behind. SetUp only creates the instance
// and does not initialize it, so each test decides how far the life cycle goes, and several rely
// on calls made before initialize. Parameter 901 is the switch that makes a chosen hook fail.
// Trace lines starting with "observe" report host calls, while the others come from the plug-in's
// own hooks. The last two tests create other plug-ins for layouts without buses and with several.
class LifecycleTest : public BundleTest {
 protected:
  void SetUp() override {
    BundleTest::SetUp();
    inst = Create("Arvexo Test Lifecycle");
    comp = inst->component();
    ap = inst->processor();
    ec = inst->controller();
  }
  std::unique_ptr<host::Instance> inst;
  vst3::IComponent* comp = nullptr;
  vst3::IAudioProcessor* ap = nullptr;
  vst3::IEditController* ec = nullptr;
};

TEST_F(LifecycleTest, InitializeUsesTheDefaultRateAndBlockSize) {
  EXPECT_EQ(comp->lpVtbl->initialize(comp, nullptr), vst3::kResultOk);
  // No setupProcessing has come before, so the rate and block size in the trace are the defaults.
  EXPECT_EQ(TraceLinesWith("initialize"), std::vector<std::string>{"initialize 48000 8192"});
}

TEST_F(LifecycleTest, InitializeFailureIsReported) {
  // The first argument of ListValue picks the hook that fails: 1 is initialize here, and 2 and 3
  // are setActive and terminate in later tests. The controller accepts the value before
  // initialize.
  ASSERT_EQ(ec->lpVtbl->setParamNormalized(ec, 901, ListValue(1, 7)), vst3::kResultOk);
  EXPECT_EQ(comp->lpVtbl->initialize(comp, nullptr), vst3::kResultFalse);
}

TEST_F(LifecycleTest, StereoBusesWithoutInitialize) {
  EXPECT_EQ(comp->lpVtbl->getBusCount(comp, vst3::kAudio, vst3::kInput), 1);
  EXPECT_EQ(comp->lpVtbl->getBusCount(comp, vst3::kAudio, vst3::kOutput), 1);
  EXPECT_EQ(comp->lpVtbl->getBusCount(comp, vst3::kEvent, vst3::kInput), 0);
  EXPECT_EQ(comp->lpVtbl->getBusCount(comp, vst3::kEvent, vst3::kOutput), 0);
  // An unknown media type counts as having no buses; it is not an error.
  EXPECT_EQ(comp->lpVtbl->getBusCount(comp, 5, vst3::kOutput), 0);
  vst3::BusInfo bi{};
  ASSERT_EQ(comp->lpVtbl->getBusInfo(comp, vst3::kAudio, vst3::kOutput, 0, &bi), vst3::kResultOk);
  EXPECT_EQ(host::fromUTF16(bi.name, 128), "Stereo Out");
  EXPECT_EQ(bi.channelCount, 2);
  EXPECT_EQ(bi.busType, vst3::kMain);
  EXPECT_EQ(bi.flags, 1u);
  EXPECT_EQ(bi.mediaType, vst3::kAudio);
  EXPECT_EQ(bi.direction, vst3::kOutput);
  // The only valid index is 0, so 1 is just past the end. The event query fails even at index 0,
  // because there are no event buses.
  EXPECT_EQ(comp->lpVtbl->getBusInfo(comp, vst3::kAudio, vst3::kInput, 1, &bi), vst3::kResultFalse);
  EXPECT_EQ(comp->lpVtbl->getBusInfo(comp, vst3::kEvent, vst3::kInput, 0, &bi), vst3::kResultFalse);
}

TEST_F(LifecycleTest, BusActivation) {
  vst3::BusInfo bi{};
  // Without a bus set (before initialize) activation fails.
  EXPECT_EQ(comp->lpVtbl->activateBus(comp, vst3::kAudio, vst3::kInput, 0, 0), vst3::kResultFalse);
  ASSERT_EQ(comp->lpVtbl->initialize(comp, nullptr), vst3::kResultOk);
  EXPECT_EQ(comp->lpVtbl->activateBus(comp, vst3::kAudio, vst3::kInput, 0, 0), vst3::kResultOk);
  ASSERT_EQ(comp->lpVtbl->getBusInfo(comp, vst3::kAudio, vst3::kInput, 0, &bi), vst3::kResultOk);
  EXPECT_EQ(bi.flags, 1u) << "flags report the default, not the live state";
  // Activation needs an existing bus: there is no event output at all, and a negative index is
  // refused as well.
  EXPECT_EQ(comp->lpVtbl->activateBus(comp, vst3::kEvent, vst3::kOutput, 0, 1), vst3::kResultFalse);
  EXPECT_EQ(comp->lpVtbl->activateBus(comp, vst3::kAudio, vst3::kOutput, -1, 1),
            vst3::kResultFalse);
}

TEST_F(LifecycleTest, Arrangements) {
  vst3::SpeakerArrangement arr = 0;
  ASSERT_EQ(ap->lpVtbl->getBusArrangement(ap, vst3::kOutput, 0, &arr), vst3::kResultOk);
  // An arrangement has one bit per speaker, so 0x3 is two channels. The query works although
  // initialize was never called.
  EXPECT_EQ(arr, 0x3u);
  EXPECT_EQ(ap->lpVtbl->getBusArrangement(ap, vst3::kOutput, 1, &arr), vst3::kResultFalse);
  struct Case {
    const char* name;
    std::vector<vst3::SpeakerArrangement> in, out;
    // The counts are kept apart from the vectors so that a case can pass a count that disagrees
    // with its list, such as -1 with one entry.
    int32_t numIns, numOuts;
    bool nullIn;
    vst3::tresult want;
  };
  const Case cases[] = {
      {"matching", {0x3}, {0x3}, 1, 1, false, vst3::kResultOk},
      {"mono input", {0x80000}, {0x3}, 1, 1, false, vst3::kResultFalse},
      {"no inputs", {}, {0x3}, 0, 1, false, vst3::kResultFalse},
      {"two inputs", {0x3, 0x3}, {0x3}, 2, 1, false, vst3::kResultFalse},
      {"negative count", {0x3}, {0x3}, -1, 1, false, vst3::kResultFalse},
      {"null inputs", {}, {0x3}, 1, 1, true, vst3::kResultFalse},
  };
  for (const auto& c : cases) {
    // Each case starts with an empty trace, otherwise a report from an earlier case would count as
    // forwarded.
    ClearTrace();
    // The cases are const and the call takes pointers to mutable arrangements, so it gets copies.
    auto in = c.in;
    auto out = c.out;
    vst3::tresult r = ap->lpVtbl->setBusArrangements(ap, c.nullIn ? nullptr : in.data(), c.numIns,
                                                     out.data(), c.numOuts);
    EXPECT_EQ(r, c.want) << c.name;
    bool forwarded = !TraceLinesWith("observe IAudioProcessor.setBusArrangements").empty();
    // Malformed arguments are refused before the call is reported, while a well-formed mismatch is
    // reported and then refused. The "no inputs" case may pass a null data pointer too, but with a
    // count of 0 it is well formed.
    EXPECT_EQ(forwarded, c.numIns >= 0 && !c.nullIn) << c.name;
  }
  ASSERT_EQ(ap->lpVtbl->getBusArrangement(ap, vst3::kInput, 0, &arr), vst3::kResultOk);
  EXPECT_EQ(arr, 0x3u) << "arrangements never change";
}

TEST_F(LifecycleTest, SampleSizeLatencyTailAndIoMode) {
  EXPECT_EQ(ap->lpVtbl->canProcessSampleSize(ap, 0), vst3::kResultTrue);
  // Sizes 0 and 1 are 32-bit and 64-bit samples in VST3, so only single precision is offered.
  EXPECT_EQ(ap->lpVtbl->canProcessSampleSize(ap, 1), vst3::kResultFalse);
  EXPECT_EQ(ap->lpVtbl->getLatencySamples(ap), 17u);
  EXPECT_EQ(ap->lpVtbl->getTailSamples(ap), 33u);
  for (int32_t mode : {0, 1, 2, -5, 99})
    EXPECT_EQ(comp->lpVtbl->setIoMode(comp, mode), vst3::kResultOk);
}

TEST_F(LifecycleTest, SetActiveRunsResetBeforeTheActivationHook) {
  ASSERT_EQ(comp->lpVtbl->setActive(comp, 1), vst3::kResultOk);
  ASSERT_EQ(comp->lpVtbl->setActive(comp, 0), vst3::kResultOk);
  std::vector<std::string> calls;
  for (auto& l : TraceLines()) {
    // The reports of host calls are left out, so that only the plug-in's hooks are compared.
    if (l.rfind("observe", 0) != 0) calls.push_back(l);
  }
  // The reset shows up on deactivation alone, after setActive 0 and before onSetActive 0.
  // Activation runs its two hooks with nothing between them.
  const std::vector<std::string> want = {"setActive 1", "onSetActive 1", "setActive 0", "reset",
                                         "onSetActive 0"};
  EXPECT_EQ(calls, want);
  ASSERT_EQ(ec->lpVtbl->setParamNormalized(ec, 901, ListValue(2, 7)), vst3::kResultOk);
  EXPECT_EQ(comp->lpVtbl->setActive(comp, 1), vst3::kResultFalse);
}

TEST_F(LifecycleTest, TerminateRetriesOnlyAfterAFailure) {
  ASSERT_EQ(ec->lpVtbl->setParamNormalized(ec, 901, ListValue(3, 7)), vst3::kResultOk);
  EXPECT_EQ(comp->lpVtbl->terminate(comp), vst3::kResultFalse);
  // Clears the forced failure so that the next terminate can succeed.
  ASSERT_EQ(ec->lpVtbl->setParamNormalized(ec, 901, 0.0), vst3::kResultOk);
  EXPECT_EQ(comp->lpVtbl->terminate(comp), vst3::kResultOk);
  EXPECT_EQ(comp->lpVtbl->terminate(comp), vst3::kResultOk);
  // Three calls leave two lines: the failed attempt and the retry. The third returns ok without
  // running the hook again.
  EXPECT_EQ(TraceLinesWith("terminate").size(), 2u);
  // Everything keeps working after terminate.
  EXPECT_EQ(comp->lpVtbl->getBusCount(comp, vst3::kAudio, vst3::kOutput), 1);
  // Released by hand so that the trace can be read once the instance is gone. The release must not
  // run terminate a third time, and comp, ap and ec must not be used after it.
  inst->Release();
  EXPECT_EQ(TraceLinesWith("terminate").size(), 2u);
}

TEST_F(LifecycleTest, HostCallReports) {
  vst3::BusInfo bi{};
  vst3::SpeakerArrangement arr = 0, three[1] = {0x3};
  // The result codes are ignored from here on, because the test is about the reports, and these
  // appear for refused calls too, such as the 64-bit query.
  comp->lpVtbl->initialize(comp, nullptr);
  comp->lpVtbl->setIoMode(comp, 2);
  comp->lpVtbl->getBusCount(comp, vst3::kAudio, vst3::kOutput);
  comp->lpVtbl->getBusInfo(comp, vst3::kAudio, vst3::kOutput, 0, &bi);
  comp->lpVtbl->activateBus(comp, vst3::kAudio, vst3::kInput, 0, 1);
  comp->lpVtbl->setActive(comp, 1);
  ap->lpVtbl->setBusArrangements(ap, three, 1, three, 1);
  ap->lpVtbl->getBusArrangement(ap, vst3::kOutput, 0, &arr);
  ap->lpVtbl->canProcessSampleSize(ap, 1);
  ap->lpVtbl->getLatencySamples(ap);
  ap->lpVtbl->getTailSamples(ap);
  ec->lpVtbl->getParamNormalized(ec, 1);
  ec->lpVtbl->setComponentHandler(ec, nullptr);
  comp->lpVtbl->terminate(comp);
  // Each line carries three integers and a number, filled from the call's arguments with zeros for
  // the rest. activateBus shows type, direction, index and state; setBusArrangements shows only
  // its two counts; getParamNormalized shows the id and, last, the 0.25 it reports.
  const std::vector<std::string> want = {
      "observe IComponent.initialize 0 0 0 0",
      "observe IComponent.setIoMode 2 0 0 0",
      "observe IComponent.getBusCount 0 1 0 0",
      "observe IComponent.getBusInfo 0 1 0 0",
      "observe IComponent.activateBus 0 0 0 1",
      "observe IComponent.setActive 1 0 0 0",
      "observe IAudioProcessor.setBusArrangements 1 1 0 0",
      "observe IAudioProcessor.getBusArrangement 1 0 0 0",
      "observe IAudioProcessor.canProcessSampleSize 1 0 0 0",
      "observe IAudioProcessor.getLatencySamples 0 0 0 0",
      "observe IAudioProcessor.getTailSamples 0 0 0 0",
      "observe IEditController.getParamNormalized 1 0 0 0.25",
      "observe IEditController.setComponentHandler 0 0 0 0",
      "observe IComponent.terminate 0 0 0 0",
  };
  // The whole list is compared, so a missing, extra or reordered report fails.
  EXPECT_EQ(TraceLinesWith("observe"), want);
}

TEST_F(LifecycleTest, NoBusSet) {
  auto nb = Create("Arvexo Test No Buses");
  auto* c = nb->component();
  ASSERT_EQ(c->lpVtbl->initialize(c, nullptr), vst3::kResultOk);
  EXPECT_EQ(c->lpVtbl->getBusCount(c, vst3::kAudio, vst3::kInput), 0);
  vst3::BusInfo bi{};
  EXPECT_EQ(c->lpVtbl->getBusInfo(c, vst3::kAudio, vst3::kInput, 0, &bi), vst3::kResultFalse);
  EXPECT_EQ(c->lpVtbl->activateBus(c, vst3::kAudio, vst3::kInput, 0, 1), vst3::kResultFalse);
  vst3::SpeakerArrangement arr = 0;
  EXPECT_EQ(nb->processor()->lpVtbl->getBusArrangement(nb->processor(), vst3::kInput, 0, &arr),
            vst3::kResultFalse);
  // Null lists are fine when both counts are 0, unlike the null list with a count of 1 in the
  // Arrangements test.
  EXPECT_EQ(nb->processor()->lpVtbl->setBusArrangements(nb->processor(), nullptr, 0, nullptr, 0),
            vst3::kResultOk)
      << "no buses: empty lists match";
}

TEST_F(LifecycleTest, MultiBusLayout) {
  auto mb = Create("Arvexo Test Buses");
  auto* c = mb->component();
  auto* p = mb->processor();
  ASSERT_EQ(c->lpVtbl->initialize(c, nullptr), vst3::kResultOk);
  EXPECT_EQ(c->lpVtbl->getBusCount(c, vst3::kAudio, vst3::kInput), 2);
  EXPECT_EQ(c->lpVtbl->getBusCount(c, vst3::kEvent, vst3::kOutput), 1);
  vst3::BusInfo bi{};
  ASSERT_EQ(c->lpVtbl->getBusInfo(c, vst3::kAudio, vst3::kInput, 1, &bi), vst3::kResultOk);
  EXPECT_EQ(host::fromUTF16(bi.name, 128), "Side");
  EXPECT_EQ(bi.busType, vst3::kAux);
  // The side input has no flags set, unlike the main buses of the stereo plug-in, which report 1.
  EXPECT_EQ(bi.flags, 0u);
  vst3::SpeakerArrangement arr = 0;
  ASSERT_EQ(p->lpVtbl->getBusArrangement(p, vst3::kInput, 0, &arr), vst3::kResultOk);
  // 0x3F has six bits set, so the main input has six channels. The side input below has the single
  // mono bit.
  EXPECT_EQ(arr, 0x3Fu);
  ASSERT_EQ(p->lpVtbl->getBusArrangement(p, vst3::kInput, 1, &arr), vst3::kResultOk);
  EXPECT_EQ(arr, 0x80000u);
  EXPECT_EQ(p->lpVtbl->getBusArrangement(p, vst3::kOutput, 1, &arr), vst3::kResultFalse)
      << "a negative channel count has no arrangement";
  // The inputs repeat the arrangements just read, so they cannot cause the refusal. The second
  // output has no arrangement, and the 0 given for it does not count as a match.
  vst3::SpeakerArrangement ins[2] = {0x3F, 0x80000}, outs[2] = {0x3, 0};
  EXPECT_EQ(p->lpVtbl->setBusArrangements(p, ins, 2, outs, 2), vst3::kResultFalse);
  EXPECT_EQ(c->lpVtbl->activateBus(c, vst3::kEvent, vst3::kOutput, 0, 0), vst3::kResultOk);
  // There is one event output, so index 1 is out of range.
  EXPECT_EQ(c->lpVtbl->activateBus(c, vst3::kEvent, vst3::kOutput, 1, 0), vst3::kResultFalse);
}

}  // namespace
}  // namespace arvexo::itest
