// The module's exported functions and the plug-in factory, as a host sees them.
#include <cstring>

#include "arvexo/core/md5.h"
#include "fixture.h"

namespace arvexo::itest {
namespace {

class FactoryTest : public BundleTest {};

TEST_F(FactoryTest, GetPluginFactorySharesOneObjectUntilItsLastRelease) {
  auto& m = Bundle();
  m.DropFactory();
  vst3::IPluginFactory* a = m.getPluginFactory();
  vst3::IPluginFactory* b = m.getPluginFactory();
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->lpVtbl->addRef(a), 3u);
  EXPECT_EQ(a->lpVtbl->release(a), 2u);
  EXPECT_EQ(b->lpVtbl->release(b), 1u);
  EXPECT_EQ(a->lpVtbl->release(a), 0u);
  vst3::IPluginFactory* c = m.getPluginFactory();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->lpVtbl->release(c), 0u) << "a new factory starts with one reference";
  EXPECT_TRUE(m.moduleEntry(nullptr));
  EXPECT_TRUE(m.moduleExit());
  EXPECT_TRUE(m.moduleEntry(nullptr)) << "entry and exit may be called any number of times";
  m.AcquireFactory();
  ASSERT_NE(m.factory(), nullptr);
  EXPECT_GE(m.factory()->lpVtbl->countClasses(m.factory()), 5) << "classes outlive factories";
}

TEST_F(FactoryTest, QueryInterfaceOffersOnlyTheFirstFactoryInterface) {
  auto* f = Bundle().factory();
  struct Case {
    const char* name;
    vst3::Tuid iid;
    bool offered;
  };
  const Case cases[] = {
      {"FUnknown", vst3::IID_FUnknown, true},
      {"IPluginFactory", vst3::IID_IPluginFactory, true},
      {"IPluginFactory2", vst3::IID_IPluginFactory2, false},
      {"IPluginFactory3", vst3::IID_IPluginFactory3, false},
      {"IComponent", vst3::IID_IComponent, false},
  };
  for (const auto& c : cases) {
    void* obj = reinterpret_cast<void*>(0x1);
    vst3::tresult r = f->lpVtbl->queryInterface(f, vst3::tuidPtr(c.iid), &obj);
    if (c.offered) {
      EXPECT_EQ(r, vst3::kResultOk) << c.name;
      EXPECT_EQ(obj, f) << c.name;
      f->lpVtbl->release(f);
    } else {
      EXPECT_EQ(r, vst3::kNoInterface) << c.name;
      EXPECT_EQ(obj, nullptr) << c.name;
    }
  }
}

TEST_F(FactoryTest, FactoryInfoUsesDefaultsWithUnicodeFlag) {
  vst3::PFactoryInfo fi;
  std::memset(&fi, 0x7F, sizeof fi);
  auto* f = Bundle().factory();
  ASSERT_EQ(f->lpVtbl->getFactoryInfo(f, &fi), vst3::kResultOk);
  EXPECT_STREQ(fi.vendor, "Arvexo");
  EXPECT_EQ(fi.flags, 16);
  for (size_t i = std::strlen(fi.vendor); i < sizeof fi.vendor; ++i) ASSERT_EQ(fi.vendor[i], 0);
  EXPECT_GT(std::strlen(fi.url), 0u);
}

TEST_F(FactoryTest, ClassInfoRecords) {
  auto* f = Bundle().factory();
  int32_t n = f->lpVtbl->countClasses(f);
  ASSERT_GE(n, 5);
  for (int32_t bad : {-1, n, n + 7}) {
    vst3::PClassInfo ci;
    std::memset(&ci, 0x5A, sizeof ci);
    EXPECT_EQ(f->lpVtbl->getClassInfo(f, bad, &ci), vst3::kResultFalse) << bad;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&ci);
    for (size_t i = 0; i < sizeof ci; ++i) ASSERT_EQ(bytes[i], 0) << "index " << bad << " byte " << i;
  }
  EXPECT_EQ(f->lpVtbl->getClassInfo(f, 0, nullptr), vst3::kInvalidArgument);

  vst3::PClassInfo ci;
  std::memset(&ci, 0x5A, sizeof ci);
  ASSERT_EQ(f->lpVtbl->getClassInfo(f, 0, &ci), vst3::kResultOk);
  EXPECT_EQ(ci.cardinality, 0x7FFFFFFF);
  EXPECT_EQ(std::string(ci.category, sizeof ci.category), std::string("Audio Module Class") + std::string(14, '\0'));
  EXPECT_STREQ(ci.name, "Arvexo Test Lifecycle");
  // The class ID is the MD5 of the text ID with the version and variant bits set.
  auto d = MD5("dev.arvexo.test.lifecycle");
  d[6] = static_cast<uint8_t>((d[6] & 0x0F) | 0x40);
  d[8] = static_cast<uint8_t>((d[8] & 0x3F) | 0x80);
  EXPECT_EQ(std::memcmp(ci.cid, d.data(), 16), 0);
}

