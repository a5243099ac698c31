// The module's exported functions and the plug-in factory, as a host sees them.
#include <cstring>

#include "arvexo/core/md5.h"
#include "fixture.h"
#include "ref.h"
#include "text.h"

namespace arvexo::itest {
namespace {

// The tests share the module's factory through Bundle(), so each must give back the references it
// takes.
class FactoryTest : public BundleTest {};

TEST_F(FactoryTest, GetPluginFactorySharesOneObjectUntilItsLastRelease) {
  auto& m = Bundle();
  // The module's own reference has to go first, or the counts below would each be one higher and
  // the last release would not reach zero.
  m.DropFactory();
  vst3::IPluginFactory* a = m.getPluginFactory();
  vst3::IPluginFactory* b = m.getPluginFactory();
  EXPECT_EQ(a, b);
  // Two calls gave two references to one object, so the addRef makes three, and three releases
  // then end it.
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
  // Puts back the factory dropped at the start, because later tests in the same binary use it
  // through Bundle().factory().
  m.AcquireFactory();
  ASSERT_NE(m.factory(), nullptr);
  EXPECT_GE(m.factory()->lpVtbl->countClasses(m.factory()), 5) << "classes outlive factories";
}

TEST_F(FactoryTest, QueryInterfaceOffersTheThreeFactoryVersionsOnOneObject) {
  auto* f = Bundle().factory();
  struct Case {
    const char* name;
    vst3::Tuid iid;
    bool offered;
  };
  const Case cases[] = {
      {"FUnknown", vst3::IID_FUnknown, true},
      {"IPluginFactory", vst3::IID_IPluginFactory, true},
      {"IPluginFactory2", vst3::IID_IPluginFactory2, true},
      {"IPluginFactory3", vst3::IID_IPluginFactory3, true},
      {"IComponent", vst3::IID_IComponent, false},
  };
  for (const auto& c : cases) {
    // Starts non-null so that the null expected from a refused query must have been written by the
    // call.
    void* obj = reinterpret_cast<void*>(0x1);
    vst3::tresult r = f->lpVtbl->queryInterface(f, vst3::tuidPtr(c.iid), &obj);
    if (c.offered) {
      EXPECT_EQ(r, vst3::kResultOk) << c.name;
      EXPECT_EQ(obj, f) << c.name;
      // Gives back the reference the query added, which keeps the shared factory's count unchanged
      // by the test.
      f->lpVtbl->release(f);
    } else {
      EXPECT_EQ(r, vst3::kNoInterface) << c.name;
      EXPECT_EQ(obj, nullptr) << c.name;
    }
  }
}

TEST_F(FactoryTest, FactoryInfoUsesDefaultsWithUnicodeFlag) {
  vst3::PFactoryInfo fi;
  // Non-zero filler in the whole record lets the loop below prove that the vendor field is cleared
  // up to its end and not just terminated.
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
  // Covers an index below the range, the first one past the end and one well beyond it. Each must
  // fail and still leave the record all zero, so a host that ignores the result reads no old data.
  for (int32_t bad : {-1, n, n + 7}) {
    vst3::PClassInfo ci;
    std::memset(&ci, 0x5A, sizeof ci);
    EXPECT_EQ(f->lpVtbl->getClassInfo(f, bad, &ci), vst3::kResultFalse) << bad;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&ci);
    for (size_t i = 0; i < sizeof ci; ++i)
      ASSERT_EQ(bytes[i], 0) << "index " << bad << " byte " << i;
  }
  // A null record is answered with its own error code before anything is written.
  EXPECT_EQ(f->lpVtbl->getClassInfo(f, 0, nullptr), vst3::kInvalidArgument);

