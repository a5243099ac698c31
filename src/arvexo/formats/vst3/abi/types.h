// Basic types of the VST 3 binary interface on Linux x86-64, result codes and
// the 16-byte interface/class identifier.
//
// Declarations only. Everything here mirrors the host's memory layout exactly;
// sizes are checked at compile time below.
#pragma once

#ifndef ARVEXO_VST3_ABI
#error "VST 3 declarations are for the VST 3 front-end only: link arvexo_vst3_abi"
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace arvexo::vst3 {

// Integer types under the names the interface uses. int8 is plain char
// (signed on x86-64 Linux), as in the interface's own definition.
using int8 = char;
using uint8 = uint8_t;
using uchar = unsigned char;
using int16 = int16_t;
using uint16 = uint16_t;
using int32 = int32_t;
using uint32 = uint32_t;
using int64 = int64_t;
using uint64 = uint64_t;
using TSize = int64;

using tresult = int32;
using TBool = uint8;  // 0 = false, anything else = true

using char8 = char;
using char16 = char16_t;  // one UTF-16 code unit
using TChar = char16;
using String128 = TChar[128];  // UTF-16, NUL-terminated, 256 bytes
using FIDString = const char8*;
using CString = const char8*;

// Interface and class identifiers as the host passes them: 16 raw bytes.
// As a parameter it decays to a pointer to the first byte.
using TUID = char[16];

using UCoord = int32;
using ParamID = uint32;     // plug-in range 0 ... 0x7FFFFFFF
using ParamValue = double;  // normalised 0 ... 1
using SpeakerArrangement = uint64;
using Speaker = uint64;
using Sample32 = float;
using Sample64 = double;
using SampleRate = double;
using TSamples = int64;
using TQuarterNotes = double;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using ProgramListID = int32;
using CtrlNumber = int16;
using ColorSpec = uint32;  // ARGB
using NoteExpressionTypeID = uint32;
using NoteExpressionValue = double;
using KnobMode = int32;
using KeyswitchTypeID = uint32;
using PrefetchableSupport = uint32;
using AttrID = const char*;    // attribute key of an attribute list
using TimerInterval = uint64;  // run-loop timer period in milliseconds
using FileDescriptor = int;    // run-loop event source
using ScaleFactor = float;     // view content scale

static_assert(sizeof(int8) == 1 && sizeof(TBool) == 1);
static_assert(sizeof(char16) == 2 && alignof(char16) == 2);
static_assert(sizeof(String128) == 256 && alignof(String128) == 2);
static_assert(sizeof(TUID) == 16 && alignof(TUID) == 1);
static_assert(sizeof(FIDString) == 8 && sizeof(void*) == 8);
static_assert(sizeof(tresult) == 4 && sizeof(ParamID) == 4 && sizeof(ParamValue) == 8);
static_assert(sizeof(SpeakerArrangement) == 8 && sizeof(TSamples) == 8);
static_assert(sizeof(CtrlNumber) == 2 && sizeof(FileDescriptor) == 4 && sizeof(TimerInterval) == 8);
static_assert(sizeof(ScaleFactor) == 4);

// Result codes (non-COM values, as used on Linux).
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = 0;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;

// A 16-byte identifier in memory order.
struct Tuid {
  uint8_t b[16];
};
static_assert(sizeof(Tuid) == 16 && alignof(Tuid) == 1);

// Builds an identifier from the four 32-bit words it is written as. On Linux
// each word is stored most significant byte first, so the bytes read exactly
// like the 32 hex digits of the words written one after another.
constexpr Tuid makeTuid(uint32_t l1, uint32_t l2, uint32_t l3, uint32_t l4) {
  Tuid id{};
  const uint32_t words[4] = {l1, l2, l3, l4};
  for (int w = 0; w < 4; ++w) {
    for (int i = 0; i < 4; ++i) {
      id.b[w * 4 + i] = static_cast<uint8_t>(words[w] >> (24 - 8 * i));
    }
  }
  return id;
}

// True when the 16 bytes at iid16 are the identifier id. iid16 must point at
// 16 readable bytes (callers check for null first).
inline bool iidEquals(const void* iid16, const Tuid& id) {
  return std::memcmp(iid16, id.b, sizeof id.b) == 0;
}

// The identifier as the `const char*` that interface methods take.
inline const char* tuidPtr(const Tuid& id) { return reinterpret_cast<const char*>(id.b); }

// Writes the identifier into a 16-byte TUID buffer supplied by the host.
inline void copyTuid(char* dst16, const Tuid& id) { std::memcpy(dst16, id.b, sizeof id.b); }

}  // namespace arvexo::vst3
