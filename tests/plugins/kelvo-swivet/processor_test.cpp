// The rotator's parameter texts and state chunk at package level; its audio and host-facing
// behaviour are tested through the built bundle.
#include "processor.h"

#include <gtest/gtest.h>

#include <cmath>

#include "arvexo/core/codes.h"
#include "arvexo/framework/param/parameter.h"
#include "kelvo.h"

namespace arvexo::kelvo {
namespace {

TEST(KelvoAngle, ParameterShape) {
  auto p = newProcessor();
  auto& a = p->Angle();
  EXPECT_EQ(a.ID(), 0u);
  EXPECT_EQ(a.Name(), "Angle");
  EXPECT_EQ(a.ShortName(), "Angle");
  EXPECT_EQ(a.Unit(), "\xC2\xB0");
  EXPECT_EQ(a.Min(), 0);
  EXPECT_EQ(a.Max(), 360);
  // A step count of 0 means a continuous parameter, so fractions such as 45.5 degrees are allowed.
  EXPECT_EQ(a.StepCount(), 0);
  EXPECT_EQ(a.Flags(), 1u);
  EXPECT_EQ(a.DefaultValue(), 0);
  EXPECT_EQ(p->GetParameters()->Count(), 1);
  // Compare the registration test below, where a processor made through the product's class starts
  // out edited.
  EXPECT_FALSE(p->Edited()) << "a new processor is not edited";
  EXPECT_EQ(p->GetLatencySamples(), 0);
  EXPECT_EQ(p->GetTailSamples(), 0);
}

// The text is the shortest decimal that reads back as the same float, written without an exponent.
// 33.333333 is stored as a float near 33.3333321, hence "33.333332", and 1e-7 is spelled out in
// full.
TEST(KelvoAngle, FormatsShortestSinglePrecision) {
  const std::pair<double, const char*> cases[] = {
      {90, "90"}, {45.5, "45.5"}, {0.1, "0.1"},        {33.333333, "33.333332"},
      {0, "0"},   {360, "360"},   {1e-7, "0.0000001"},
  };
  for (auto [v, want] : cases) EXPECT_EQ(FormatAngle(v), want) << v;
  auto p = newProcessor();
  EXPECT_EQ(p->Angle().FormatValue(0.25), "90") << "the unit is not appended";
}

// Blanks are accepted at either end and before the sign, but not inside the number, and at most
// one degree sign may follow it. Parsing does not check the range: -10 and infinity both come
// through.
TEST(KelvoAngle, ParsesWithBlanksAndADegreeSign) {
  const std::pair<const char*, double> good[] = {
      {"90", 90},    {"90\xC2\xB0", 90}, {" 90 \xC2\xB0 ", 90}, {"\t180\xC2\xB0", 180},
      {"-1e1", -10}, {"0x1p4", 16},      {"inf", INFINITY},
  };
  for (auto [text, want] : good) {
    auto r = ParseAngle(text);
    ASSERT_FALSE(r.err) << text << ": " << r.err.Message();
    EXPECT_EQ(r.value, want) << text;
  }
  for (const char* bad : {"abc", "", "\xC2\xB0", "90\xC2\xB0\xC2\xB0", "9 0", "90deg"}) {
    auto r = ParseAngle(bad);
    EXPECT_TRUE(r.err) << bad;
    EXPECT_TRUE(Is(r.err, param::ErrInvalidNumber)) << bad;
  }
  auto p = newProcessor();
  auto r = p->Angle().ParseValue("180\xC2\xB0");
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.value, 0.5);
  // 720 degrees would be 2.0 when normalised. ParseAngle lets such values pass, so the limit is
  // applied after it.
  r = p->Angle().ParseValue("720");
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.value, 1.0) << "clamped by the parameter model";
}

// Claims one byte less than it was given and reports no error, so the caller has to compare counts
// itself. The source must not be empty, or the size would wrap around.
class ShortWriter : public Writer {
 public:
  IOResult Write(std::span<const uint8_t> src) override { return {src.size() - 1, Error()}; }
};

class FailingWriter : public Writer {
 public:
  // The error is kept as a member so that the test can check that this same error comes back.
  Error err = NewError("disk full");
  IOResult Write(std::span<const uint8_t>) override { return {0, err}; }
};

