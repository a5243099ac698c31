// Checks our ABI constants against the values of the VST 3 facts sheet. The
// IID byte strings below are the sheet's "bytes on Linux" column, typed as
// text so that a slip in the four-word form of a constant shows up here.
#include "arvexo/formats/vst3/abi.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace arvexo::vst3 {
namespace {

// Turns pairs of hex digits, with or without spaces between them, into bytes: "C0 46" gives {0xC0,
// 0x46}. Malformed text records a test failure and yields an empty vector, which the caller's size
// check then catches; empty text yields an empty vector with no failure.
std::vector<uint8_t> parseHex(const std::string& text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    unsigned value = 0;
    int used = 0;
    // %n does not count as a conversion, so success is 1, and used tells how many characters were
    // consumed. A lone digit such as "4 " converts to 4 but sets used to 1; without the second
    // check it would pass as a byte and shift all that follow.
    if (std::sscanf(text.c_str() + i, "%2x%n", &value, &used) != 1 || used != 2) {
      ADD_FAILURE() << "bad hex text at " << i << ": " << text;
      // ADD_FAILURE does not leave the function, so the return is needed to stop the loop; going
      // on would fail again at the same position.
      return {};
    }
    out.push_back(static_cast<uint8_t>(value));
    // Exactly two characters were consumed, as checked above, so the next round starts at a space,
    // at the next pair or at the end.
    i += 2;
  }
  return out;
}

// One row holds the same identifier twice, from independent sources: the constant under test and
// the text it must match. Filling the text from the constant would make the comparison prove
// nothing.
struct IidCase {
  const char* name;
  Tuid iid;
  const char* bytes;
};

