// The class registry and the component table, at package level (the ABI cannot reach
// handle numbering or a second registration).
#include "arvexo/engine/classes.h"

#include <gtest/gtest.h>

#include <thread>

#include "arvexo/formats/vst3/wrapper.h"
#include "arvexo/framework/plugin/base_processor.h"

namespace arvexo::vst3 {

using namespace arvexo::engine;
namespace {

// Gives the registry a chosen ID and a name derived from it. Registration succeeds in these tests
// although CreateProcessor returns null, so listing a class does not depend on a processor.
class NamedPlugin : public framework::Plugin {
 public:
  explicit NamedPlugin(std::string id) : id_(std::move(id)) {}
  framework::Info GetInfo() override { return {id_, "Name " + id_, "1", "V", "Fx"}; }
  std::unique_ptr<framework::Processor> CreateProcessor() override { return nullptr; }

 private:
  std::string id_;
};

TEST(ClassID, DerivedFromMD5WithVersionAndVariantBits) {
  auto uid = framework::generateDeterministicUID("abc");
  // The MD5 of "abc" with two fields overwritten. Byte 8 of the digest is 0xd6; keeping its low
  // six bits and setting the top two to 10 gives 0x96. Byte 6 is 0x4f and already has the version
  // digit 4, so it looks unchanged.
  const std::array<uint8_t, 16> want = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                        0x96, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
  EXPECT_EQ(uid, want);
  framework::Info empty;
  EXPECT_EQ(empty.ValidateUID(), framework::ErrEmptyPluginID);
}

TEST(RegisterClasses, ValidatesAndPublishesWholeLists) {
  // dup is a separate object with a's ID, so only a comparison by ID can find it.
  NamedPlugin a("dev.test.a"), b("dev.test.b"), dup("dev.test.a"), blank("");
  EXPECT_EQ(RegisterClasses({}).Message(), "register classes: at least one plugin is required");
  EXPECT_EQ(RegisterClasses({&a, nullptr}).Message(), "register class 1: plugin is nil");
  Error e = RegisterClasses({&blank});
  EXPECT_EQ(e.Message(), "register class 0: plugin ID cannot be empty");
  EXPECT_TRUE(Is(e, framework::ErrEmptyPluginID));
  // Holds only while nothing else in this process has registered classes before this test.
  EXPECT_EQ(LoadFactoryClasses(), nullptr) << "failures publish nothing";

  ASSERT_FALSE(RegisterClasses({&a, &b}));
  const auto* first = LoadFactoryClasses();
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->size(), 2u);
  EXPECT_EQ((*first)[1].name, "Name dev.test.b");

  // The index is that of the later of the two equal IDs: dup stands at 1, a at 2.
  EXPECT_EQ(RegisterClasses({&b, &dup, &a}).Message(),
            "register class 2: duplicate class ID for \"dev.test.a\"");
  EXPECT_EQ(LoadFactoryClasses(), first) << "the previous list stays in force";

  ASSERT_FALSE(RegisterClasses({&b}));
  EXPECT_EQ(LoadFactoryClasses()->size(), 1u) << "a second registration replaces the first";
  EXPECT_EQ(first->size(), 2u) << "the superseded list is still readable";
}

TEST(FactoryInfo, DefaultsAndWholeReplacement) {
  // The factory info is shared by the whole process, so it is saved here and put back at the end
  // for other tests.
  FactoryInfo before = GetFactoryInfo();
  EXPECT_EQ(before.Vendor, "Arvexo");
  SetFactoryInfo({"Quillfen", "https://example.invalid", ""});
  EXPECT_EQ(GetFactoryInfo().Email, "") << "an empty field replaces the old value";
  SetFactoryInfo(before);
}

class TinyProcessor : public framework::BaseProcessor {
 public:
  void ProcessAudio(process::Context&) override {}
};

// The caller owns the wrapper and the table gets a bare pointer, so a handle must be unregistered
// before its wrapper is destroyed.
std::unique_ptr<ComponentWrapper> newWrapper() {
  return std::make_unique<ComponentWrapper>(NewInstance(std::make_unique<TinyProcessor>()));
}

TEST(ComponentTable, HandlesGrowAndAreNeverReused) {
  auto w1 = newWrapper();
  auto w2 = newWrapper();
  uintptr_t h1 = RegisterComponent(w1.get());
  uintptr_t h2 = RegisterComponent(w2.get());
  EXPECT_NE(h1, 0u);
  EXPECT_EQ(h2, h1 + 1);
  EXPECT_EQ(w1->id, h1);
  EXPECT_EQ(GetComponent(h1), w1.get());
  EXPECT_EQ(GetComponent(0), nullptr);
  EXPECT_EQ(GetComponent(h2 + 100), nullptr);
  EXPECT_EQ(UnregisterComponent(h1), w1.get());
  EXPECT_EQ(UnregisterComponent(h1), nullptr);
  EXPECT_EQ(UnregisterComponent(0), nullptr);
  EXPECT_EQ(GetComponent(h1), nullptr);
  auto w3 = newWrapper();
  // h1 is free by now, yet the new handle lies beyond h2, so a stale handle cannot reach a newer
  // component.
  EXPECT_GT(RegisterComponent(w3.get()), h2);
  UnregisterComponent(h2);
  UnregisterComponent(w3->id);
}

TEST(ComponentTable, LookupsRaceWithRegistrations) {
  auto stable = newWrapper();
  uintptr_t h = RegisterComponent(stable.get());
  std::atomic<bool> stop{false};
  std::atomic<int64_t> wrong{0};
  std::thread reader([&] {
    while (!stop.load()) {
      // The stable entry must be found on each lookup while the main thread adds and removes 2000
      // others.
      if (GetComponent(h) != stable.get()) wrong.fetch_add(1);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    auto w = newWrapper();
    uintptr_t k = RegisterComponent(w.get());
    EXPECT_EQ(GetComponent(k), w.get());
    EXPECT_EQ(UnregisterComponent(k), w.get());
  }
  stop.store(true);
  // The reader has to finish before h is unregistered, or its last lookups would count as wrong.
  reader.join();
  EXPECT_EQ(wrong.load(), 0);
  UnregisterComponent(h);
}

}  // namespace
}  // namespace arvexo::vst3
