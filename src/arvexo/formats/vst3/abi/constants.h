// Constants and small enumerations of the VST 3 interface, with the types of
// the fields or parameters that carry them.
#pragma once

#ifndef ARVEXO_VST3_ABI
#error "VST 3 declarations are for the VST 3 front-end only: link arvexo_vst3_abi"
#endif

#include "arvexo/formats/vst3/abi/types.h"

namespace arvexo::vst3 {

// Gives names to the numbers that cross the VST 3 binary interface, so that host and plug-in read
// the same fields the same way. The values are fixed by that interface and may not be renumbered.
// Three kinds sit side by side: plain enumerations compared with ==, flag bits combined with | and
// tested with &, and sentinels outside the normal range of their type. The speaker bits at the end
// build on each other to form the bus arrangements. Everything is inline constexpr, so including
// the header in many sources gives no duplicate definitions.
inline constexpr char kPlatformString[] = "Linux";

// ---- Media types, bus directions, bus types (IComponent) ----
inline constexpr MediaType kAudio = 0;
inline constexpr MediaType kEvent = 1;
// A count, not a media type: valid types are below it, so it can size a table or end a loop.
inline constexpr MediaType kNumMediaTypes = 2;

inline constexpr BusDirection kInput = 0;
// Directions are numbers, not bits, so kInput cannot be tested with &; compare with ==.
inline constexpr BusDirection kOutput = 1;

inline constexpr BusType kMain = 0;  // main buses are listed before aux buses
inline constexpr BusType kAux = 1;

// BusInfo::flags
inline constexpr uint32 kDefaultActive = 1u << 0;
// A separate bit from kDefaultActive, so a bus can carry both, giving 1 | 2 = 3.
inline constexpr uint32 kIsControlVoltage = 1u << 1;

// IoModes (IComponent::setIoMode)
inline constexpr IoMode kSimple = 0;
inline constexpr IoMode kAdvanced = 1;
// Has the same number as kOffline below but belongs to another call: this one goes to setIoMode,
// that one into the processMode fields.
inline constexpr IoMode kOfflineProcessing = 2;

// ProcessModes (ProcessSetup::processMode, ProcessData::processMode)
inline constexpr int32 kRealtime = 0;
inline constexpr int32 kPrefetch = 1;
// Process modes are exclusive values; a test such as mode & kOffline happens to work here but
// would break with a further mode 3.
inline constexpr int32 kOffline = 2;

// SymbolicSampleSizes
inline constexpr int32 kSample32 = 0;
// Selects 64-bit floating-point sample buffers instead of 32-bit ones; the value is an
// enumeration, not a width in bits or bytes.
inline constexpr int32 kSample64 = 1;

// ComponentFlags (PClassInfo2::classFlags, PClassInfoW::classFlags)
inline constexpr uint32 kDistributable = 1u << 0;
// Tells the host that the component can work in the kSimple I/O mode.
inline constexpr uint32 kSimpleModeSupported = 1u << 1;

// IAudioProcessor::getTailSamples
inline constexpr uint32 kNoTail = 0;
// A sentinel, not a length. Test for it before any arithmetic: adding a block of 512 samples to it
// in uint32 wraps round to 511.
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;

// ---- RestartFlags (IComponentHandler::restartComponent) ----
inline constexpr int32 kReloadComponent = 1 << 0;
// Restart flags are separate bits, so one call can report several changes: kIoChanged |
// kLatencyChanged is 2 + 8 = 10. Test each bit on its own rather than switching on the whole
// value.
inline constexpr int32 kIoChanged = 1 << 1;
inline constexpr int32 kParamValuesChanged = 1 << 2;
inline constexpr int32 kLatencyChanged = 1 << 3;
inline constexpr int32 kParamTitlesChanged = 1 << 4;
inline constexpr int32 kMidiCCAssignmentChanged = 1 << 5;
inline constexpr int32 kNoteExpressionChanged = 1 << 6;
inline constexpr int32 kIoTitlesChanged = 1 << 7;
inline constexpr int32 kPrefetchableSupportChanged = 1 << 8;
inline constexpr int32 kRoutingInfoChanged = 1 << 9;
inline constexpr int32 kKeyswitchChanged = 1 << 10;
inline constexpr int32 kParamIDMappingChanged = 1 << 11;

// ---- ParameterInfo::flags ----
// kNoFlags (0) is also the empty PFactoryInfo::flags value.
inline constexpr int32 kNoFlags = 0;
// These bits describe a parameter and combine freely: an automatable list parameter has 1 | 8 = 9.
inline constexpr int32 kCanAutomate = 1 << 0;
inline constexpr int32 kIsReadOnly = 1 << 1;
inline constexpr int32 kIsWrapAround = 1 << 2;
inline constexpr int32 kIsList = 1 << 3;
inline constexpr int32 kIsHidden = 1 << 4;
// The numbering jumps from bit 4 to bit 15, so these last two flags are 32768 and 65536; the flags
// field needs more than 16 bits to hold them.
inline constexpr int32 kIsProgramChange = 1 << 15;
inline constexpr int32 kIsBypass = 1 << 16;

// ---- Parameter IDs, units, program lists ----
inline constexpr ParamID kNoParamId = 0xFFFFFFFFu;
inline constexpr ParamID kMinParamId = 0;
// The largest positive int32, 2147483647, so a permitted ID also survives a cast to a signed
// 32-bit integer. kNoParamId lies above this limit and cannot clash with a real parameter.
inline constexpr ParamID kMaxParamId = 0x7FFFFFFFu;  // above: reserved for hosts
inline constexpr UnitID kRootUnitId = 0;
// The root unit has ID 0 and so needs a different value for "no parent"; a zero-filled parent
// field would name the root unit instead.
inline constexpr UnitID kNoParentUnitId = -1;
// Because 0 is a possible list ID, absence must be written explicitly as -1.
inline constexpr ProgramListID kNoProgramListId = -1;
inline constexpr int32 kAllProgramInvalid = -1;

// ---- IBStream seek modes ----
inline constexpr int32 kIBSeekSet = 0;
inline constexpr int32 kIBSeekCur = 1;
// The three modes have the same numbers as SEEK_SET, SEEK_CUR and SEEK_END on Linux. With this
// mode the offset counts from the end, so it is normally zero or negative.
inline constexpr int32 kIBSeekEnd = 2;

// ---- Factory and class info ----
// PFactoryInfo::flags
inline constexpr int32 kClassesDiscardable = 1 << 0;
inline constexpr int32 kLicenseCheck = 1 << 1;  // deprecated; hosts ignore it
// Bit 2 is skipped here, so this flag is 8, not 4.
inline constexpr int32 kComponentNonDiscardable = 1 << 3;
inline constexpr int32 kUnicode = 1 << 4;
// Equals 16: strings are announced as Unicode and no other factory flag is set.
inline constexpr int32 kDefaultFactoryFlags = kUnicode;

// Text field capacities of PFactoryInfo and PClassInfo* (bytes or units).
inline constexpr int32 kURLSize = 256;
inline constexpr int32 kEmailSize = 128;
// Capacities count the terminator as well: a null-terminated name in a 64-unit field has at most
// 63 units of text. They size fields of binary records, so changing one would shift the fields
// after it.
inline constexpr int32 kNameSize = 64;
inline constexpr int32 kCategorySize = 32;
inline constexpr int32 kVendorSize = 64;
inline constexpr int32 kVersionSize = 64;
inline constexpr int32 kSubCategoriesSize = 128;

// PClassInfo*::cardinality
inline constexpr int32 kManyInstances = 0x7FFFFFFF;

// ---- Events ----
// Event::flags
inline constexpr uint16 kIsLive = 1u << 0;
inline constexpr uint16 kUserReserved1 = 1u << 14;
// Bit 15 is the top bit of a uint16 and gives 32768; a signed 16-bit copy of the flags would turn
// negative when it is set.
inline constexpr uint16 kUserReserved2 = 1u << 15;

// Event::type
inline constexpr uint16 kNoteOnEvent = 0;
// Event types are consecutive numbers, not bits, and select which member of the event's payload is
// meaningful, so check the type before reading the payload.
inline constexpr uint16 kNoteOffEvent = 1;
inline constexpr uint16 kDataEvent = 2;
inline constexpr uint16 kPolyPressureEvent = 3;
inline constexpr uint16 kNoteExpressionValueEvent = 4;
inline constexpr uint16 kNoteExpressionTextEvent = 5;
inline constexpr uint16 kChordEvent = 6;
inline constexpr uint16 kScaleEvent = 7;
inline constexpr uint16 kNoteExpressionIntValueEvent = 8;  // newer hosts only
// Sits at the top of the uint16 range, far from the consecutive types, so a table indexed by event
// type needs a separate case for it.
inline constexpr uint16 kLegacyMIDICCOutEvent = 0xFFFF;

// DataEvent::type
inline constexpr uint32 kMidiSysEx = 0;

// Note IDs a plug-in may make up for its own output events.
inline constexpr int32 kNoteIDUserRangeLowerBound = -10000;
// The upper bound is the one nearer zero. The range stays clear of non-negative IDs and of -1, the
// usual value for no note ID.
inline constexpr int32 kNoteIDUserRangeUpperBound = -1000;

// Note expression type IDs
inline constexpr NoteExpressionTypeID kVolumeTypeID = 0;
inline constexpr NoteExpressionTypeID kPanTypeID = 1;
// Type IDs are plain numbers in the NoteExpressionTypeID space; they are unrelated to MIDI
// controller numbers, where 2 is kCtrlBreath.
inline constexpr NoteExpressionTypeID kTuningTypeID = 2;
inline constexpr NoteExpressionTypeID kVibratoTypeID = 3;
inline constexpr NoteExpressionTypeID kExpressionTypeID = 4;
inline constexpr NoteExpressionTypeID kBrightnessTypeID = 5;
inline constexpr NoteExpressionTypeID kTextTypeID = 6;
inline constexpr NoteExpressionTypeID kPhonemeTypeID = 7;
// Plug-in-defined expression types take IDs from here up to kCustomEnd, which leaves the lower
// numbers to the predefined types.
inline constexpr NoteExpressionTypeID kCustomStart = 100000;
inline constexpr NoteExpressionTypeID kCustomEnd = 200000;
// The largest 32-bit value, well above kCustomEnd, so it matches neither a predefined nor a custom
// type.
inline constexpr NoteExpressionTypeID kInvalidTypeID = 0xFFFFFFFFu;

// NoteExpressionTypeInfo::flags
inline constexpr int32 kIsBipolar = 1 << 0;
inline constexpr int32 kIsOneShot = 1 << 1;
inline constexpr int32 kIsAbsolute = 1 << 2;
// Says that the associated parameter ID in the record may be read; without this bit that field has
// no meaning, whatever number it holds.
inline constexpr int32 kAssociatedParameterIDValid = 1 << 3;

// Keyswitch type IDs
inline constexpr KeyswitchTypeID kNoteOnKeyswitchTypeID = 0;
inline constexpr KeyswitchTypeID kOnTheFlyKeyswitchTypeID = 1;
inline constexpr KeyswitchTypeID kOnReleaseKeyswitchTypeID = 2;
// Keyswitch types run from 0 to 3 and are compared as whole values, not as flags.
inline constexpr KeyswitchTypeID kKeyRangeTypeID = 3;

// ---- ProcessContext::state ----
// sampleRate and projectTimeSamples are always valid; the *Valid bits say
// which of the other fields carry information.
inline constexpr uint32 kPlaying = 1u << 1;
// Transport bits start at 1, not 0, and report what the host is doing, while the Valid bits report
// which fields are filled. A cycle can therefore be active without kCycleValid, and its positions
// must then not be used.
inline constexpr uint32 kCycleActive = 1u << 2;
inline constexpr uint32 kRecording = 1u << 3;
inline constexpr uint32 kSystemTimeValid = 1u << 8;
inline constexpr uint32 kProjectTimeMusicValid = 1u << 9;
// Check this bit before using the tempo. A state of playing with tempo and time signature is 2 +
// 1024 + 8192 = 9218.
inline constexpr uint32 kTempoValid = 1u << 10;
inline constexpr uint32 kBarPositionValid = 1u << 11;
inline constexpr uint32 kCycleValid = 1u << 12;
inline constexpr uint32 kTimeSigValid = 1u << 13;
inline constexpr uint32 kSmpteValid = 1u << 14;
inline constexpr uint32 kClockValid = 1u << 15;
// Bit 16 is skipped between kClockValid and this flag, so it is 131072.
inline constexpr uint32 kContTimeValid = 1u << 17;
inline constexpr uint32 kChordValid = 1u << 18;

// FrameRate::flags
inline constexpr uint32 kPullDownRate = 1u << 0;
// Independent of kPullDownRate: a rate can be pulled down, drop-frame or both, as with 29.97 drop.
inline constexpr uint32 kDropRate = 1u << 1;

// Chord::chordMask
inline constexpr int16 kChordMask = 0x0FFF;
// The upper four bits, disjoint from kChordMask. 0xF000 is 61440 and exceeds int16, so the cast
// keeps the bit pattern as -4096. Widening it to int extends the sign to 0xFFFFF000; use it on
// 16-bit values or cast to uint16 first.
inline constexpr int16 kReservedMask = static_cast<int16>(0xF000);

// ---- IProcessContextRequirements::getProcessContextRequirements ----
inline constexpr uint32 kNeedSystemTime = 1u << 0;
// Request bits are numbered separately from the ProcessContext::state bits: this one equals 2, the
// same number as kPlaying. Never pass a set of one kind where the other is expected.
inline constexpr uint32 kNeedContinousTimeSamples = 1u << 1;
inline constexpr uint32 kNeedProjectTimeMusic = 1u << 2;
inline constexpr uint32 kNeedBarPositionMusic = 1u << 3;
inline constexpr uint32 kNeedCycleMusic = 1u << 4;
inline constexpr uint32 kNeedSamplesToNextClock = 1u << 5;
// Bit 6 here, while the matching kTempoValid is bit 10. Asking for a field does not replace
// testing its Valid bit during processing.
inline constexpr uint32 kNeedTempo = 1u << 6;
inline constexpr uint32 kNeedTimeSignature = 1u << 7;
inline constexpr uint32 kNeedChord = 1u << 8;
inline constexpr uint32 kNeedFrameRate = 1u << 9;
// Covers the transport bits such as kPlaying, kCycleActive and kRecording.
inline constexpr uint32 kNeedTransportState = 1u << 10;

// ---- IEditController2::setKnobMode ----
inline constexpr KnobMode kCircularMode = 0;
// In the relative mode the value changes with the movement from where the drag began, rather than
// jumping to the pointer's angle.
inline constexpr KnobMode kRelativCircularMode = 1;
inline constexpr KnobMode kLinearMode = 2;

// ---- IPrefetchableSupport ----
inline constexpr PrefetchableSupport kIsNeverPrefetchable = 0;
inline constexpr PrefetchableSupport kIsYetPrefetchable = 1;
inline constexpr PrefetchableSupport kIsNotYetPrefetchable = 2;
// The number of states before it, not a state that may be returned.
inline constexpr PrefetchableSupport kNumPrefetchableSupport = 3;

// ---- IAutomationState::setAutomationState ----
inline constexpr int32 kNoAutomation = 0;
inline constexpr int32 kReadState = 1;
inline constexpr int32 kWriteState = 2;
// Equals kReadState | kWriteState, 1 + 2, so reading and writing can each be tested with &.
inline constexpr int32 kReadWriteState = 3;

// ---- IProgress::start ----
inline constexpr uint32 kAsyncStateRestoration = 0;
// Describes the kind of task being reported, not how far it has got.
inline constexpr uint32 kUIBackgroundTask = 1;

// ---- MIDI controller numbers (IMidiMapping, LegacyMIDICCOutEvent) ----
inline constexpr CtrlNumber kCtrlBankSelectMSB = 0;
inline constexpr CtrlNumber kCtrlModWheel = 1;
inline constexpr CtrlNumber kCtrlBreath = 2;
inline constexpr CtrlNumber kCtrlFoot = 4;
inline constexpr CtrlNumber kCtrlPortaTime = 5;
inline constexpr CtrlNumber kCtrlDataEntryMSB = 6;
inline constexpr CtrlNumber kCtrlVolume = 7;
inline constexpr CtrlNumber kCtrlBalance = 8;
inline constexpr CtrlNumber kCtrlPan = 10;
inline constexpr CtrlNumber kCtrlExpression = 11;
inline constexpr CtrlNumber kCtrlEffect1 = 12;
inline constexpr CtrlNumber kCtrlEffect2 = 13;
inline constexpr CtrlNumber kCtrlGPC1 = 16;
inline constexpr CtrlNumber kCtrlGPC2 = 17;
inline constexpr CtrlNumber kCtrlGPC3 = 18;
inline constexpr CtrlNumber kCtrlGPC4 = 19;
// In MIDI, controllers 32 to 63 carry the low seven bits for controllers 0 to 31: bank select is 0
// with 32, data entry 6 with 38. MSB 1 and LSB 5 combine to 1 * 128 + 5 = 133.
inline constexpr CtrlNumber kCtrlBankSelectLSB = 32;
inline constexpr CtrlNumber kCtrlDataEntryLSB = 38;
// MIDI switch controllers read 0 to 63 as off and 64 to 127 as on.
inline constexpr CtrlNumber kCtrlSustainOnOff = 64;
inline constexpr CtrlNumber kCtrlPortaOnOff = 65;
inline constexpr CtrlNumber kCtrlSustenutoOnOff = 66;
inline constexpr CtrlNumber kCtrlSoftPedalOnOff = 67;
inline constexpr CtrlNumber kCtrlLegatoFootSwOnOff = 68;
inline constexpr CtrlNumber kCtrlHold2OnOff = 69;
inline constexpr CtrlNumber kCtrlSoundVariation = 70;  // sound controllers 70 ... 79
inline constexpr CtrlNumber kCtrlSoundCtrler10 = 79;
inline constexpr CtrlNumber kCtrlGPC5 = 80;
inline constexpr CtrlNumber kCtrlGPC6 = 81;
inline constexpr CtrlNumber kCtrlGPC7 = 82;
inline constexpr CtrlNumber kCtrlGPC8 = 83;
inline constexpr CtrlNumber kCtrlPortaControl = 84;
inline constexpr CtrlNumber kCtrlEff1Depth = 91;
inline constexpr CtrlNumber kCtrlEff2Depth = 92;
inline constexpr CtrlNumber kCtrlEff3Depth = 93;
inline constexpr CtrlNumber kCtrlEff4Depth = 94;
inline constexpr CtrlNumber kCtrlEff5Depth = 95;
inline constexpr CtrlNumber kCtrlDataIncrement = 96;
inline constexpr CtrlNumber kCtrlDataDecrement = 97;
// For both NRPN and RPN the LSB has the lower number, the reverse of the MSB-first order of bank
// select and data entry.
inline constexpr CtrlNumber kCtrlNRPNSelectLSB = 98;
inline constexpr CtrlNumber kCtrlNRPNSelectMSB = 99;
inline constexpr CtrlNumber kCtrlRPNSelectLSB = 100;
inline constexpr CtrlNumber kCtrlRPNSelectMSB = 101;
// From 120 on, MIDI uses the numbers for channel mode messages rather than continuous controls, so
// they should not be treated as ordinary automatable controllers.
inline constexpr CtrlNumber kCtrlAllSoundsOff = 120;
inline constexpr CtrlNumber kCtrlResetAllCtrlers = 121;
inline constexpr CtrlNumber kCtrlLocalCtrlOnOff = 122;
inline constexpr CtrlNumber kCtrlAllNotesOff = 123;
inline constexpr CtrlNumber kCtrlOmniModeOff = 124;
inline constexpr CtrlNumber kCtrlOmniModeOn = 125;
inline constexpr CtrlNumber kCtrlPolyModeOnOff = 126;
inline constexpr CtrlNumber kCtrlPolyModeOn = 127;
inline constexpr CtrlNumber kAfterTouch = 128;  // channel pressure
// Pitch bend and channel pressure are separate messages in MIDI, not controllers; they get numbers
// just past 127 so that one table can cover them too.
inline constexpr CtrlNumber kPitchBend = 129;
// One more than kPitchBend: a mapping table with this many entries has valid indices 0 to 129.
inline constexpr CtrlNumber kCountCtrlNumber = 130;
// Only in LegacyMIDICCOutEvent; kCtrlProgramChange shares 130 with kCountCtrlNumber.
inline constexpr CtrlNumber kCtrlProgramChange = 130;
inline constexpr CtrlNumber kCtrlPolyPressure = 131;
inline constexpr CtrlNumber kCtrlQuarterFrame = 132;

// ---- Speakers: one bit each; a bus's channels follow ascending bit order ----
inline constexpr Speaker kSpeakerL = 1ull << 0;
inline constexpr Speaker kSpeakerR = 1ull << 1;
inline constexpr Speaker kSpeakerC = 1ull << 2;
inline constexpr Speaker kSpeakerLfe = 1ull << 3;
inline constexpr Speaker kSpeakerLs = 1ull << 4;
inline constexpr Speaker kSpeakerRs = 1ull << 5;
inline constexpr Speaker kSpeakerLc = 1ull << 6;
inline constexpr Speaker kSpeakerRc = 1ull << 7;
inline constexpr Speaker kSpeakerS = 1ull << 8;
// An alias for the same bit, so combining kSpeakerS and kSpeakerCs adds one channel, not two.
inline constexpr Speaker kSpeakerCs = kSpeakerS;
inline constexpr Speaker kSpeakerSl = 1ull << 9;
inline constexpr Speaker kSpeakerSr = 1ull << 10;
inline constexpr Speaker kSpeakerTc = 1ull << 11;
inline constexpr Speaker kSpeakerTfl = 1ull << 12;
inline constexpr Speaker kSpeakerTfc = 1ull << 13;
inline constexpr Speaker kSpeakerTfr = 1ull << 14;
inline constexpr Speaker kSpeakerTrl = 1ull << 15;
inline constexpr Speaker kSpeakerTrc = 1ull << 16;
inline constexpr Speaker kSpeakerTrr = 1ull << 17;
inline constexpr Speaker kSpeakerLfe2 = 1ull << 18;
inline constexpr Speaker kSpeakerM = 1ull << 19;
// The ambisonic channels are split: ACN0 to ACN3 use bits 20 to 23, ACN4 to ACN24 use bits 38 to
// 58. The bit is 20 + n up to 3 and 34 + n from 4 on.
inline constexpr Speaker kSpeakerACN0 = 1ull << 20;
inline constexpr Speaker kSpeakerACN1 = 1ull << 21;
inline constexpr Speaker kSpeakerACN2 = 1ull << 22;
inline constexpr Speaker kSpeakerACN3 = 1ull << 23;
inline constexpr Speaker kSpeakerTsl = 1ull << 24;
inline constexpr Speaker kSpeakerTsr = 1ull << 25;
inline constexpr Speaker kSpeakerLcs = 1ull << 26;
inline constexpr Speaker kSpeakerRcs = 1ull << 27;
inline constexpr Speaker kSpeakerBfl = 1ull << 28;
inline constexpr Speaker kSpeakerBfc = 1ull << 29;
inline constexpr Speaker kSpeakerBfr = 1ull << 30;
inline constexpr Speaker kSpeakerPl = 1ull << 31;
// From here the bits no longer fit in 32, so the 1ull operand and a 64-bit type are required;
// storing an arrangement in a uint32 would drop these speakers.
inline constexpr Speaker kSpeakerPr = 1ull << 32;
inline constexpr Speaker kSpeakerBsl = 1ull << 33;
inline constexpr Speaker kSpeakerBsr = 1ull << 34;
inline constexpr Speaker kSpeakerBrl = 1ull << 35;
inline constexpr Speaker kSpeakerBrc = 1ull << 36;
inline constexpr Speaker kSpeakerBrr = 1ull << 37;
inline constexpr Speaker kSpeakerACN4 = 1ull << 38;
inline constexpr Speaker kSpeakerACN5 = 1ull << 39;
inline constexpr Speaker kSpeakerACN6 = 1ull << 40;
inline constexpr Speaker kSpeakerACN7 = 1ull << 41;
inline constexpr Speaker kSpeakerACN8 = 1ull << 42;
inline constexpr Speaker kSpeakerACN9 = 1ull << 43;
inline constexpr Speaker kSpeakerACN10 = 1ull << 44;
inline constexpr Speaker kSpeakerACN11 = 1ull << 45;
inline constexpr Speaker kSpeakerACN12 = 1ull << 46;
inline constexpr Speaker kSpeakerACN13 = 1ull << 47;
inline constexpr Speaker kSpeakerACN14 = 1ull << 48;
inline constexpr Speaker kSpeakerACN15 = 1ull << 49;
inline constexpr Speaker kSpeakerACN16 = 1ull << 50;
inline constexpr Speaker kSpeakerACN17 = 1ull << 51;
inline constexpr Speaker kSpeakerACN18 = 1ull << 52;
inline constexpr Speaker kSpeakerACN19 = 1ull << 53;
inline constexpr Speaker kSpeakerACN20 = 1ull << 54;
inline constexpr Speaker kSpeakerACN21 = 1ull << 55;
inline constexpr Speaker kSpeakerACN22 = 1ull << 56;
inline constexpr Speaker kSpeakerACN23 = 1ull << 57;
inline constexpr Speaker kSpeakerACN24 = 1ull << 58;
inline constexpr Speaker kSpeakerLw = 1ull << 59;
inline constexpr Speaker kSpeakerRw = 1ull << 60;

// Common speaker arrangements.
namespace SpeakerArr {
inline constexpr SpeakerArrangement kEmpty = 0;
inline constexpr SpeakerArrangement kMono = kSpeakerM;  // the M bit, not C
// The number of set bits is the channel count: here 1 | 2 = 3, which has two bits and so two
// channels.
inline constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;
inline constexpr SpeakerArrangement kStereoSurround = kSpeakerLs | kSpeakerRs;
inline constexpr SpeakerArrangement kStereoCenter = kSpeakerLc | kSpeakerRc;
inline constexpr SpeakerArrangement kStereoSide = kSpeakerSl | kSpeakerSr;
inline constexpr SpeakerArrangement kStereoCLfe = kSpeakerC | kSpeakerLfe;
inline constexpr SpeakerArrangement kStereoWide = kSpeakerLw | kSpeakerRw;
inline constexpr SpeakerArrangement k30Cine = kSpeakerL | kSpeakerR | kSpeakerC;
inline constexpr SpeakerArrangement k31Cine = k30Cine | kSpeakerLfe;
// Has three channels like k30Cine, but the third is the rear centre instead of the front one;
// equal counts do not mean equal arrangements.
inline constexpr SpeakerArrangement k30Music = kSpeakerL | kSpeakerR | kSpeakerCs;
inline constexpr SpeakerArrangement k31Music = k30Music | kSpeakerLfe;
inline constexpr SpeakerArrangement k40Cine = kSpeakerL | kSpeakerR | kSpeakerC | kSpeakerCs;
inline constexpr SpeakerArrangement k41Cine = k40Cine | kSpeakerLfe;
inline constexpr SpeakerArrangement k40Music = kSpeakerL | kSpeakerR | kSpeakerLs | kSpeakerRs;
inline constexpr SpeakerArrangement k41Music = k40Music | kSpeakerLfe;
inline constexpr SpeakerArrangement k50 =
    kSpeakerL | kSpeakerR | kSpeakerC | kSpeakerLs | kSpeakerRs;
// Bits 0 to 5, or 0x3F. Although the LFE is added last, its bit 3 puts it fourth: the channels run
// L, R, C, Lfe, Ls, Rs.
inline constexpr SpeakerArrangement k51 = k50 | kSpeakerLfe;
inline constexpr SpeakerArrangement k60Cine = k50 | kSpeakerCs;
inline constexpr SpeakerArrangement k61Cine = k60Cine | kSpeakerLfe;
// Built on k40Music, so unlike k60Cine it has no centre: L, R, Ls, Rs, Sl, Sr.
inline constexpr SpeakerArrangement k60Music = k40Music | kSpeakerSl | kSpeakerSr;
inline constexpr SpeakerArrangement k61Music = k60Music | kSpeakerLfe;
inline constexpr SpeakerArrangement k70Cine = k50 | kSpeakerLc | kSpeakerRc;
inline constexpr SpeakerArrangement k71Cine = k70Cine | kSpeakerLfe;
inline constexpr SpeakerArrangement k71CineFullFront = k71Cine;
inline constexpr SpeakerArrangement k70Music = k50 | kSpeakerSl | kSpeakerSr;
// Equals 0x63F, while k71Cine is 0xFF. Both have eight channels, but the last two are Sl and Sr
// here and Lc and Rc there.
inline constexpr SpeakerArrangement k71Music = k70Music | kSpeakerLfe;
inline constexpr SpeakerArrangement k71CineSideFill = k71Music;
inline constexpr SpeakerArrangement k80Cine = k70Cine | kSpeakerCs;
inline constexpr SpeakerArrangement k81Cine = k80Cine | kSpeakerLfe;
inline constexpr SpeakerArrangement k71_2 = k71Music | kSpeakerTsl | kSpeakerTsr;
// The same value as k71_2, ten channels in all, so listing both as cases of one switch would not
// compile.
inline constexpr SpeakerArrangement k91Atmos = k71_2;
inline constexpr SpeakerArrangement k70_4 =
    k70Music | kSpeakerTfl | kSpeakerTfr | kSpeakerTrl | kSpeakerTrr;
// Twelve channels. Adding the LFE to k70_4 inserts it at index 3 and moves Ls and the channels
// after it up by one.
inline constexpr SpeakerArrangement k71_4 = k70_4 | kSpeakerLfe;
inline constexpr SpeakerArrangement kAmbi1stOrderACN =
    kSpeakerACN0 | kSpeakerACN1 | kSpeakerACN2 | kSpeakerACN3;
}  // namespace SpeakerArr

}  // namespace arvexo::vst3
