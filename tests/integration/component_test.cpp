// The instance record: its faces, the shared count, query rules, final release and faults.
#include <cstring>
#include <functional>

#include "fixture.h"

namespace arvexo::itest {
namespace {

// Adds nothing to BundleTest; it gives these tests their suite name, and each one still gets its
// own trace file.
class ComponentTest : public BundleTest {};

// Asks one face for another interface through that face's own vtable and returns the pointer, with
// the result code in *r. A successful query adds a reference, which the caller then has to
// release.
template <typename I>
void* queryFace(I* self, const vst3::Tuid& iid, vst3::tresult* r) {
  // The non-null start value shows whether a refused query really writes null; a pointer that
  // began as null would pass even if it were left untouched.
  void* obj = reinterpret_cast<void*>(0x1);
  *r = self->lpVtbl->queryInterface(self, vst3::tuidPtr(iid), &obj);
  return obj;
}

// Queries start from the component, the processor and the controller, because a host may hold any
// one face and must reach the others from it. Results are compared as addresses, so a second
// object behind the same interface would fail.
TEST_F(ComponentTest, QueryRulesAcrossFaces) {
  auto inst = Create("Arvexo Test Lifecycle");
  auto* comp = inst->component();
  vst3::tresult r;
  void* base = queryFace(comp, vst3::IID_IPluginBase, &r);
  EXPECT_EQ(r, vst3::kResultOk);
  EXPECT_EQ(base, comp);
  void* unk = queryFace(comp, vst3::IID_FUnknown, &r);
  EXPECT_EQ(unk, comp);
  void* ap = queryFace(comp, vst3::IID_IAudioProcessor, &r);
  EXPECT_EQ(ap, inst->processor());
  void* ec = queryFace(inst->processor(), vst3::IID_IEditController, &r);
  EXPECT_EQ(ec, inst->controller());
  void* back = queryFace(inst->controller(), vst3::IID_IComponent, &r);
  EXPECT_EQ(back, comp);
  // Five successful queries above raised the count by five.
  EXPECT_EQ(comp->lpVtbl->addRef(comp), 3u + 5u + 1u);
  // Six releases undo the five queries and the addRef, taking the count from 9 back to 3, the
  // references that inst itself holds.
  for (int i = 0; i < 6; ++i) comp->lpVtbl->release(comp);

  // A refused interface must give both the error code and a null pointer, since a host may test
  // either one.
  for (const auto& iid : {vst3::IID_IConnectionPoint, vst3::IID_IUnitInfo, vst3::IID_IMidiMapping,
                          vst3::IID_IPlugView, vst3::IID_IEditController2}) {
    void* obj = queryFace(comp, iid, &r);
    EXPECT_EQ(r, vst3::kNoInterface);
    EXPECT_EQ(obj, nullptr);
  }
}

// Hosts built for SDK 3.7 and later fill only the transport fields a plug-in asks for: the
// component asks for every field the engine maps, and the face shares the record's count.
TEST_F(ComponentTest, ContextRequirementsFace) {
  auto inst = Create("Arvexo Test Lifecycle");
  vst3::tresult r;
  auto* req = static_cast<vst3::IProcessContextRequirements*>(
      queryFace(inst->processor(), vst3::IID_IProcessContextRequirements, &r));
  ASSERT_EQ(r, vst3::kResultOk);
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(req->lpVtbl->getProcessContextRequirements(req),
            vst3::kNeedContinousTimeSamples | vst3::kNeedProjectTimeMusic |
                vst3::kNeedBarPositionMusic | vst3::kNeedCycleMusic |
                vst3::kNeedSamplesToNextClock | vst3::kNeedTempo | vst3::kNeedTimeSignature |
                vst3::kNeedTransportState);
  // The way back from this face must lead to the same component, and it adds a second reference to
  // give back.
  EXPECT_EQ(queryFace(req, vst3::IID_IComponent, &r), inst->component());
  auto* comp = inst->component();
  // The instance's three references, the query above and the one through the face.
  EXPECT_EQ(comp->lpVtbl->addRef(comp), 3u + 2u + 1u);
  // The count goes from 6 to 5, 4 and 3. The last two releases go through the requirements face,
  // so the returned 3 shows that it works on the record's count and not on one of its own.
  comp->lpVtbl->release(comp);
  req->lpVtbl->release(req);
  EXPECT_EQ(req->lpVtbl->release(req), 3u);
}

TEST_F(ComponentTest, FacesShareOneCount) {
  auto inst = Create("Arvexo Test Lifecycle");
  // The instance holds three references (component, processor and controller faces).
  auto* ap = inst->processor();
  auto* ec = inst->controller();
  // The reference is added through one face and dropped through another; with a count per face the
  // numbers 4 and 3 would not follow each other.
  EXPECT_EQ(ap->lpVtbl->addRef(ap), 4u);
  EXPECT_EQ(ec->lpVtbl->release(ec), 3u);
}

// The host's own terminate leaves one trace line. The final release must then notice that the
// component is already terminated and go straight on to destroying it.
TEST_F(ComponentTest, FinalReleaseTerminatesOnceAndDestroys) {
  auto inst = Create("Arvexo Test Lifecycle");
  auto* comp = inst->component();
  EXPECT_EQ(comp->lpVtbl->terminate(comp), vst3::kResultOk);
  EXPECT_EQ(TraceLinesWith("terminate").size(), 1u);
  inst->Release();
  EXPECT_EQ(TraceLinesWith("terminate").size(), 1u) << "terminated once, not again at release";
  EXPECT_EQ(TraceLinesWith("destroyed").size(), 1u);
}

TEST_F(ComponentTest, FinalReleaseLogsATerminateFailure) {
  auto inst = Create("Arvexo Test Lifecycle");
  auto* ec = inst->controller();
  // Option 3 of 7 is sent as 3 / 6 = 0.5. Nobody calls terminate in this test, so the final
  // release has to do it and meets the failure.
  ASSERT_EQ(ec->lpVtbl->setParamNormalized(ec, 901, ListValue(3, 7)),
            vst3::kResultOk);  // Fail=Terminate
  StderrCapture cap;
  inst->Release();
  // The vtable's release returns a count and not a result code, so the failure is reported on
  // standard error. It must not keep the object from being destroyed.
  EXPECT_EQ(cap.Take(),
            "arvexo: terminate component on final release: test failure in Terminate\n");
  EXPECT_EQ(TraceLinesWith("destroyed").size(), 1u);
}

TEST_F(ComponentTest, UnforwardedMethods) {
  auto inst = Create("Arvexo Test Lifecycle");
  auto* comp = inst->component();
  char buf[16];
  // The fill pattern proves that the refused call leaves the caller's buffer alone.
  std::memset(buf, 0x33, sizeof buf);
  EXPECT_EQ(comp->lpVtbl->getControllerClassId(comp, buf), vst3::kNotImplemented);
  for (char c : buf) EXPECT_EQ(c, 0x33);
  vst3::RoutingInfo in{}, out{};
  EXPECT_EQ(comp->lpVtbl->getRoutingInfo(comp, &in, &out), vst3::kNotImplemented);
  auto* ec = inst->controller();
  // Both calls report success. The component's own initialize is not called in this test, so a
  // trace line for it could only mean that the controller's call was passed on.
  EXPECT_EQ(ec->lpVtbl->initialize(ec, nullptr), vst3::kResultOk);
  EXPECT_EQ(ec->lpVtbl->terminate(ec), vst3::kResultOk);
  EXPECT_TRUE(TraceLinesWith("initialize").empty())
      << "the controller's initialize is not forwarded";
  EXPECT_TRUE(TraceLinesWith("terminate").empty());
}

// Checks the value the host gets from a faulting call, the log line that names the entry, and that
// the same instance still answers afterwards.
TEST_F(ComponentTest, FaultsAreContainedLoggedAndTheInstanceStaysUsable) {
  auto inst = Create("Arvexo Test Lifecycle");
  auto* comp = inst->component();
  auto* ec = inst->controller();
  ASSERT_EQ(comp->lpVtbl->initialize(comp, nullptr), vst3::kResultOk);

  ASSERT_EQ(ec->lpVtbl->setParamNormalized(ec, 900, ListValue(2, 7)),
            vst3::kResultOk);  // Fault=SetActive
  {
    StderrCapture cap;
    EXPECT_EQ(comp->lpVtbl->setActive(comp, 1), vst3::kResultFalse);
    std::string log = cap.Take();
    // Searching backwards from position 0 matches only at the start of the log, so more text may
    // follow the first line.
    EXPECT_EQ(log.rfind("arvexo: panic in GoComponentSetActive: test fault in SetActive\n", 0), 0u)
        << log;
    EXPECT_EQ(log.back(), '\n');
  }
  // Parameter 900 is not reset between the two calls, so a chosen fault strikes once and is then
  // spent.
  EXPECT_EQ(comp->lpVtbl->setActive(comp, 1), vst3::kResultOk) << "the next call works";

  // A fault in initialize is logged but reported as success.
  ASSERT_EQ(ec->lpVtbl->setParamNormalized(ec, 900, ListValue(1, 7)), vst3::kResultOk);
  {
    StderrCapture cap;
    EXPECT_EQ(comp->lpVtbl->initialize(comp, nullptr), vst3::kResultOk);
    EXPECT_NE(cap.Take().find("arvexo: panic in GoComponentInitialize: test fault in Initialize"),
              std::string::npos);
  }
  // A fault in the observer hits the entry being traced; pattern C gives 0, D gives 0.0.
  struct Case {
    const char* label;
    // Makes the call and tells whether it returned the fault value. It is deferred because the
    // fault has to be armed and the capture started first.
    std::function<bool()> faultResult;
  };
  auto* ap = inst->processor();
  const Case cases[] = {
      {"GoComponentGetBusCount",
       [&] { return comp->lpVtbl->getBusCount(comp, vst3::kAudio, vst3::kInput) == 0; }},
      {"GoAudioGetLatencySamples", [&] { return ap->lpVtbl->getLatencySamples(ap) == 0u; }},
      {"GoEditControllerNormalizedParamToPlain",
       [&] { return ec->lpVtbl->normalizedParamToPlain(ec, 4, 0.5) == 0.0; }},
      {"GoComponentSetIoMode",
       [&] { return comp->lpVtbl->setIoMode(comp, 0) == vst3::kResultFalse; }},
  };
  for (const auto& c : cases) {
    // Each case arms the fault again, with option 6 of 7 sent as 6 / 6 = 1.0. Arming comes before
    // the capture, so the log begins with the call under test.
    ASSERT_EQ(ec->lpVtbl->setParamNormalized(ec, 900, ListValue(6, 7)), vst3::kResultOk);
    StderrCapture cap;
    EXPECT_TRUE(c.faultResult()) << c.label;
    std::string log = cap.Take();
    EXPECT_EQ(
        log.rfind(std::string("arvexo: panic in ") + c.label + ": test fault in ObserveHostCall\n",
                  0),
        0u)
        << log;
  }
  // Without a fault the same calls give 1 and 0.5 * 360 = 180, so the zeros above came from the
  // faults.
  EXPECT_EQ(comp->lpVtbl->getBusCount(comp, vst3::kAudio, vst3::kInput), 1);
  EXPECT_EQ(ec->lpVtbl->normalizedParamToPlain(ec, 4, 0.5), 180.0);
}

TEST_F(ComponentTest, NullRecordsAreFaultsWithTheirPatternResult) {
  auto inst = Create("Arvexo Test Lifecycle");
  auto* comp = inst->component();
  auto* ap = inst->processor();
  auto* ec = inst->controller();
  StderrCapture cap;
  EXPECT_EQ(comp->lpVtbl->getBusInfo(comp, vst3::kAudio, vst3::kOutput, 0, nullptr),
            vst3::kResultFalse);
  EXPECT_EQ(ap->lpVtbl->getBusArrangement(ap, vst3::kOutput, 0, nullptr), vst3::kResultFalse);
  EXPECT_EQ(ap->lpVtbl->setupProcessing(ap, nullptr), vst3::kResultFalse);
  EXPECT_EQ(ec->lpVtbl->getParameterInfo(ec, 0, nullptr), vst3::kResultFalse);
  vst3::String128 s{};
  // A valid text leaves the null value pointer as the only thing wrong with the call.
  s[0] = u'1';
  EXPECT_EQ(ec->lpVtbl->getParamValueByString(ec, 0, s, nullptr), vst3::kResultFalse);
  // Take restores standard error at once, which lets the second capture start while this one is
  // still in scope. The log holds five faults, so each is searched for.
  std::string log = cap.Take();
  for (const char* want :
       {"panic in GoComponentGetBusInfo: nil pointer dereference: bus",
        "panic in GoAudioGetBusArrangement: nil pointer dereference: arr",
        "panic in GoAudioSetupProcessing: nil pointer dereference: setup",
        "panic in GoEditControllerGetParameterInfo: nil pointer dereference: info",
        "panic in GoEditControllerGetParamValueByString: nil pointer dereference: value"}) {
    EXPECT_NE(log.find(want), std::string::npos) << want << "\n" << log;
  }
  // A missing bus fails before the record is needed: no fault, no log.
  StderrCapture quiet;
  EXPECT_EQ(comp->lpVtbl->getBusInfo(comp, vst3::kAudio, vst3::kOutput, 5, nullptr),
            vst3::kResultFalse);
  EXPECT_EQ(quiet.Take(), "");
}

}  // namespace
}  // namespace arvexo::itest
