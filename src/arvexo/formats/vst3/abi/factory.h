// The plug-in factory the module hands out, its info records, and the class
// category strings hosts compare.
#pragma once

#ifndef ARVEXO_VST3_ABI
#error "VST 3 declarations are for the VST 3 front-end only: link arvexo_vst3_abi"
#endif

#include "arvexo/formats/vst3/abi/constants.h"
#include "arvexo/formats/vst3/abi/funknown.h"

namespace arvexo::vst3 {

// Lays out the entry point through which a host discovers and creates the plug-in's classes. The
// host counts the classes, reads a record for each index, compares its category text, and passes
// the record's cid to createInstance to get an object. The three factory tables share their
// leading slots and add richer class records and the host context step by step. Fixed-size text
// fields and asserted offsets let both sides read the same bytes.
struct IBStream;

// ---- Records ----

struct PFactoryInfo {
  // The array sizes include the terminator, so a 64-byte field holds at most 63 bytes of text.
  char8 vendor[kNameSize];
  char8 url[kURLSize];
  char8 email[kEmailSize];
  int32 flags;  // kClassesDiscardable, kComponentNonDiscardable, kUnicode
};
// 64 + 256 + 128 bytes of text end at 448, where the 4-byte flags bring the record to 452.
// Changing one of the size constants moves the later fields and trips these asserts.
static_assert(sizeof(PFactoryInfo) == 452 && alignof(PFactoryInfo) == 4);
static_assert(offsetof(PFactoryInfo, vendor) == 0);
static_assert(offsetof(PFactoryInfo, url) == 64);
static_assert(offsetof(PFactoryInfo, email) == 320);
static_assert(offsetof(PFactoryInfo, flags) == 448);

struct PClassInfo {
  // The class identity that saved projects refer to and that createInstance takes. It has to stay
  // the same between releases, or a host can't find the class again.
  TUID cid;
  int32 cardinality;  // kManyInstances
  // Compared as text by the host and must equal one of the category strings at the end of the
  // file.
  char8 category[kCategorySize];
  char8 name[kNameSize];
};
static_assert(sizeof(PClassInfo) == 116 && alignof(PClassInfo) == 4);
static_assert(offsetof(PClassInfo, cid) == 0);
static_assert(offsetof(PClassInfo, cardinality) == 16);
static_assert(offsetof(PClassInfo, category) == 20);
static_assert(offsetof(PClassInfo, name) == 52);

// Begins with the same fields as PClassInfo, so its first 116 bytes have the same layout; the
// additions start at classFlags.
struct PClassInfo2 {
  TUID cid;
  int32 cardinality;
  char8 category[kCategorySize];
  char8 name[kNameSize];
  uint32 classFlags;                        // kDistributable, kSimpleModeSupported
  // One 128-byte field for the whole joined list, separators and terminator included.
  char8 subCategories[kSubCategoriesSize];  // several joined with '|'
  char8 vendor[kVendorSize];
  char8 version[kVersionSize];
  char8 sdkVersion[kVersionSize];
};
// 116 + 4 + 128 reaches vendor at 248, and three 64-byte texts from there end at 440.
static_assert(sizeof(PClassInfo2) == 440 && alignof(PClassInfo2) == 4);
static_assert(offsetof(PClassInfo2, cid) == 0);
static_assert(offsetof(PClassInfo2, cardinality) == 16);
static_assert(offsetof(PClassInfo2, category) == 20);
static_assert(offsetof(PClassInfo2, name) == 52);
static_assert(offsetof(PClassInfo2, classFlags) == 116);
static_assert(offsetof(PClassInfo2, subCategories) == 120);
static_assert(offsetof(PClassInfo2, vendor) == 248);
static_assert(offsetof(PClassInfo2, version) == 312);
static_assert(offsetof(PClassInfo2, sdkVersion) == 376);

// Category and sub-categories stay 8-bit; the other texts are UTF-16.
struct PClassInfoW {
  TUID cid;
  int32 cardinality;
  char8 category[kCategorySize];
  // The size constant counts characters, not bytes: 64 UTF-16 units take 128 bytes, so classFlags
  // moves from 116 in PClassInfo2 to 180. Past name, the two records can't be read through each
  // other.
  char16 name[kNameSize];
  uint32 classFlags;
  char8 subCategories[kSubCategoriesSize];
  char16 vendor[kVendorSize];
  char16 version[kVersionSize];
  char16 sdkVersion[kVersionSize];
};
// The four UTF-16 texts each grow by 64 bytes compared with PClassInfo2: 440 + 4 * 64 = 696.
static_assert(sizeof(PClassInfoW) == 696 && alignof(PClassInfoW) == 4);
static_assert(offsetof(PClassInfoW, cid) == 0);
static_assert(offsetof(PClassInfoW, cardinality) == 16);
static_assert(offsetof(PClassInfoW, category) == 20);
static_assert(offsetof(PClassInfoW, name) == 52);
static_assert(offsetof(PClassInfoW, classFlags) == 180);
static_assert(offsetof(PClassInfoW, subCategories) == 184);
static_assert(offsetof(PClassInfoW, vendor) == 312);
static_assert(offsetof(PClassInfoW, version) == 440);
static_assert(offsetof(PClassInfoW, sdkVersion) == 568);

// ---- IPluginFactory ----

struct IPluginFactory;
// The base table that the later factories repeat slot for slot, so a host that knows just this one
// can use any of them.
struct IPluginFactoryVtbl {
  tresult (*queryInterface)(IPluginFactory* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IPluginFactory* self) noexcept;
  uint32 (*release)(IPluginFactory* self) noexcept;
  tresult (*getFactoryInfo)(IPluginFactory* self, PFactoryInfo* info) noexcept;
  int32 (*countClasses)(IPluginFactory* self) noexcept;
  // index runs from 0 to countClasses() - 1. The order should hold while the host enumerates,
  // because each record is fetched in a separate call.
  tresult (*getClassInfo)(IPluginFactory* self, int32 index, PClassInfo* info) noexcept;
  // cid and iid each point at 16 identifier bytes, not at text.
  tresult (*createInstance)(IPluginFactory* self, FIDString cid, FIDString iid,
                            void** obj) noexcept;
};
struct IPluginFactory {
  const IPluginFactoryVtbl* lpVtbl;
};
// Fixed bytes that the host sends to queryInterface. Each factory level has its own identifier,
// even though the leading slots match.
inline constexpr Tuid IID_IPluginFactory = makeTuid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
static_assert(sizeof(IPluginFactoryVtbl) == 8 * 7);
static_assert(offsetof(IPluginFactoryVtbl, getFactoryInfo) == 8 * 3);
static_assert(offsetof(IPluginFactoryVtbl, createInstance) == 8 * 6);

// ---- IPluginFactory2 ----

struct IPluginFactory2;
// Slots 0 to 6 repeat IPluginFactory in the same order, so new methods may be added at the end and
// nowhere else.
struct IPluginFactory2Vtbl {
  tresult (*queryInterface)(IPluginFactory2* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IPluginFactory2* self) noexcept;
  uint32 (*release)(IPluginFactory2* self) noexcept;
  tresult (*getFactoryInfo)(IPluginFactory2* self, PFactoryInfo* info) noexcept;
  int32 (*countClasses)(IPluginFactory2* self) noexcept;
  tresult (*getClassInfo)(IPluginFactory2* self, int32 index, PClassInfo* info) noexcept;
  tresult (*createInstance)(IPluginFactory2* self, FIDString cid, FIDString iid,
                            void** obj) noexcept;
  // Takes the same index as getClassInfo and must describe the same class, with the shared fields
  // in agreement.
  tresult (*getClassInfo2)(IPluginFactory2* self, int32 index, PClassInfo2* info) noexcept;
};
struct IPluginFactory2 {
  const IPluginFactory2Vtbl* lpVtbl;
};
// The first word has a zero byte, which is why an identifier has to be compared over 16 bytes: a
// string comparison could stop early.
inline constexpr Tuid IID_IPluginFactory2 =
    makeTuid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
static_assert(sizeof(IPluginFactory2Vtbl) == 8 * 8);
static_assert(offsetof(IPluginFactory2Vtbl, createInstance) == 8 * 6);
static_assert(offsetof(IPluginFactory2Vtbl, getClassInfo2) == 8 * 7);

// ---- IPluginFactory3 ----

struct IPluginFactory3;
// Repeats the 8 slots of IPluginFactory2 and adds two, so one table of this type can serve the
// three factory identifiers.
struct IPluginFactory3Vtbl {
  tresult (*queryInterface)(IPluginFactory3* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IPluginFactory3* self) noexcept;
  uint32 (*release)(IPluginFactory3* self) noexcept;
  tresult (*getFactoryInfo)(IPluginFactory3* self, PFactoryInfo* info) noexcept;
  int32 (*countClasses)(IPluginFactory3* self) noexcept;
  tresult (*getClassInfo)(IPluginFactory3* self, int32 index, PClassInfo* info) noexcept;
  tresult (*createInstance)(IPluginFactory3* self, FIDString cid, FIDString iid,
                            void** obj) noexcept;
  tresult (*getClassInfo2)(IPluginFactory3* self, int32 index, PClassInfo2* info) noexcept;
  // The UTF-16 form of getClassInfo2. category and subCategories stay 8-bit, so the strings below
  // can be copied into either record.
  tresult (*getClassInfoUnicode)(IPluginFactory3* self, int32 index, PClassInfoW* info) noexcept;
  // The host context; on Linux one of the two places to query IRunLoop.
  tresult (*setHostContext)(IPluginFactory3* self, FUnknown* context) noexcept;
};
struct IPluginFactory3 {
  const IPluginFactory3Vtbl* lpVtbl;
};
inline constexpr Tuid IID_IPluginFactory3 =
    makeTuid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
// 10 slots of 8 bytes give 80, with the two new ones at 64 and 72.
static_assert(sizeof(IPluginFactory3Vtbl) == 8 * 10);
static_assert(offsetof(IPluginFactory3Vtbl, getClassInfo2) == 8 * 7);
static_assert(offsetof(IPluginFactory3Vtbl, getClassInfoUnicode) == 8 * 8);
static_assert(offsetof(IPluginFactory3Vtbl, setHostContext) == 8 * 9);

// ---- IPluginCompatibility (class category kPluginCompatibilityClass) ----

struct IPluginCompatibility;
// Implemented by a separate class that the factory lists under its own category and the host
// creates through createInstance.
struct IPluginCompatibilityVtbl {
  tresult (*queryInterface)(IPluginCompatibility* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IPluginCompatibility* self) noexcept;
  uint32 (*release)(IPluginCompatibility* self) noexcept;
  // Writes JSON text that names the older class ids this plug-in can replace. The stream is the
  // caller's, so the plug-in writes to it without releasing it.
  tresult (*getCompatibilityJSON)(IPluginCompatibility* self, IBStream* stream) noexcept;
};
struct IPluginCompatibility {
  const IPluginCompatibilityVtbl* lpVtbl;
};
inline constexpr Tuid IID_IPluginCompatibility =
    makeTuid(0x4AFD4B6A, 0x35D7C240, 0xA5C31414, 0xFB7D15E6);
static_assert(sizeof(IPluginCompatibilityVtbl) == 8 * 4);
static_assert(offsetof(IPluginCompatibilityVtbl, getCompatibilityJSON) == 8 * 3);

// ---- Strings hosts compare ----

// PClassInfo*::category
inline constexpr char kVstAudioEffectClass[] = "Audio Module Class";
// With its terminator this text takes 27 bytes and fits the 32-byte category field. Spelling, case
// and spaces count, since hosts match the whole string.
inline constexpr char kVstComponentControllerClass[] = "Component Controller Class";
inline constexpr char kPluginCompatibilityClass[] = "Plugin Compatibility Class";

// Informational content of PClassInfo2/PClassInfoW::sdkVersion for the
// interface level these declarations describe.
inline constexpr char kVstVersionString[] = "VST 3.7.14";

// PClassInfo2/PClassInfoW::subCategories; several are joined with '|'.
namespace PlugType {
// These are ready-made pieces for one subCategories field. Joining kFxReverb and kStereo with a
// '|' gives "Fx|Reverb|Stereo", 16 characters plus the terminator, well within 128 bytes.
inline constexpr char kFx[] = "Fx";
inline constexpr char kFxAnalyzer[] = "Fx|Analyzer";
inline constexpr char kFxBass[] = "Fx|Bass";
inline constexpr char kFxChannelStrip[] = "Fx|Channel Strip";
inline constexpr char kFxDelay[] = "Fx|Delay";
inline constexpr char kFxDistortion[] = "Fx|Distortion";
inline constexpr char kFxDrums[] = "Fx|Drums";
inline constexpr char kFxDynamics[] = "Fx|Dynamics";
inline constexpr char kFxEQ[] = "Fx|EQ";
inline constexpr char kFxFilter[] = "Fx|Filter";
inline constexpr char kFxGenerator[] = "Fx|Generator";
inline constexpr char kFxGuitar[] = "Fx|Guitar";
// Marks an effect that also has an instrument side; kInstrument alone leaves out the "Fx" part
// that hosts use to sort effects.
inline constexpr char kFxInstrument[] = "Fx|Instrument";
inline constexpr char kFxInstrumentExternal[] = "Fx|Instrument|External";
inline constexpr char kFxMastering[] = "Fx|Mastering";
inline constexpr char kFxMicrophone[] = "Fx|Microphone";
inline constexpr char kFxModulation[] = "Fx|Modulation";
inline constexpr char kFxNetwork[] = "Fx|Network";
inline constexpr char kFxPitchShift[] = "Fx|Pitch Shift";
inline constexpr char kFxRestoration[] = "Fx|Restoration";
inline constexpr char kFxReverb[] = "Fx|Reverb";
inline constexpr char kFxSpatial[] = "Fx|Spatial";
inline constexpr char kFxSurround[] = "Fx|Surround";
inline constexpr char kFxTools[] = "Fx|Tools";
inline constexpr char kFxVocals[] = "Fx|Vocals";
inline constexpr char kInstrument[] = "Instrument";
// Singular here, while kFxDrums uses the plural. The texts are fixed terms and shouldn't be made
// uniform.
inline constexpr char kInstrumentDrum[] = "Instrument|Drum";
inline constexpr char kInstrumentExternal[] = "Instrument|External";
inline constexpr char kInstrumentPiano[] = "Instrument|Piano";
inline constexpr char kInstrumentSampler[] = "Instrument|Sampler";
inline constexpr char kInstrumentSynth[] = "Instrument|Synth";
inline constexpr char kInstrumentSynthSampler[] = "Instrument|Synth|Sampler";
inline constexpr char kAmbisonics[] = "Ambisonics";
inline constexpr char kAnalyzer[] = "Analyzer";
// States a limit on use, not a kind of sound, so it is added to a category such as kFx. It
// contradicts kOnlyOfflineProcess, and the two don't belong in one list.
inline constexpr char kNoOfflineProcess[] = "NoOfflineProcess";
inline constexpr char kOnlyARA[] = "OnlyARA";
inline constexpr char kOnlyOfflineProcess[] = "OnlyOfflineProcess";
// The text is shorter than the constant's name, so use the constant and don't rebuild the string
// from it.
inline constexpr char kOnlyRealTime[] = "OnlyRT";
inline constexpr char kSpatial[] = "Spatial";
// Holds the same words as kFxSpatial in the other order, and so is a different string to a host
// that compares the full text.
inline constexpr char kSpatialFx[] = "Spatial|Fx";
inline constexpr char kUpDownMix[] = "Up-Downmix";
// The last three describe the channel layout and are meant to be added to a main category, as in
// "Fx|Delay|Mono".
inline constexpr char kMono[] = "Mono";
inline constexpr char kStereo[] = "Stereo";
inline constexpr char kSurround[] = "Surround";
}  // namespace PlugType

}  // namespace arvexo::vst3