// Both table tests walk this list, so a new interface constant is covered by adding one row. The
// order of the rows has no effect on the results; the name serves only to label failures.
const IidCase kIidCases[] = {
    {"FUnknown", IID_FUnknown, "00 00 00 00 00 00 00 00 C0 00 00 00 00 00 00 46"},
    {"IPluginBase", IID_IPluginBase, "22 88 8D DB 15 6E 45 AE 83 58 B3 48 08 19 06 25"},
    {"IPluginFactory", IID_IPluginFactory, "7A 4D 81 1C 52 11 4A 1F AE D9 D2 EE 0B 43 BF 9F"},
    {"IPluginFactory2", IID_IPluginFactory2, "00 07 B6 50 F2 4B 4C 0B A4 64 ED B9 F0 0B 2A BB"},
    {"IPluginFactory3", IID_IPluginFactory3, "45 55 A2 AB C1 23 4E 57 9B 12 29 10 36 87 89 31"},
    {"IComponent", IID_IComponent, "E8 31 FF 31 F2 D5 43 01 92 8E BB EE 25 69 78 02"},
    {"IAudioProcessor", IID_IAudioProcessor, "42 04 3F 99 B7 DA 45 3C A5 69 E7 9D 9A AE C3 3D"},
    {"IEditController", IID_IEditController, "DC D7 BB E3 77 42 44 8D A8 74 AA CC 97 9C 75 9E"},
    {"IEditController2", IID_IEditController2, "7F 4E FE 59 F3 20 49 67 AC 27 A3 AE AF B6 30 38"},
    {"IComponentHandler", IID_IComponentHandler, "93 A0 BE A3 0B D0 45 DB 8E 89 0B 0C C1 E4 6A C6"},
    {"IComponentHandler2", IID_IComponentHandler2,
     "F0 40 B4 B3 A3 60 45 EC AB CD C0 45 B4 D5 A2 CC"},
    {"IUnitHandler", IID_IUnitHandler, "4B 51 47 F8 46 54 48 6B 8D AB 30 BA 16 3A 3C 56"},
    {"IUnitInfo", IID_IUnitInfo, "3D 4B D6 B5 91 3A 4F D2 A8 86 E7 68 A5 EB 92 C1"},
    {"IMidiMapping", IID_IMidiMapping, "DF 0F F9 F7 49 B7 46 69 B6 3A B7 32 7A DB F5 E5"},
    {"IConnectionPoint", IID_IConnectionPoint, "70 A4 15 6F 6E 6E 40 26 98 91 48 BF AA 60 D8 D1"},
    {"IMessage", IID_IMessage, "93 6F 03 3B C6 C0 47 DB BB 08 82 F8 13 C1 E6 13"},
    {"IAttributeList", IID_IAttributeList, "1E 5F 0A EB CC 7F 45 33 A2 54 40 11 38 AD 5E E4"},
    {"IBStream", IID_IBStream, "C3 BF 6E A2 30 99 47 52 9B 6B F9 90 1E E3 3E 9B"},
    {"ISizeableStream", IID_ISizeableStream, "04 F9 54 9E E0 2F 4E 6E 87 E8 6A 87 47 F4 E1 7F"},
    {"IParameterChanges", IID_IParameterChanges, "A4 77 96 63 0B B6 4A 56 B4 43 84 A8 46 6F EB 9D"},
    {"IParamValueQueue", IID_IParamValueQueue, "01 26 3A 18 ED 07 4F 6F 98 C9 D3 56 46 86 F9 BA"},
    {"IEventList", IID_IEventList, "3A 2C 42 14 34 63 49 FE B2 C4 F3 97 B9 69 5A 44"},
    {"IPlugView", IID_IPlugView, "5B C3 25 07 D0 60 49 EA A6 15 1B 52 2B 75 5B 29"},
    {"IPlugFrame", IID_IPlugFrame, "36 7F AF 01 AF A9 46 93 8D 4D A2 A0 ED 08 82 A3"},
    {"IPlugViewContentScaleSupport", IID_IPlugViewContentScaleSupport,
     "65 ED 96 90 8A C4 45 25 8A AD EF 7A 72 EA 70 3F"},
    {"IParameterFinder", IID_IParameterFinder, "0F 61 83 02 21 5D 45 87 A5 12 07 3C 77 B9 D3 83"},
    {"IRunLoop", IID_IRunLoop, "18 C3 53 66 97 76 4F 1A 9C 5B 83 85 7A 87 13 89"},
    {"ITimerHandler", IID_ITimerHandler, "10 BD D9 4F 41 42 47 74 82 1F AD 8F EC A7 2C A9"},
    {"IEventHandler", IID_IEventHandler, "56 1E 65 C9 13 A0 49 6F 81 3A 2C 35 65 4D 79 83"},
    {"IProcessContextRequirements", IID_IProcessContextRequirements,
     "2A 65 43 03 EF 76 4E 3D 95 B5 FE 83 73 0E F6 D0"},
    {"IAudioPresentationLatency", IID_IAudioPresentationLatency,
     "30 9E CE 78 EB 7D 4F AE 8B 22 25 D9 09 FD 08 B6"},
    {"INoteExpressionController", IID_INoteExpressionController,
     "B7 F8 F8 59 41 23 48 72 91 16 95 81 4F 37 21 A3"},
    {"IKeyswitchController", IID_IKeyswitchController,
     "1F 2F 76 D3 BF FB 4B 96 B9 95 27 A5 5E BC CE F4"},
    {"IXmlRepresentationController", IID_IXmlRepresentationController,
     "A8 1A 04 71 48 C3 4D C4 AC 30 C9 E1 3C 83 93 D5"},
    {"IInfoListener", IID_IInfoListener, "0F 19 47 81 8D 98 4A DA BB A0 C1 EF C0 11 D8 D0"},
    {"IHostApplication", IID_IHostApplication, "58 E5 95 CC DB 2D 49 69 8B 6A AF 8C 36 A6 64 E5"},
    {"IComponentHandlerBusActivation", IID_IComponentHandlerBusActivation,
     "06 7D 02 C1 5B 4E 27 4D A9 2D 90 FD 6E AF 72 40"},
    {"IProgress", IID_IProgress, "00 C9 DC 5B 9D 90 42 54 91 A3 88 C8 B4 E9 1B 69"},
    {"IEditControllerHostEditing", IID_IEditControllerHostEditing,
     "C1 27 12 08 70 59 40 98 B9 DD 34 B3 6B B0 19 5E"},
    {"IComponentHandlerSystemTime", IID_IComponentHandlerSystemTime,
     "F9 E5 30 56 D1 55 4C D5 B7 69 5E 1B 7B 0F 77 45"},
    {"IUnitHandler2", IID_IUnitHandler2, "F8 9F 8C DF 69 9E 4B A5 96 AA C9 A4 81 45 2B 01"},
    {"IProgramListData", IID_IProgramListData, "86 83 B0 1F 7B 35 4F 70 A2 65 1D EC 35 3A F4 FF"},
    {"IUnitData", IID_IUnitData, "6C 38 96 11 D3 91 45 5D B8 70 B8 33 94 A0 EF DD"},
    {"IStreamAttributes", IID_IStreamAttributes, "D6 CE 2F FC EF AF 4B 8C 9E 74 F1 BB 12 DA 44 B4"},
    {"IPlugInterfaceSupport", IID_IPlugInterfaceSupport,
     "4F B5 8B 9E 9E AA 4E 0F AB 36 1C 1C CC B5 6F EA"},
    {"IMidiLearn", IID_IMidiLearn, "6B 24 49 CC 41 97 40 B5 AB 3C 79 DA C5 FE 5C 86"},
    {"IParameterFunctionName", IID_IParameterFunctionName,
     "6D 21 E1 DC 91 19 9D 4B A2 A0 2F EF 6C 1A E5 5C"},
    {"IPrefetchableSupport", IID_IPrefetchableSupport,
     "8A E5 4F DA E9 30 46 B9 A2 85 55 BC DC 98 E2 1E"},
    {"IAutomationState", IID_IAutomationState, "B4 E8 28 7F 1B B3 46 AA 83 A4 66 67 68 93 7B AB"},
    {"IRemapParamID", IID_IRemapParamID, "2B 88 02 1E 62 86 B6 46 B4 9D F7 6A 56 63 06 1C"},
    {"IPluginCompatibility", IID_IPluginCompatibility,
     "4A FD 4B 6A 35 D7 C2 40 A5 C3 14 14 FB 7D 15 E6"},
};