TEST_F(FactoryTest, ClassNameCutBeforeASplitCharacterAndZeroFilled) {
  auto* f = Bundle().factory();
  int32_t n = f->lpVtbl->countClasses(f);
  bool found = false;
  for (int32_t i = 0; i < n; ++i) {
    vst3::PClassInfo ci;
    f->lpVtbl->getClassInfo(f, i, &ci);
    if (ci.name[0] != 'n') continue;
    found = true;
    EXPECT_EQ(std::string(ci.name), std::string(62, 'n'));
    for (size_t k = 62; k < sizeof ci.name; ++k) ASSERT_EQ(ci.name[k], 0) << k;
  }
  EXPECT_TRUE(found);
}

TEST_F(FactoryTest, CreateInstanceArguments) {
  auto* f = Bundle().factory();
  auto cid = ClassID("Arvexo Test Lifecycle");
  const char* c = reinterpret_cast<const char*>(cid.data());
  const char* iid = vst3::tuidPtr(vst3::IID_IComponent);
  void* obj = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(f->lpVtbl->createInstance(f, c, iid, nullptr), vst3::kInvalidArgument);
  EXPECT_EQ(f->lpVtbl->createInstance(f, nullptr, iid, &obj), vst3::kInvalidArgument);
  EXPECT_EQ(obj, nullptr) << "*obj is cleared before the other checks";
  obj = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(f->lpVtbl->createInstance(f, c, nullptr, &obj), vst3::kInvalidArgument);
  EXPECT_EQ(obj, nullptr);
  const char zeros[16] = {};
  EXPECT_EQ(f->lpVtbl->createInstance(f, zeros, iid, &obj), vst3::kNoInterface);
  EXPECT_EQ(obj, nullptr);
  auto nullCid = ClassID("Arvexo Test Null");
  EXPECT_EQ(f->lpVtbl->createInstance(f, reinterpret_cast<const char*>(nullCid.data()), iid, &obj),
            vst3::kNoInterface);
}

TEST_F(FactoryTest, CreateInstanceForAnInterfaceNotOfferedTerminatesAtOnce) {
  auto* f = Bundle().factory();
  auto cid = ClassID("Arvexo Test Lifecycle");
  void* obj = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(f->lpVtbl->createInstance(f, reinterpret_cast<const char*>(cid.data()),
                                      vst3::tuidPtr(vst3::IID_IPlugView), &obj),
            vst3::kNoInterface);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(TraceLinesWith("terminate").size(), 1u);
  EXPECT_EQ(TraceLinesWith("destroyed").size(), 1u);
}

TEST_F(FactoryTest, CreateInstanceForEachFaceGivesTheOnlyReference) {
  auto* f = Bundle().factory();
  auto cid = ClassID("Arvexo Test Lifecycle");
  for (const auto& iid : {vst3::IID_IComponent, vst3::IID_IAudioProcessor, vst3::IID_IEditController,
                          vst3::IID_FUnknown}) {
    void* obj = nullptr;
    ASSERT_EQ(f->lpVtbl->createInstance(f, reinterpret_cast<const char*>(cid.data()),
                                        vst3::tuidPtr(iid), &obj),
              vst3::kResultOk);
    auto* unk = static_cast<vst3::FUnknown*>(obj);
    EXPECT_EQ(unk->lpVtbl->addRef(unk), 2u);
    EXPECT_EQ(unk->lpVtbl->release(unk), 1u);
    EXPECT_EQ(unk->lpVtbl->release(unk), 0u);
  }
  EXPECT_EQ(TraceLinesWith("destroyed").size(), 4u);
}

}  // namespace
}  // namespace arvexo::itest