TEST(KelvoChunk, SaveWritesFiveBytesInOneWrite) {
  auto p = newProcessor();
  p->SetEdited(true);
  std::vector<uint8_t> out;
  VectorWriter w(out);
  ASSERT_FALSE(p->SaveCustomState(w));
  // The chunk is four fixed bytes followed by one flag byte, 1 for edited and 0 for not.
  EXPECT_EQ(out, (std::vector<uint8_t>{'K', 'S', 'W', '1', 1}));
  ShortWriter sw;
  EXPECT_EQ(p->SaveCustomState(sw), arvexo::ErrShortWrite);
  EXPECT_EQ(p->SaveCustomState(sw).Message(), "short write");
  FailingWriter fw;
  EXPECT_EQ(p->SaveCustomState(fw), fw.err) << "a write error is returned unchanged";
}

TEST(KelvoChunk, LoadCases) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* err;  // null: success
    bool editedAfter;
  };
  // No bytes at all give "EOF", while a chunk that breaks off partway gives "unexpected EOF". A
  // flag other than 0 or 1 is rejected just like a wrong magic.
  const Case cases[] = {
      {"edited", {'K', 'S', 'W', '1', 1}, nullptr, true},
      {"not edited", {'K', 'S', 'W', '1', 0}, nullptr, false},
      {"flag 2", {'K', 'S', 'W', '1', 2}, "invalid Kelvo Swivet state", true},
      {"wrong magic", {'K', 'S', 'W', '2', 1}, "invalid Kelvo Swivet state", true},
      {"empty", {}, "EOF", true},
      {"four bytes", {'K', 'S', 'W', '1'}, "unexpected EOF", true},
      {"trailing bytes ignored", {'K', 'S', 'W', '1', 0, 9, 9}, nullptr, false},
  };
  for (const auto& c : cases) {
    auto p = newProcessor();
    // Starting from true shows that a failed load leaves the flag alone: the "flag 2" case still
    // reads true afterwards, while a valid 0 clears it.
    p->SetEdited(true);
    SpanReader r(c.bytes);
    Error err = p->LoadCustomState(r);
    if (c.err) {
      EXPECT_EQ(err.Message(), c.err) << c.name;
    } else {
      EXPECT_FALSE(err) << c.name << ": " << err.Message();
    }
    EXPECT_EQ(p->Edited(), c.editedAfter) << c.name;
  }
}

// Parameter 5 does not exist here, as the angle with id 0 is the single parameter. Changes from
// the controller and from automation are checked separately, with the flag cleared in between so
// that the second cannot pass on the first one's result.
TEST(KelvoEdited, OnlyAngleChangesSetIt) {
  auto p = newProcessor();
  p->ControllerParameterChanged(5, 0.3);
  p->AutomationParameterChanged(5, 0.3);
  EXPECT_FALSE(p->Edited());
  p->AutomationParameterChanged(0, 0.3);
  EXPECT_TRUE(p->Edited());
  p->SetEdited(false);
  p->ControllerParameterChanged(0, 0.1);
  EXPECT_TRUE(p->Edited());
}

TEST(KelvoProduct, RegistrationRecord) {
  const auto& prod = Product();
  EXPECT_EQ(prod.Name, "Kelvo-Swivet");
  EXPECT_EQ(prod.Factory.Vendor, "Quillfen");
  EXPECT_EQ(prod.Factory.Email, "");
  ASSERT_EQ(prod.Classes.size(), 1u);
  auto info = prod.Classes[0]->GetInfo();
  EXPECT_EQ(info.Name, "Kelvo Swivet");
  EXPECT_EQ(info.Category, "Fx|Spatial");
  EXPECT_EQ(info.Version, "1.0.0");
  // ValidateUID returns an error, so false means that the class id is acceptable.
  EXPECT_FALSE(info.ValidateUID());
  auto proc = prod.Classes[0]->CreateProcessor();
  auto* kp = dynamic_cast<SwivetProcessor*>(proc.get());
  ASSERT_NE(kp, nullptr);
  EXPECT_TRUE(kp->Edited()) << "instances a host creates start edited";
}

}  // namespace
}  // namespace arvexo::kelvo