TEST(Iid, MatchesBytesOfTheFactsSheet) {
  for (const auto& c : kIidCases) {
    // The trace adds the interface name to failures inside this pass, including those that do not
    // print it themselves.
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> want = parseHex(c.bytes);
    // This has to be an ASSERT: iidEquals below gets a bare pointer without a length and would
    // read past the end of a shorter vector. It leaves the whole test, so rows after a malformed
    // one are not checked in that run.
    ASSERT_EQ(want.size(), 16u);
    // Comparing vectors makes a failure print both byte sequences, which shows where they differ.
    EXPECT_EQ(std::vector<uint8_t>(c.iid.b, c.iid.b + 16), want);
    // The same pair also goes through the library's own comparison, so that function is exercised
    // with an identifier that did not come from a Tuid.
    EXPECT_TRUE(iidEquals(want.data(), c.iid));
  }
}

// Guards against a row pasted twice or one identifier given to two interfaces. The byte comparison
// alone would miss that if the constant and its text were copied together.
TEST(Iid, AllDistinct) {
  std::set<std::vector<uint8_t>> seen;
  for (const auto& c : kIidCases) {
    // insert() returns false in second when the value is already in the set, so the failure names
    // the later of two equal rows.
    EXPECT_TRUE(seen.insert(std::vector<uint8_t>(c.iid.b, c.iid.b + 16)).second) << c.name;
  }
}

// Changes one byte at a time and expects a mismatch each time. A comparison that stopped after the
// first 8 bytes would pass for bytes 0 to 7 and fail here from byte 8 on.
TEST(Iid, EqualsLooksAtEveryByte) {
  for (int i = 0; i < 16; ++i) {
    // A fresh copy on each pass keeps the changes from adding up; otherwise an earlier difference
    // would hide a byte that is not looked at.
    Tuid other = IID_IComponent;
    // Flipping the lowest bit is a minimal change and is sure to alter the byte, whatever its
    // value.
    other.b[i] ^= 0x01;
    EXPECT_FALSE(iidEquals(other.b, IID_IComponent)) << "byte " << i;
  }
  // The equal case is needed as well, since a function that always returned false would pass the
  // loop above.
  EXPECT_TRUE(iidEquals(tuidPtr(IID_IComponent), IID_IComponent));
  EXPECT_FALSE(iidEquals(tuidPtr(IID_IPluginBase), IID_IComponent));
}

TEST(Iid, MakerStoresEachWordMostSignificantByteFirst) {
  // The sixteen bytes of the four words count from 1 to 16, so each position has its own value.
  // The first word 0x01020304 must give 1, 2, 3, 4; least significant byte first would put 4 at
  // index 0, and swapped words would put 5, 9 or 13 there.
  const Tuid id = makeTuid(0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(id.b[i], i + 1) << "byte " << i;
  }
  // The buffer starts as zeros and no byte of id is zero, so a copy that stopped short would leave
  // a difference for iidEquals to find.
  char buffer[16] = {};
  copyTuid(buffer, id);
  EXPECT_TRUE(iidEquals(buffer, id));
}