  vst3::PClassInfo ci;
  std::memset(&ci, 0x5A, sizeof ci);
  ASSERT_EQ(f->lpVtbl->getClassInfo(f, 0, &ci), vst3::kResultOk);
  EXPECT_EQ(ci.cardinality, 0x7FFFFFFF);
  // Compares the whole 32-byte field: 18 characters of text and 14 zero bytes.
  EXPECT_EQ(std::string(ci.category, sizeof ci.category),
            std::string("Audio Module Class") + std::string(14, '\0'));
  EXPECT_STREQ(ci.name, "Arvexo Test Lifecycle");
  // The class ID is the MD5 of the text ID with the version and variant bits set.
  auto d = MD5("dev.arvexo.test.lifecycle");
  // Each line keeps the low bits of the digest and overwrites the high ones. In byte 6 a value of
  // 0xAB becomes 0x4B, and in byte 8 a value of 0xFF becomes 0xBF. Hosts store class IDs in
  // projects, so a changed text ID or rule would break saved work.
  d[6] = static_cast<uint8_t>((d[6] & 0x0F) | 0x40);
  d[8] = static_cast<uint8_t>((d[8] & 0x3F) | 0x80);
  EXPECT_EQ(std::memcmp(ci.cid, d.data(), 16), 0);
}

// The later factory versions through the test bundle: the same classes as getClassInfo,
// with the sub-categories, vendor and version each class declared, in 8-bit and UTF-16.
TEST_F(FactoryTest, ClassInfo2AndUnicodeCarryWhatEachClassDeclared) {
  auto* f = Bundle().factory();
  auto f3 = host::Ref<vst3::IPluginFactory>::adopt(f);
  // Supplies the reference that f3 has just adopted. Without it, f3 would release the module's own
  // reference when the test ends.
  f->lpVtbl->addRef(f);
  auto f2 = f3.query<vst3::IPluginFactory2>(vst3::IID_IPluginFactory2);
  auto fw = f3.query<vst3::IPluginFactory3>(vst3::IID_IPluginFactory3);
  ASSERT_TRUE(f2 && fw);
  const int32_t n = f->lpVtbl->countClasses(f);
  bool instrument = false;
  for (int32_t i = 0; i < n; ++i) {
    vst3::PClassInfo ci{};
    vst3::PClassInfo2 c2;
    vst3::PClassInfoW cw;
    // Both records start with filler, so a field that the call skips shows up as wrong text or as
    // a non-zero tail.
    std::memset(&c2, 0x5A, sizeof c2);
    std::memset(&cw, 0x5A, sizeof cw);
    ASSERT_EQ(f->lpVtbl->getClassInfo(f, i, &ci), vst3::kResultOk);
    ASSERT_EQ(f2->lpVtbl->getClassInfo2(f2.get(), i, &c2), vst3::kResultOk) << i;
    ASSERT_EQ(fw->lpVtbl->getClassInfoUnicode(fw.get(), i, &cw), vst3::kResultOk) << i;
    // The class must have the same ID in all three records, since a host may list it with one
    // factory version and create it with another.
    for (const void* cid : {static_cast<const void*>(c2.cid), static_cast<const void*>(cw.cid)}) {
      EXPECT_EQ(std::memcmp(cid, ci.cid, 16), 0) << i;
    }
    EXPECT_EQ(c2.cardinality, vst3::kManyInstances);
    EXPECT_EQ(cw.cardinality, vst3::kManyInstances);
    EXPECT_STREQ(c2.category, "Audio Module Class");
    EXPECT_STREQ(cw.category, "Audio Module Class");
    EXPECT_STREQ(c2.name, ci.name);
    EXPECT_EQ(c2.classFlags, 0u) << "one object is processor and controller: not distributable";
    EXPECT_EQ(cw.classFlags, 0u);
    EXPECT_STREQ(c2.vendor, "Arvexo");
    EXPECT_TRUE(std::string(c2.version) == "1.0.0" || std::string(c2.version) == "1") << c2.version;
    EXPECT_STREQ(c2.sdkVersion, "VST 3.7.14");
    EXPECT_STREQ(cw.subCategories, c2.subCategories);
    // The UTF-16 fields are converted back to UTF-8 and must match the 8-bit ones, so the two
    // records cannot drift apart.
    EXPECT_EQ(host::fromUTF16(cw.vendor, 64), c2.vendor);
    EXPECT_EQ(host::fromUTF16(cw.version, 64), c2.version);
    EXPECT_EQ(host::fromUTF16(cw.sdkVersion, 64), c2.sdkVersion);
    // The rest of every text field is zero, not what the record held before.
    for (size_t k = std::strlen(c2.subCategories); k < sizeof c2.subCategories; ++k) {
      ASSERT_EQ(c2.subCategories[k], 0) << i;
    }
    for (size_t k = std::char_traits<char16_t>::length(cw.version); k < 64; ++k)
      ASSERT_EQ(cw.version[k], 0) << i;
    std::string sub = c2.subCategories;
    EXPECT_TRUE(sub == "Fx" || sub == "Instrument") << sub;
    // Remembers whether at least one class was an instrument; the check after the loop would catch
    // a bundle that reports Fx for all of them.
    instrument = instrument || sub == "Instrument";
    // The class with the long name is the one case where the two name fields differ. The euro sign
    // takes one UTF-16 unit, so 62 + 1 and the terminator fill the 64 exactly.
    if (ci.name[0] == 'n') {
      // 64 UTF-16 units hold the euro sign that the 8-bit name had to drop.
      EXPECT_EQ(host::fromUTF16(cw.name, 64), std::string(62, 'n') + "\xE2\x82\xAC");
    } else {
      EXPECT_EQ(host::fromUTF16(cw.name, 64), ci.name);
    }
  }
  EXPECT_TRUE(instrument) << "the note classes declare Instrument and must not be filed as effects";

  // The later versions follow the same rule as getClassInfo: a bad index fails and clears the
  // record.
  for (int32_t bad : {-1, n}) {
    vst3::PClassInfo2 c2;
    vst3::PClassInfoW cw;
    std::memset(&c2, 0x5A, sizeof c2);
    std::memset(&cw, 0x5A, sizeof cw);
    EXPECT_EQ(f2->lpVtbl->getClassInfo2(f2.get(), bad, &c2), vst3::kResultFalse);
    EXPECT_EQ(fw->lpVtbl->getClassInfoUnicode(fw.get(), bad, &cw), vst3::kResultFalse);
    const auto* b2 = reinterpret_cast<const uint8_t*>(&c2);
    const auto* bw = reinterpret_cast<const uint8_t*>(&cw);
    for (size_t k = 0; k < sizeof c2; ++k) ASSERT_EQ(b2[k], 0) << "index " << bad << " byte " << k;
    for (size_t k = 0; k < sizeof cw; ++k) ASSERT_EQ(bw[k], 0) << "index " << bad << " byte " << k;
  }
  EXPECT_EQ(f2->lpVtbl->getClassInfo2(f2.get(), 0, nullptr), vst3::kInvalidArgument);
  EXPECT_EQ(fw->lpVtbl->getClassInfoUnicode(fw.get(), 0, nullptr), vst3::kInvalidArgument);
  // A null host context is accepted.
  EXPECT_EQ(fw->lpVtbl->setHostContext(fw.get(), nullptr), vst3::kResultOk);
}

TEST_F(FactoryTest, ClassNameCutBeforeASplitCharacterAndZeroFilled) {
  auto* f = Bundle().factory();
  int32_t n = f->lpVtbl->countClasses(f);
  bool found = false;
  for (int32_t i = 0; i < n; ++i) {
    vst3::PClassInfo ci;
    f->lpVtbl->getClassInfo(f, i, &ci);
    // Only the class with the long name matters here, and it is known by its first letter.
    if (ci.name[0] != 'n') continue;
    found = true;
    // The euro sign needs three bytes in UTF-8, and 62 + 3 = 65 is more than the 63 bytes left
    // beside the terminator. It is dropped whole, because keeping part of it would leave invalid
    // text.
    EXPECT_EQ(std::string(ci.name), std::string(62, 'n'));
    for (size_t k = 62; k < sizeof ci.name; ++k) ASSERT_EQ(ci.name[k], 0) << k;
  }
  // Without this check the test would pass with no long-named class in the bundle, as the loop
  // would have skipped them all.
  EXPECT_TRUE(found);
}

TEST_F(FactoryTest, CreateInstanceArguments) {
  auto* f = Bundle().factory();
  auto cid = ClassID("Arvexo Test Lifecycle");
  const char* c = reinterpret_cast<const char*>(cid.data());
  const char* iid = vst3::tuidPtr(vst3::IID_IComponent);
  void* obj = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(f->lpVtbl->createInstance(f, c, iid, nullptr), vst3::kInvalidArgument);
  // With a place for the result given, that place is set to null even though the class ID is
  // missing, so a host never sees its old pointer after a failure.
  EXPECT_EQ(f->lpVtbl->createInstance(f, nullptr, iid, &obj), vst3::kInvalidArgument);
  EXPECT_EQ(obj, nullptr) << "*obj is cleared before the other checks";
  obj = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(f->lpVtbl->createInstance(f, c, nullptr, &obj), vst3::kInvalidArgument);
  EXPECT_EQ(obj, nullptr);
  const char zeros[16] = {};
  EXPECT_EQ(f->lpVtbl->createInstance(f, zeros, iid, &obj), vst3::kNoInterface);
  EXPECT_EQ(obj, nullptr);
  // This class is listed, or ClassID would fail the test, yet creating an instance of it gives no
  // object.
  auto nullCid = ClassID("Arvexo Test Null");
  EXPECT_EQ(f->lpVtbl->createInstance(f, reinterpret_cast<const char*>(nullCid.data()), iid, &obj),
            vst3::kNoInterface);
}

// The object is made before the interface is asked for. As the caller gets no pointer to release,
// the factory itself has to end the object's life, which the two trace lines confirm.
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
  // A host may ask for any face first, so each must arrive with exactly one reference.
  for (const auto& iid : {vst3::IID_IComponent, vst3::IID_IAudioProcessor,
                          vst3::IID_IEditController, vst3::IID_FUnknown}) {
    void* obj = nullptr;
    ASSERT_EQ(f->lpVtbl->createInstance(f, reinterpret_cast<const char*>(cid.data()),
                                        vst3::tuidPtr(iid), &obj),
              vst3::kResultOk);
    // Each interface's vtable begins with the FUnknown methods, so one pointer type can count
    // references on all of them.
    auto* unk = static_cast<vst3::FUnknown*>(obj);
    // A result of 2 means that the object came with one reference, and two releases then bring it
    // to zero.
    EXPECT_EQ(unk->lpVtbl->addRef(unk), 2u);
    EXPECT_EQ(unk->lpVtbl->release(unk), 1u);
    EXPECT_EQ(unk->lpVtbl->release(unk), 0u);
  }
  // One destroyed line for each interface in the list, so no instance outlived its last release.
  EXPECT_EQ(TraceLinesWith("destroyed").size(), 4u);
}

}  // namespace
}  // namespace arvexo::itest
