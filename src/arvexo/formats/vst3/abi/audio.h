// IAudioProcessor and everything a process call carries: setup, bus buffers,
// transport context, parameter change queues and event lists.
#pragma once

#ifndef ARVEXO_VST3_ABI
#error "VST 3 declarations are for the VST 3 front-end only: link arvexo_vst3_abi"
#endif

#include "arvexo/formats/vst3/abi/constants.h"
#include "arvexo/formats/vst3/abi/funknown.h"

namespace arvexo::vst3 {

// Declared early because ProcessData holds pointers to both, while their definitions come further
// down.
struct IParameterChanges;
struct IEventList;

// ---- Processing records ----

struct ProcessSetup {
  // Three 4-byte fields end at byte 12; the double needs 8-byte alignment, so 4 bytes of padding
  // put sampleRate at 16 and the total at 24.
  int32 processMode;         // kRealtime, kPrefetch, kOffline
  int32 symbolicSampleSize;  // kSample32, kSample64
  int32 maxSamplesPerBlock;
  SampleRate sampleRate;
};
// These records cross the boundary to a separately built host by pointer, so both sides must agree
// on each byte. The assertions turn a changed field or an unexpected compiler layout into a build
// error instead of misread memory.
static_assert(sizeof(ProcessSetup) == 24 && alignof(ProcessSetup) == 8);
static_assert(offsetof(ProcessSetup, processMode) == 0);
static_assert(offsetof(ProcessSetup, symbolicSampleSize) == 4);
static_assert(offsetof(ProcessSetup, maxSamplesPerBlock) == 8);
static_assert(offsetof(ProcessSetup, sampleRate) == 16);

// One bus's channels. Which union member is valid follows
// ProcessData::symbolicSampleSize. numChannels may be 0.
struct AudioBusBuffers {
  // Four bytes of padding follow, which a writer of this record cannot rely on being zero.
  int32 numChannels;
  // With two channels, 3 marks both as silent and 2 marks channel 1 alone. The 64 bits reach
  // channels 0 to 63.
  uint64 silenceFlags;  // bit n set = channel n is all zeros
  union {
    // Points to an array of numChannels pointers, one for each channel's samples; channels are not
    // interleaved. Both union members share the same 8 bytes, so choosing the wrong one reads
    // samples at the wrong width.
    Sample32** channelBuffers32;
    Sample64** channelBuffers64;
  };
};
static_assert(sizeof(AudioBusBuffers) == 24 && alignof(AudioBusBuffers) == 8);
static_assert(offsetof(AudioBusBuffers, numChannels) == 0);
static_assert(offsetof(AudioBusBuffers, silenceFlags) == 8);
static_assert(offsetof(AudioBusBuffers, channelBuffers32) == 16);
static_assert(offsetof(AudioBusBuffers, channelBuffers64) == 16);

// The rate is a whole number and the flags refine it: 29.97 frames per second is 30 with
// pull-down, 30 * 1000 / 1001.
struct FrameRate {
  uint32 framesPerSecond;
  uint32 flags;  // kPullDownRate, kDropRate
};
static_assert(sizeof(FrameRate) == 8 && alignof(FrameRate) == 4);
static_assert(offsetof(FrameRate, flags) == 4);

struct Chord {
  uint8 keyNote;
  uint8 rootNote;
  // The field is signed, so widening it with bit 15 set extends the sign; mask after widening.
  int16 chordMask;  // kChordMask, kReservedMask
};
static_assert(sizeof(Chord) == 4 && alignof(Chord) == 2);
static_assert(offsetof(Chord, rootNote) == 1);
static_assert(offsetof(Chord, chordMask) == 2);

// Transport and timing. Fields other than sampleRate and projectTimeSamples
// are meaningful only when their bit in `state` is set.
struct ProcessContext {
  // Four bytes of padding follow before the first 8-byte field.
  uint32 state;
  double sampleRate;
  TSamples projectTimeSamples;
  int64 systemTime;               // nanoseconds
  TSamples continousTimeSamples;  // spelled as the interface spells it
  // Musical positions count quarter notes whatever the time signature. At 120 BPM and 48000 Hz one
  // quarter note lasts 60 / 120 * 48000 = 24000 samples.
  TQuarterNotes projectTimeMusic;
  TQuarterNotes barPositionMusic;
  TQuarterNotes cycleStartMusic;
  TQuarterNotes cycleEndMusic;
  double tempo;  // BPM
  // Together with the denominator this gives the bar length in quarter notes, numerator * 4 /
  // denominator: 6/8 gives 3.
  int32 timeSigNumerator;
  int32 timeSigDenominator;
  Chord chord;
  // A value of 40 is half a frame.
  int32 smpteOffsetSubframes;  // 1/80 of a frame
  FrameRate frameRate;
  // Distance to a MIDI clock, of which there are 24 per quarter note: at 120 BPM and 48000 Hz
  // clocks lie 24000 / 24 = 1000 samples apart. The field ends at byte 108 and the record is
  // padded to 112.
  int32 samplesToNextClock;
};
static_assert(sizeof(ProcessContext) == 112 && alignof(ProcessContext) == 8);
static_assert(offsetof(ProcessContext, state) == 0);
static_assert(offsetof(ProcessContext, sampleRate) == 8);
static_assert(offsetof(ProcessContext, projectTimeSamples) == 16);
static_assert(offsetof(ProcessContext, systemTime) == 24);
static_assert(offsetof(ProcessContext, continousTimeSamples) == 32);
static_assert(offsetof(ProcessContext, projectTimeMusic) == 40);
static_assert(offsetof(ProcessContext, barPositionMusic) == 48);
static_assert(offsetof(ProcessContext, cycleStartMusic) == 56);
static_assert(offsetof(ProcessContext, cycleEndMusic) == 64);
static_assert(offsetof(ProcessContext, tempo) == 72);
static_assert(offsetof(ProcessContext, timeSigNumerator) == 80);
static_assert(offsetof(ProcessContext, timeSigDenominator) == 84);
static_assert(offsetof(ProcessContext, chord) == 88);
static_assert(offsetof(ProcessContext, smpteOffsetSubframes) == 92);
static_assert(offsetof(ProcessContext, frameRate) == 96);
static_assert(offsetof(ProcessContext, samplesToNextClock) == 104);

// One process call. numSamples may be 0 with no buses at all: a call that
// only delivers parameter changes.
struct ProcessData {
  // Five 4-byte fields take 20 bytes, 4 bytes of padding follow, and seven 8-byte pointers bring
  // the total to 24 + 56 = 80. The layout therefore holds for 64-bit builds.
  int32 processMode;
  int32 symbolicSampleSize;
  // Counts frames per channel, not samples over all channels.
  int32 numSamples;
  int32 numInputs;   // audio input buses
  int32 numOutputs;  // audio output buses
  // An array of numInputs records, with outputs sized by numOutputs in the same way. When the
  // count is 0 there is no element to read.
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;
  IParameterChanges* inputParameterChanges;
  IParameterChanges* outputParameterChanges;  // may be null
  IEventList* inputEvents;                    // may be null
  IEventList* outputEvents;                   // may be null
  // Test the pointer first, then the state bits for the field that is wanted.
  ProcessContext* processContext;             // may be null
};
static_assert(sizeof(ProcessData) == 80 && alignof(ProcessData) == 8);
static_assert(offsetof(ProcessData, processMode) == 0);
static_assert(offsetof(ProcessData, symbolicSampleSize) == 4);
static_assert(offsetof(ProcessData, numSamples) == 8);
static_assert(offsetof(ProcessData, numInputs) == 12);
static_assert(offsetof(ProcessData, numOutputs) == 16);
static_assert(offsetof(ProcessData, inputs) == 24);
static_assert(offsetof(ProcessData, outputs) == 32);
static_assert(offsetof(ProcessData, inputParameterChanges) == 40);
static_assert(offsetof(ProcessData, outputParameterChanges) == 48);
static_assert(offsetof(ProcessData, inputEvents) == 56);
static_assert(offsetof(ProcessData, outputEvents) == 64);
static_assert(offsetof(ProcessData, processContext) == 72);

// ---- Event payloads ----

struct NoteOnEvent {
  // Two 2-byte fields and four 4-byte fields pack into 20 bytes with no padding.
  int16 channel;
  int16 pitch;     // 0 ... 127
  float tuning;    // cents
  float velocity;  // 0 ... 1
  int32 length;    // frames, optional
  // Later events such as note-off, poly pressure and note expression carry the same field, which
  // lets them refer to one sounding note even when two share a pitch.
  int32 noteId;    // -1 if none
};
static_assert(sizeof(NoteOnEvent) == 20 && alignof(NoteOnEvent) == 4);
static_assert(offsetof(NoteOnEvent, pitch) == 2);
static_assert(offsetof(NoteOnEvent, tuning) == 4);
static_assert(offsetof(NoteOnEvent, velocity) == 8);
static_assert(offsetof(NoteOnEvent, length) == 12);
static_assert(offsetof(NoteOnEvent, noteId) == 16);

// Field order differs from NoteOnEvent.
struct NoteOffEvent {
  // Bytes 4 to 7 hold velocity here but tuning in NoteOnEvent, so code cannot read one record
  // through the other's type.
  int16 channel;
  int16 pitch;
  float velocity;
  int32 noteId;
  float tuning;
};
static_assert(sizeof(NoteOffEvent) == 16 && alignof(NoteOffEvent) == 4);
static_assert(offsetof(NoteOffEvent, pitch) == 2);
static_assert(offsetof(NoteOffEvent, velocity) == 4);
static_assert(offsetof(NoteOffEvent, noteId) == 8);
static_assert(offsetof(NoteOffEvent, tuning) == 12);

// Holds a pointer, not the data: copying the event copies the address, and both copies then depend
// on the same bytes staying alive.
struct DataEvent {
  uint32 size;  // bytes
  uint32 type;  // kMidiSysEx
  const uint8* bytes;
};
static_assert(sizeof(DataEvent) == 16 && alignof(DataEvent) == 8);
static_assert(offsetof(DataEvent, type) == 4);
static_assert(offsetof(DataEvent, bytes) == 8);

// Has no tuning or length, so noteId sits at offset 8, as in NoteOffEvent and unlike NoteOnEvent.
struct PolyPressureEvent {
  int16 channel;
  int16 pitch;
  float pressure;  // 0 ... 1
  int32 noteId;
};
static_assert(sizeof(PolyPressureEvent) == 12 && alignof(PolyPressureEvent) == 4);
static_assert(offsetof(PolyPressureEvent, pressure) == 4);
static_assert(offsetof(PolyPressureEvent, noteId) == 8);

// Has no channel or pitch, so noteId is the sole link to the note being shaped.
struct NoteExpressionValueEvent {
  NoteExpressionTypeID typeId;
  int32 noteId;
  NoteExpressionValue value;  // 0 ... 1
};
static_assert(sizeof(NoteExpressionValueEvent) == 16 && alignof(NoteExpressionValueEvent) == 8);
static_assert(offsetof(NoteExpressionValueEvent, noteId) == 4);
static_assert(offsetof(NoteExpressionValueEvent, value) == 8);

// Three 4-byte fields end at 12 and padding moves the pointer to 16. At 24 bytes this is the
// largest payload and so sets the size of the Event union.
struct NoteExpressionTextEvent {
  NoteExpressionTypeID typeId;
  int32 noteId;
  // In UTF-16 a character beyond the basic plane counts as two code units, so this can exceed the
  // number of visible characters.
  uint32 textLen;     // code units, without the terminator
  const TChar* text;  // NUL-terminated
};
static_assert(sizeof(NoteExpressionTextEvent) == 24 && alignof(NoteExpressionTextEvent) == 8);
static_assert(offsetof(NoteExpressionTextEvent, noteId) == 4);
static_assert(offsetof(NoteExpressionTextEvent, textLen) == 8);
static_assert(offsetof(NoteExpressionTextEvent, text) == 16);

// Sent only by newer hosts (event type 8).
struct NoteExpressionIntValueEvent {
  // The offsets match NoteExpressionValueEvent, but the last 8 bytes are an integer instead of a
  // floating-point value. Only the event's type tells the two apart.
  NoteExpressionTypeID typeId;
  int32 noteId;
  uint64 value;
};
static_assert(sizeof(NoteExpressionIntValueEvent) == 16 &&
              alignof(NoteExpressionIntValueEvent) == 8);
static_assert(offsetof(NoteExpressionIntValueEvent, value) == 8);

// Four 2-byte fields fill the first 8 bytes exactly, so the pointer follows without padding.
struct ChordEvent {
  int16 root;
  int16 bassNote;
  // Each further bit is one semitone above the root: a major triad sets bits 0, 4 and 7, which is
  // 1 + 16 + 128 = 0x91.
  int16 mask;  // bit 0 = root
  uint16 textLen;
  const TChar* text;
};
static_assert(sizeof(ChordEvent) == 16 && alignof(ChordEvent) == 8);
static_assert(offsetof(ChordEvent, bassNote) == 2);
static_assert(offsetof(ChordEvent, mask) == 4);
static_assert(offsetof(ChordEvent, textLen) == 6);
static_assert(offsetof(ChordEvent, text) == 8);

// With one 2-byte field fewer than ChordEvent, textLen moves to offset 4 and 2 bytes of padding
// precede the pointer.
struct ScaleEvent {
  int16 root;
  // The low twelve bits of the example, 0xAB5, are bits 0, 2, 4, 5, 7, 9 and 11, the steps of a
  // major scale. Bits 12 and 14 repeat the first two steps an octave higher.
  int16 mask;  // bit 0 = C; 0x5AB5 = major
  uint16 textLen;
  const TChar* text;
};
static_assert(sizeof(ScaleEvent) == 16 && alignof(ScaleEvent) == 8);
static_assert(offsetof(ScaleEvent, mask) == 2);
static_assert(offsetof(ScaleEvent, textLen) == 4);
static_assert(offsetof(ScaleEvent, text) == 8);

// Output-only MIDI controller message on an event bus.
struct LegacyMIDICCOutEvent {
  // Made of single bytes, so it has no padding and alignment 1. A 14-bit pitch bend is split into
  // 7-bit halves, low half first: the centre, 8192, is value 0 and value2 64, as 64 * 128 = 8192.
  uint8 controlNumber;  // a controller number, kAfterTouch, kPitchBend, kCtrlProgramChange, ...
  int8 channel;         // 0 ... 15
  int8 value;           // 0 ... 127
  int8 value2;          // second data byte (pitch bend, poly pressure)
};
static_assert(sizeof(LegacyMIDICCOutEvent) == 4 && alignof(LegacyMIDICCOutEvent) == 1);
static_assert(offsetof(LegacyMIDICCOutEvent, channel) == 1);
static_assert(offsetof(LegacyMIDICCOutEvent, value) == 2);
static_assert(offsetof(LegacyMIDICCOutEvent, value2) == 3);

// One event; `type` selects the union member.
struct Event {
  int32 busIndex;
  // In a block of 512 frames this runs from 0 to 511.
  int32 sampleOffset;  // frames from the start of the block
  TQuarterNotes ppqPosition;
  uint16 flags;  // kIsLive, ...
  // Read this before touching the union. The members overlap, so a wrong choice still yields
  // bytes, just with another meaning.
  uint16 type;   // kNoteOnEvent, ...
  union {
    NoteOnEvent noteOn;
    NoteOffEvent noteOff;
    DataEvent data;
    PolyPressureEvent polyPressure;
    NoteExpressionValueEvent noteExpressionValue;
    NoteExpressionTextEvent noteExpressionText;
    ChordEvent chord;
    ScaleEvent scale;
    ScaleEvent scaleEvent;  // second name for `scale`: same type, same storage
    NoteExpressionIntValueEvent noteExpressionIntValue;
    LegacyMIDICCOutEvent midiCCOut;
  };
};
// The fields before the union end at 20 and are padded to 24, because some payloads need 8-byte
// alignment. The 24-byte text payload then gives 48.
static_assert(sizeof(Event) == 48 && alignof(Event) == 8);
static_assert(offsetof(Event, busIndex) == 0);
static_assert(offsetof(Event, sampleOffset) == 4);
static_assert(offsetof(Event, ppqPosition) == 8);
static_assert(offsetof(Event, flags) == 16);
static_assert(offsetof(Event, type) == 18);
static_assert(offsetof(Event, noteOn) == 24);
static_assert(offsetof(Event, noteOff) == 24);
static_assert(offsetof(Event, data) == 24);
static_assert(offsetof(Event, noteExpressionText) == 24);
static_assert(offsetof(Event, scaleEvent) == 24);
static_assert(offsetof(Event, midiCCOut) == 24);

// ---- IAudioProcessor ----

struct IAudioProcessor;
// A table of function pointers laid out by hand as the interface's virtual table. Callers reach a
// function by its slot, so the order is part of the contract: inserting or swapping entries makes
// the host call the wrong function. The first three slots are common to every interface here.
struct IAudioProcessorVtbl {
  // The iid is 16 raw bytes that may include zeros, so compare it by length and not as a C string.
  // A successful query hands the caller a reference that it must release.
  tresult (*queryInterface)(IAudioProcessor* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IAudioProcessor* self) noexcept;
  uint32 (*release)(IAudioProcessor* self) noexcept;
  // kResultTrue when the arrangements are accepted, kResultFalse otherwise.
  tresult (*setBusArrangements)(IAudioProcessor* self, SpeakerArrangement* inputs, int32 numIns,
                                SpeakerArrangement* outputs, int32 numOuts) noexcept;
  // The arrangement comes back through arr; the return value is just the status.
  tresult (*getBusArrangement)(IAudioProcessor* self, BusDirection dir, int32 index,
                               SpeakerArrangement* arr) noexcept;
  tresult (*canProcessSampleSize)(IAudioProcessor* self, int32 symbolicSampleSize) noexcept;
  uint32 (*getLatencySamples)(IAudioProcessor* self) noexcept;
  // Comes before setProcessing and process, so that buffers can be allocated here, outside the
  // audio thread, for up to maxSamplesPerBlock frames.
  tresult (*setupProcessing)(IAudioProcessor* self, ProcessSetup* setup) noexcept;
  tresult (*setProcessing)(IAudioProcessor* self, TBool state) noexcept;
  // Called on the audio thread, so an implementation must not block or allocate. As the pointer
  // type is noexcept, a function that may throw cannot be stored in this slot.
  tresult (*process)(IAudioProcessor* self, ProcessData* data) noexcept;
  uint32 (*getTailSamples)(IAudioProcessor* self) noexcept;  // kNoTail, kInfiniteTail or samples
};
// What callers hold is a pointer to an object whose first 8 bytes point to the table. An
// implementing object must therefore keep this pointer at its very start.
struct IAudioProcessor {
  const IAudioProcessorVtbl* lpVtbl;
};
// The four 32-bit words supply the 16 bytes that queryInterface is asked for. Being inline, the
// constant is one object across all files that include the header.
inline constexpr Tuid IID_IAudioProcessor =
    makeTuid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
// Three common slots plus eight of its own make 11, at 8 bytes each. The offset checks below also
// catch swapped entries, which the size alone would miss.
static_assert(sizeof(IAudioProcessorVtbl) == 8 * 11);
static_assert(offsetof(IAudioProcessorVtbl, setBusArrangements) == 8 * 3);
static_assert(offsetof(IAudioProcessorVtbl, setupProcessing) == 8 * 7);
static_assert(offsetof(IAudioProcessorVtbl, process) == 8 * 9);
static_assert(offsetof(IAudioProcessorVtbl, getTailSamples) == 8 * 10);

// ---- IAudioPresentationLatency ----

struct IAudioPresentationLatency;
struct IAudioPresentationLatencyVtbl {
  tresult (*queryInterface)(IAudioPresentationLatency* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IAudioPresentationLatency* self) noexcept;
  uint32 (*release)(IAudioPresentationLatency* self) noexcept;
  // Addressed to one bus by direction and index, so a plug-in with several buses receives a
  // separate value for each.
  tresult (*setAudioPresentationLatencySamples)(IAudioPresentationLatency* self, BusDirection dir,
                                                int32 busIndex, uint32 latencyInSamples) noexcept;
};
struct IAudioPresentationLatency {
  const IAudioPresentationLatencyVtbl* lpVtbl;
};
inline constexpr Tuid IID_IAudioPresentationLatency =
    makeTuid(0x309ECE78, 0xEB7D4FAE, 0x8B2225D9, 0x09FD08B6);
static_assert(sizeof(IAudioPresentationLatencyVtbl) == 8 * 4);
static_assert(offsetof(IAudioPresentationLatencyVtbl, setAudioPresentationLatencySamples) == 8 * 3);

// ---- IProcessContextRequirements ----

struct IProcessContextRequirements;
struct IProcessContextRequirementsVtbl {
  tresult (*queryInterface)(IProcessContextRequirements* self, const char* iid,
                            void** obj) noexcept;
  uint32 (*addRef)(IProcessContextRequirements* self) noexcept;
  uint32 (*release)(IProcessContextRequirements* self) noexcept;
  // Takes no output pointer: the mask is the return value itself, so there is no status to check.
  uint32 (*getProcessContextRequirements)(
      IProcessContextRequirements* self) noexcept;  // kNeed* mask
};
struct IProcessContextRequirements {
  const IProcessContextRequirementsVtbl* lpVtbl;
};
inline constexpr Tuid IID_IProcessContextRequirements =
    makeTuid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
static_assert(sizeof(IProcessContextRequirementsVtbl) == 8 * 4);
static_assert(offsetof(IProcessContextRequirementsVtbl, getProcessContextRequirements) == 8 * 3);

// ---- IPrefetchableSupport ----

struct IPrefetchableSupport;
struct IPrefetchableSupportVtbl {
  tresult (*queryInterface)(IPrefetchableSupport* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IPrefetchableSupport* self) noexcept;
  uint32 (*release)(IPrefetchableSupport* self) noexcept;
  // The answer is written through the pointer, so read it only after the call reports success.
  tresult (*getPrefetchableSupport)(IPrefetchableSupport* self,
                                    PrefetchableSupport* prefetchable) noexcept;
};
struct IPrefetchableSupport {
  const IPrefetchableSupportVtbl* lpVtbl;
};
inline constexpr Tuid IID_IPrefetchableSupport =
    makeTuid(0x8AE54FDA, 0xE93046B9, 0xA28555BC, 0xDC98E21E);
static_assert(sizeof(IPrefetchableSupportVtbl) == 8 * 4);
static_assert(offsetof(IPrefetchableSupportVtbl, getPrefetchableSupport) == 8 * 3);

// ---- IParameterChanges (host side) ----

struct IParamValueQueue;

struct IParameterChanges;
// The host supplies this table and the plug-in calls it, passing the object explicitly:
// changes->lpVtbl->getParameterCount(changes).
struct IParameterChangesVtbl {
  tresult (*queryInterface)(IParameterChanges* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IParameterChanges* self) noexcept;
  uint32 (*release)(IParameterChanges* self) noexcept;
  int32 (*getParameterCount)(IParameterChanges* self) noexcept;
  // Gives one queue per changed parameter, with index running from 0 to the count minus 1. Check
  // the result for null before using it.
  IParamValueQueue* (*getParameterData)(IParameterChanges* self, int32 index) noexcept;
  // The ID is passed by address, not by value.
  IParamValueQueue* (*addParameterData)(IParameterChanges* self, const ParamID* id,
                                        int32* index) noexcept;
};
struct IParameterChanges {
  const IParameterChangesVtbl* lpVtbl;
};
inline constexpr Tuid IID_IParameterChanges =
    makeTuid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
static_assert(sizeof(IParameterChangesVtbl) == 8 * 6);
static_assert(offsetof(IParameterChangesVtbl, getParameterCount) == 8 * 3);
static_assert(offsetof(IParameterChangesVtbl, getParameterData) == 8 * 4);
static_assert(offsetof(IParameterChangesVtbl, addParameterData) == 8 * 5);

// ---- IParamValueQueue (host side) ----

struct IParamValueQueueVtbl {
  tresult (*queryInterface)(IParamValueQueue* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IParamValueQueue* self) noexcept;
  uint32 (*release)(IParamValueQueue* self) noexcept;
  ParamID (*getParameterId)(IParamValueQueue* self) noexcept;
  int32 (*getPointCount)(IParamValueQueue* self) noexcept;
  // Points are ordered by sampleOffset and describe a curve of straight lines: with value 0 at
  // offset 0 and 1 at offset 100, offset 50 stands for 0.5.
  tresult (*getPoint)(IParamValueQueue* self, int32 index, int32* sampleOffset,
                      ParamValue* value) noexcept;
  // Both offset and value go in by value, and the new point's position comes back through index.
  tresult (*addPoint)(IParamValueQueue* self, int32 sampleOffset, ParamValue value,
                      int32* index) noexcept;
};
struct IParamValueQueue {
  const IParamValueQueueVtbl* lpVtbl;
};
inline constexpr Tuid IID_IParamValueQueue =
    makeTuid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
// Seven slots of 8 bytes make 56; the four after the common three are the queue's own.
static_assert(sizeof(IParamValueQueueVtbl) == 8 * 7);
static_assert(offsetof(IParamValueQueueVtbl, getParameterId) == 8 * 3);
static_assert(offsetof(IParamValueQueueVtbl, getPoint) == 8 * 5);
static_assert(offsetof(IParamValueQueueVtbl, addPoint) == 8 * 6);

// ---- IEventList (host side) ----

struct IEventListVtbl {
  tresult (*queryInterface)(IEventList* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IEventList* self) noexcept;
  uint32 (*release)(IEventList* self) noexcept;
  int32 (*getEventCount)(IEventList* self) noexcept;
  // Fills a record that the caller provides. Pointers inside it, such as those of data, text,
  // chord and scale events, still refer to memory the caller does not own.
  tresult (*getEvent)(IEventList* self, int32 index, Event* e) noexcept;
  tresult (*addEvent)(IEventList* self, Event* e) noexcept;
};
struct IEventList {
  const IEventListVtbl* lpVtbl;
};
inline constexpr Tuid IID_IEventList = makeTuid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
// Six slots of 8 bytes make 48. The size equals that of IParameterChangesVtbl, so only the offset
// checks distinguish the entries.
static_assert(sizeof(IEventListVtbl) == 8 * 6);
static_assert(offsetof(IEventListVtbl, getEventCount) == 8 * 3);
static_assert(offsetof(IEventListVtbl, getEvent) == 8 * 4);
static_assert(offsetof(IEventListVtbl, addEvent) == 8 * 5);

}  // namespace arvexo::vst3