// Plain numbers stand on the expected side because these codes cross the binary interface, where a
// host sees only the value. kResultOk and kResultTrue are both 0, so a caller cannot tell them
// apart.
TEST(Constants, ResultCodes) {
  const struct {
    const char* name;
    tresult got;
    tresult want;
  } cases[] = {
      {"kNoInterface", kNoInterface, -1},        {"kResultOk", kResultOk, 0},
      {"kResultTrue", kResultTrue, 0},           {"kResultFalse", kResultFalse, 1},
      {"kInvalidArgument", kInvalidArgument, 2}, {"kNotImplemented", kNotImplemented, 3},
      {"kInternalError", kInternalError, 4},     {"kNotInitialized", kNotInitialized, 5},
      {"kOutOfMemory", kOutOfMemory, 6},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// An arrangement is a set of bits, one for each speaker. kStereo, 0x3, has two bits; k51, 0x3F,
// has six, and is k50, 0x37, plus the low-frequency bit 0x8. k71_4, 0x2D63F, has twelve bits for 7
// + 1 + 4 channels.
TEST(Constants, SpeakerArrangements) {
  const struct {
    const char* name;
    SpeakerArrangement got;
    // The expected value needs 64 bits: kSpeakerPr is already bit 32, and kStereoWide uses bits 59
    // and 60. A narrower type would cut these to 0.
    uint64_t want;
  } cases[] = {
      {"kEmpty", SpeakerArr::kEmpty, 0x0},
      {"kMono", SpeakerArr::kMono, 0x80000},
      {"kStereo", SpeakerArr::kStereo, 0x3},
      {"kStereoSurround", SpeakerArr::kStereoSurround, 0x30},
      {"kStereoCenter", SpeakerArr::kStereoCenter, 0xC0},
      {"kStereoSide", SpeakerArr::kStereoSide, 0x600},
      {"kStereoCLfe", SpeakerArr::kStereoCLfe, 0xC},
      {"kStereoWide", SpeakerArr::kStereoWide, 0x1800000000000000},
      {"k30Cine", SpeakerArr::k30Cine, 0x7},
      {"k31Cine", SpeakerArr::k31Cine, 0xF},
      {"k30Music", SpeakerArr::k30Music, 0x103},
      {"k31Music", SpeakerArr::k31Music, 0x10B},
      {"k40Cine", SpeakerArr::k40Cine, 0x107},
      {"k41Cine", SpeakerArr::k41Cine, 0x10F},
      {"k40Music", SpeakerArr::k40Music, 0x33},
      {"k41Music", SpeakerArr::k41Music, 0x3B},
      {"k50", SpeakerArr::k50, 0x37},
      {"k51", SpeakerArr::k51, 0x3F},
      {"k60Cine", SpeakerArr::k60Cine, 0x137},
      {"k61Cine", SpeakerArr::k61Cine, 0x13F},
      {"k60Music", SpeakerArr::k60Music, 0x633},
      {"k61Music", SpeakerArr::k61Music, 0x63B},
      {"k70Cine", SpeakerArr::k70Cine, 0xF7},
      {"k71Cine", SpeakerArr::k71Cine, 0xFF},
      {"k70Music", SpeakerArr::k70Music, 0x637},
      {"k71Music", SpeakerArr::k71Music, 0x63F},
      {"k80Cine", SpeakerArr::k80Cine, 0x1F7},
      {"k81Cine", SpeakerArr::k81Cine, 0x1FF},
      {"k71_2", SpeakerArr::k71_2, 0x300063F},
      {"k70_4", SpeakerArr::k70_4, 0x2D637},
      {"k71_4", SpeakerArr::k71_4, 0x2D63F},
      {"kAmbi1stOrderACN", SpeakerArr::kAmbi1stOrderACN, 0xF00000},
      {"kSpeakerPr", kSpeakerPr, 0x100000000},
      {"kSpeakerACN24", kSpeakerACN24, 0x400000000000000},
      {"kSpeakerRw", kSpeakerRw, 0x1000000000000000},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// The table mixes constants from unrelated groups, so equal values are normal: kIsHidden and
// kUnicode are both 0x10, kTempoValid and kNeedTransportState both 0x400. A check that all values
// differ would be wrong here.
TEST(Constants, Flags) {
  const struct {
    const char* name;
    // A signed 64-bit type holds every value in the table without change. It also exposes a wrong
    // sign: a kInfiniteTail of -1 in 32 bits would widen to -1 and not equal 0xFFFFFFFF, which is
    // 4294967295 here.
    int64_t got;
    int64_t want;
  } cases[] = {
      {"kDefaultActive", kDefaultActive, 0x1},
      {"kIsControlVoltage", kIsControlVoltage, 0x2},
      {"kLatencyChanged", kLatencyChanged, 8},
      {"kParamTitlesChanged", kParamTitlesChanged, 16},
      {"kRoutingInfoChanged", kRoutingInfoChanged, 0x200},
      {"kParamIDMappingChanged", kParamIDMappingChanged, 0x800},
      {"kCanAutomate", kCanAutomate, 0x1},
      {"kIsList", kIsList, 0x8},
      {"kIsHidden", kIsHidden, 0x10},
      {"kIsProgramChange", kIsProgramChange, 0x8000},
      {"kIsBypass", kIsBypass, 0x10000},
      {"kUnicode", kUnicode, 0x10},
      {"kComponentNonDiscardable", kComponentNonDiscardable, 0x08},
      {"kManyInstances", kManyInstances, 0x7FFFFFFF},
      {"kInfiniteTail", kInfiniteTail, 0xFFFFFFFF},
      {"kNoParamId", kNoParamId, 0xFFFFFFFF},
      {"kNoteOffEvent", kNoteOffEvent, 1},
      {"kScaleEvent", kScaleEvent, 7},
      {"kLegacyMIDICCOutEvent", kLegacyMIDICCOutEvent, 65535},
      {"kIsLive", kIsLive, 0x1},
      {"kUserReserved2", kUserReserved2, 0x8000},
      {"kPlaying", kPlaying, 0x2},
      {"kTempoValid", kTempoValid, 0x400},
      {"kContTimeValid", kContTimeValid, 0x20000},
      {"kChordValid", kChordValid, 0x40000},
      {"kNeedTransportState", kNeedTransportState, 0x400},
      {"kIBSeekEnd", kIBSeekEnd, 2},
      {"kPitchBend", kPitchBend, 129},
      {"kCtrlQuarterFrame", kCtrlQuarterFrame, 132},
      {"kControlKey", kControlKey, 0x8},
      {"KEY_F1", KEY_F1, 40},
      {"KEY_SUPER", KEY_SUPER, 77},
      {"VKEY_FIRST_ASCII", VKEY_FIRST_ASCII, 128},
  };
  // The checks do not stop at the first mismatch, so one run lists each wrong constant by name.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// These strings are compared by content, so case, spaces and the "|" separator all matter.
TEST(Constants, Strings) {
  EXPECT_STREQ(kVstAudioEffectClass, "Audio Module Class");
  // "Audio Module Class" has 18 characters, and the terminating zero makes 19. The size also shows
  // that the constant is an array; for a pointer, sizeof would give the pointer's size.
  EXPECT_EQ(sizeof kVstAudioEffectClass, 19u);
  EXPECT_STREQ(kVstComponentControllerClass, "Component Controller Class");
  EXPECT_STREQ(kPlatformTypeX11EmbedWindowID, "X11EmbedWindowID");
  EXPECT_STREQ(ViewType::kEditor, "editor");
  EXPECT_STREQ(PlugType::kFxSpatial, "Fx|Spatial");
}

// The two names of the scale payload share storage, as the second one exists
// only so that either spelling reads the same event.
TEST(Layout, ScalePayloadNamesAlias) {
  Event e{};
  e.type = kScaleEvent;
  e.scale.root = 3;
  // The value lies below 0x8000, so it reads back the same from a signed or an unsigned 16-bit
  // field. It differs from the root, so mixed-up fields would show.
  e.scale.mask = 0x5AB5;
  // Equal addresses prove shared storage; the two checks after it show that what is written
  // through one name can be read through the other.
  EXPECT_EQ(&e.scale, &e.scaleEvent);
  EXPECT_EQ(e.scaleEvent.root, 3);
  EXPECT_EQ(e.scaleEvent.mask, 0x5AB5);
}

}  // namespace
}  // namespace arvexo::vst3
