// MIDI controller mapping through IMidiMapping: offered only with the capability, the
// argument ranges checked before the processor is asked, and answers that name no
// registered parameter refused.
#include "fixture.h"

namespace arvexo::itest {
namespace {

class MIDIMappingTest : public BundleTest {
 protected:
  host::Ref<vst3::IMidiMapping> mapping(host::Instance& i) {
    return i.componentRef().query<vst3::IMidiMapping>(vst3::IID_IMidiMapping);
  }
};

TEST_F(MIDIMappingTest, OfferedOnlyWithTheCapability) {
  auto plain = Create("Arvexo Test Programs");
  void* obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(plain->component()->lpVtbl->queryInterface(plain->component(),
                                                       vst3::tuidPtr(vst3::IID_IMidiMapping), &obj),
            vst3::kNoInterface);
  EXPECT_EQ(obj, nullptr);

  auto inst = Create("Arvexo Test MIDI Map");
  auto m = mapping(*inst);
  ASSERT_TRUE(m);
  // The face shares the instance's count.
  EXPECT_EQ(m->lpVtbl->addRef(m.get()), 5u);
  EXPECT_EQ(inst->component()->lpVtbl->release(inst->component()), 4u);
}

TEST_F(MIDIMappingTest, Assignments) {
  auto inst = Create("Arvexo Test MIDI Map");
  auto m = mapping(*inst);
  ASSERT_TRUE(m);
  const struct {
    int32_t bus;
    int16_t channel, controller;
    vst3::tresult want;
    uint32_t id;  // written on success; otherwise the id stays 0xABCD
    bool asked;   // the processor was asked
  } cases[] = {
      {0, 0, 0, vst3::kResultOk, 1, true},
      {0, 15, 127, vst3::kResultOk, 1, true},
      {0, 3, 128, vst3::kResultOk, 1, true},  // aftertouch
      {0, 3, 129, vst3::kResultOk, 2, true},  // pitch bend
      {0, 0, 130, vst3::kResultFalse, 0xABCD, false},
      {0, 16, 1, vst3::kResultFalse, 0xABCD, false},
      {0, -1, 1, vst3::kResultFalse, 0xABCD, false},
      {0, 0, -1, vst3::kResultFalse, 0xABCD, false},
      {1, 0, 1, vst3::kResultFalse, 0xABCD, false},
      {-1, 0, 1, vst3::kResultFalse, 0xABCD, false},
      {0, 0, 7, vst3::kResultFalse, 0xABCD, true},  // "no parameter"
      {0, 0, 8, vst3::kResultFalse, 0xABCD, true},  // not mapped
      {0, 0, 9, vst3::kResultFalse, 0xABCD, true},  // an ID that is not registered
  };
  for (const auto& c : cases) {
    ClearTrace();
    vst3::ParamID id = 0xABCD;
    EXPECT_EQ(m->lpVtbl->getMidiControllerAssignment(m.get(), c.bus, c.channel, c.controller, &id),
              c.want)
        << c.bus << " " << c.channel << " " << c.controller;
    EXPECT_EQ(id, c.id) << c.controller;
    EXPECT_EQ(TraceLinesWith("map ").size(), c.asked ? 1u : 0u)
        << c.bus << " " << c.channel << " " << c.controller;
  }
  EXPECT_EQ(m->lpVtbl->getMidiControllerAssignment(m.get(), 0, 0, 1, nullptr),
            vst3::kInvalidArgument);
}

TEST_F(MIDIMappingTest, WithoutAnEventInputNothingMaps) {
  for (const char* cls : {"Arvexo Test MIDI Map No Events", "Arvexo Test MIDI Map No Buses"}) {
    auto inst = Create(cls);
    auto m = mapping(*inst);
    ASSERT_TRUE(m) << cls;
    vst3::ParamID id = 0xABCD;
    EXPECT_EQ(m->lpVtbl->getMidiControllerAssignment(m.get(), 0, 0, 1, &id), vst3::kResultFalse)
        << cls;
    EXPECT_EQ(id, 0xABCDu);
    EXPECT_TRUE(TraceLinesWith("map ").empty()) << cls;
  }
}

}  // namespace
}  // namespace arvexo::itest
