// The factory's class information for what an Info leaves out or overfills, in process
// (the test bundle's classes all declare every field).
#include "arvexo/formats/vst3/factory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "arvexo/engine/classes.h"
#include "arvexo/formats/vst3/text_fields.h"

namespace arvexo::vst3 {
namespace {

// Serves class metadata alone: GetInfo hands back the Info it was built with, and CreateProcessor
// returns null because the tests here read descriptions and never make an instance.
class infoPlugin : public framework::Plugin {
 public:
  explicit infoPlugin(framework::Info info) : info_(std::move(info)) {}
  framework::Info GetInfo() override { return info_; }
  std::unique_ptr<framework::Processor> CreateProcessor() override { return nullptr; }

 private:
  framework::Info info_;
};

TEST(SubCategories, EmptyIsAnEffectAndCutsKeepWholeEntries) {
  struct Case {
    std::string category;
    size_t capacity;
    std::string want;
  };
  // A field of capacity n holds n - 1 characters, since the terminator takes one. "Fx|Spatial" has
  // 10 characters, so it needs capacity 11; with 10 the result drops back to the previous
  // separator and leaves "Fx".
  const Case cases[] = {
      {"", 128, "Fx"},
      {"Instrument|Synth", 128, "Instrument|Synth"},
      {"Fx|Spatial", 11, "Fx|Spatial"},    // exactly fills the field with its terminator
      {"Fx|Spatial", 10, "Fx"},            // one byte short: "Spatial" would be cut
      {"Fx|Delay|Stereo", 9, "Fx|Delay"},  // the cut ends right before a separator
      {"Instrument", 5, ""},               // no whole entry fits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(engine::SubCategoriesFor(c.category, c.capacity), c.want)
        << c.category << " in " << c.capacity;
  }
  // Builds "Fx" plus 39 times "|Tools", 2 + 39 * 6 = 236 characters. With 127 usable characters,
  // 20 repeats fit (122) and the 21st would end at 128, so the cut must fall before it.
  std::string many;
  for (int i = 0; i < 40; ++i) many += (i ? "|Tools" : "Fx");
  std::string cut = engine::SubCategoriesFor(many);
  EXPECT_LE(cut.size(), 127u);
  EXPECT_EQ(cut.substr(cut.size() - 6), "|Tools") << "the last entry is whole";
}

class FactoryClassInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::MarkStartupComplete();
    saved_ = engine::GetFactoryInfo();
    engine::SetFactoryInfo({"Factory Vendor", "https://example.invalid", "help@example.invalid"});
    factory_ = vst3::GetPluginFactory();
    ASSERT_NE(factory_, nullptr);
  }
  // Puts the saved vendor data back, because SetFactoryInfo changes state that outlives the
  // fixture and later tests in the process would see it.
  void TearDown() override {
    factory_->lpVtbl->release(factory_);
    engine::SetFactoryInfo(saved_);
  }
  // Class `index` through IPluginFactory2 and IPluginFactory3 of the in-process factory.
  void Read(int32_t index, vst3::PClassInfo2& c2, vst3::PClassInfoW& cw) {
    // The results go out through parameters because ASSERT_EQ needs a void function; when it fails
    // it leaves Read but not the calling test. The queried interface carries its own reference,
    // which the release at the end gives back.
    void* obj = nullptr;
    ASSERT_EQ(factory_->lpVtbl->queryInterface(factory_, tuidPtr(IID_IPluginFactory3), &obj),
              kResultOk);
    auto* f3 = static_cast<vst3::IPluginFactory3*>(obj);
    EXPECT_EQ(f3->lpVtbl->getClassInfo2(f3, index, &c2), kResultOk);
    EXPECT_EQ(f3->lpVtbl->getClassInfoUnicode(f3, index, &cw), kResultOk);
    f3->lpVtbl->release(f3);
  }
  vst3::IPluginFactory* factory_ = nullptr;
  engine::FactoryInfo saved_;
};

TEST_F(FactoryClassInfo, MissingFieldsFallBackToTheFactoryAndTheFramework) {
  infoPlugin bare({"dev.test.bare", "Bare", "", "", ""});
  infoPlugin full({"dev.test.full", "Voll \xC3\xBC", "2.1.0", "Own Vendor", "Instrument|Synth"});
  // Class indexes follow the order of the list: bare is 0 and full is 1.
  ASSERT_FALSE(engine::RegisterClasses({&bare, &full}));
  vst3::PClassInfo2 c2{};
  vst3::PClassInfoW cw{};
  Read(0, c2, cw);
  EXPECT_STREQ(c2.vendor, "Factory Vendor") << "a class without a vendor is the factory's";
  EXPECT_STREQ(c2.version, ARVEXO_VERSION) << "a class without a version has the framework's";
  EXPECT_STREQ(c2.subCategories, "Fx");
  EXPECT_EQ(StringFromTChar(cw.vendor, 64), "Factory Vendor");
  EXPECT_EQ(StringFromTChar(cw.version, 64), ARVEXO_VERSION);

  Read(1, c2, cw);
  EXPECT_STREQ(c2.name, "Voll \xC3\xBC");
  EXPECT_STREQ(c2.vendor, "Own Vendor");
  EXPECT_STREQ(c2.version, "2.1.0");
  EXPECT_STREQ(c2.subCategories, "Instrument|Synth");
  EXPECT_STREQ(cw.subCategories, "Instrument|Synth");
  // "Voll " takes units 0 to 4. The two UTF-8 bytes C3 BC must become the single unit 00FC at
  // index 5; plain widening would put 00C3 there and 00BC at index 6, where the terminator is
  // expected.
  EXPECT_EQ(cw.name[5], u'\u00FC') << "the name is UTF-16, not UTF-8 bytes widened";
  EXPECT_EQ(cw.name[6], 0);
  EXPECT_EQ(StringFromTChar(cw.sdkVersion, 64), "VST 3.7.14");

  PFactoryInfo fi{};
  ASSERT_EQ(factory_->lpVtbl->getFactoryInfo(factory_, &fi), kResultOk);
  EXPECT_STREQ(fi.email, "help@example.invalid");
}

TEST_F(FactoryClassInfo, OverlongTextsAreCutToTheirFields) {
  std::string longVersion(80, '9');
  std::string longCategory = "Fx";
  while (longCategory.size() < 200) longCategory += "|Dynamics";
  // The category is 2 + 22 * 9 = 200 characters long. At most 127 fit, so 13 repeats remain, 119
  // characters, while version and vendor are cut at 63 without regard to content.
  infoPlugin big({"dev.test.big", "Big", longVersion, std::string(70, 'v'), longCategory});
  ASSERT_FALSE(engine::RegisterClasses({&big}));
  vst3::PClassInfo2 c2{};
  vst3::PClassInfoW cw{};
  Read(0, c2, cw);
  EXPECT_EQ(std::string(c2.version), std::string(63, '9'));
  EXPECT_EQ(std::string(c2.vendor), std::string(70, 'v').substr(0, 63));
  EXPECT_EQ(StringFromTChar(cw.version, 64), std::string(63, '9'));
  std::string sub = c2.subCategories;
  EXPECT_LE(sub.size(), 127u);
  EXPECT_EQ(sub.substr(sub.size() - 9), "|Dynamics");
}

}  // namespace
}  // namespace arvexo::vst3
