// Note expression and keyswitch descriptions a controller may offer.
#pragma once

#ifndef ARVEXO_VST3_ABI
#error "VST 3 declarations are for the VST 3 front-end only: link arvexo_vst3_abi"
#endif

#include "arvexo/formats/vst3/abi/constants.h"
#include "arvexo/formats/vst3/abi/funknown.h"

namespace arvexo::vst3 {

// ---- Records ----

struct NoteExpressionValueDescription {
  NoteExpressionValue defaultValue;
  NoteExpressionValue minimum;
  NoteExpressionValue maximum;
  // This int32 ends at byte 28, and the 8-byte alignment of the doubles adds four bytes of tail
  // padding.
  int32 stepCount;
};
// Three doubles and one int32 take 28 bytes, rounded up to 32. The padding counts when the record
// is embedded: in NoteExpressionTypeInfo the member after valueDesc starts at 776 + 32 = 808, not
// at 804.
static_assert(sizeof(NoteExpressionValueDescription) == 32 &&
              alignof(NoteExpressionValueDescription) == 8);
static_assert(offsetof(NoteExpressionValueDescription, minimum) == 8);
static_assert(offsetof(NoteExpressionValueDescription, maximum) == 16);
static_assert(offsetof(NoteExpressionValueDescription, stepCount) == 24);

// The whole record crosses the binary interface as one block of memory, so member order, widths
// and padding are all part of the contract. The strings are stored inline and are not pointers.
struct NoteExpressionTypeInfo {
  NoteExpressionTypeID typeId;
  // Each String128 holds 128 UTF-16 units including the NUL, so text may use at most 127 units. A
  // character outside the basic plane takes two of them.
  String128 title;
  String128 shortTitle;
  String128 units;
  int32 unitId;
  // The members before this one end at 4 + 3 * 256 + 4 = 776, a multiple of 8, so the doubles
  // inside need no padding in front.
  NoteExpressionValueDescription valueDesc;
  // Use this value only when flags contains kAssociatedParameterIDValid. The field itself has no
  // marker for an absent parameter.
  ParamID associatedParameterId;
  int32 flags;  // kIsBipolar, kIsOneShot, kIsAbsolute, kAssociatedParameterIDValid
};
// The last member ends at 812 + 4 = 816, which is already a multiple of 8, so the record has no
// tail padding.
static_assert(sizeof(NoteExpressionTypeInfo) == 816 && alignof(NoteExpressionTypeInfo) == 8);
static_assert(offsetof(NoteExpressionTypeInfo, title) == 4);
static_assert(offsetof(NoteExpressionTypeInfo, shortTitle) == 260);
static_assert(offsetof(NoteExpressionTypeInfo, units) == 516);
static_assert(offsetof(NoteExpressionTypeInfo, unitId) == 772);
static_assert(offsetof(NoteExpressionTypeInfo, valueDesc) == 776);
static_assert(offsetof(NoteExpressionTypeInfo, associatedParameterId) == 808);
static_assert(offsetof(NoteExpressionTypeInfo, flags) == 812);

// No member is wider than four bytes, so the alignment is 4, unlike the 8 of
// NoteExpressionTypeInfo. There are only two strings here, and the integers therefore start at 4 +
// 2 * 256 = 516.
struct KeyswitchInfo {
  KeyswitchTypeID typeId;
  String128 title;
  String128 shortTitle;
  int32 keyswitchMin;
  int32 keyswitchMax;
  int32 keyRemapped;
  int32 unitId;
  int32 flags;
};
// Five int32 members after byte 516 bring the size to 536 with no padding.
static_assert(sizeof(KeyswitchInfo) == 536 && alignof(KeyswitchInfo) == 4);
static_assert(offsetof(KeyswitchInfo, title) == 4);
static_assert(offsetof(KeyswitchInfo, shortTitle) == 260);
static_assert(offsetof(KeyswitchInfo, keyswitchMin) == 516);
static_assert(offsetof(KeyswitchInfo, keyswitchMax) == 520);
static_assert(offsetof(KeyswitchInfo, keyRemapped) == 524);
static_assert(offsetof(KeyswitchInfo, unitId) == 528);
static_assert(offsetof(KeyswitchInfo, flags) == 532);

// ---- INoteExpressionController ----

struct INoteExpressionController;
// A caller first asks for the count of a bus and channel, then fetches each description by index.
// The typeId found in a description is what the two string conversions expect.
struct INoteExpressionControllerVtbl {
  tresult (*queryInterface)(INoteExpressionController* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(INoteExpressionController* self) noexcept;
  uint32 (*release)(INoteExpressionController* self) noexcept;
  // The return value is the count itself and not a result code. Returning kResultFalse to signal
  // an error would be read as one available expression, so use 0 when there is nothing to offer.
  int32 (*getNoteExpressionCount)(INoteExpressionController* self, int32 busIndex,
                                  int16 channel) noexcept;
  // The index runs from 0 to count - 1. The caller owns the info record, and the implementation
  // fills it in place.
  tresult (*getNoteExpressionInfo)(INoteExpressionController* self, int32 busIndex, int16 channel,
                                   int32 noteExpressionIndex,
                                   NoteExpressionTypeInfo* info) noexcept;
  // The id is a NoteExpressionTypeID and not the index used above. The output arrives as a bare
  // pointer, so the callee cannot check its length and must stay within 128 units.
  tresult (*getNoteExpressionStringByValue)(INoteExpressionController* self, int32 busIndex,
                                            int16 channel, NoteExpressionTypeID id,
                                            NoteExpressionValue valueNormalized,
                                            char16_t* string) noexcept;  // [out] String128
  // This is the reverse of getNoteExpressionStringByValue: text goes in, and a normalised value
  // comes back through the pointer.
  tresult (*getNoteExpressionValueByString)(INoteExpressionController* self, int32 busIndex,
                                            int16 channel, NoteExpressionTypeID id,
                                            const TChar* string,
                                            NoteExpressionValue* valueNormalized) noexcept;
};
struct INoteExpressionController {
  const INoteExpressionControllerVtbl* lpVtbl;
};
inline constexpr Tuid IID_INoteExpressionController =
    makeTuid(0xB7F8F859, 0x41234872, 0x91169581, 0x4F3721A3);
static_assert(sizeof(INoteExpressionControllerVtbl) == 8 * 7);
static_assert(offsetof(INoteExpressionControllerVtbl, getNoteExpressionCount) == 8 * 3);
static_assert(offsetof(INoteExpressionControllerVtbl, getNoteExpressionValueByString) == 8 * 6);

// ---- IKeyswitchController ----

struct IKeyswitchController;
// This follows the same count and index pattern as INoteExpressionController, but has no string
// conversions and ends after five slots.
struct IKeyswitchControllerVtbl {
  tresult (*queryInterface)(IKeyswitchController* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IKeyswitchController* self) noexcept;
  uint32 (*release)(IKeyswitchController* self) noexcept;
  // As with note expressions, this is a plain count, so a result code must not be returned here.
  int32 (*getKeyswitchCount)(IKeyswitchController* self, int32 busIndex, int16 channel) noexcept;
  tresult (*getKeyswitchInfo)(IKeyswitchController* self, int32 busIndex, int16 channel,
                              int32 keySwitchIndex, KeyswitchInfo* info) noexcept;
};
struct IKeyswitchController {
  const IKeyswitchControllerVtbl* lpVtbl;
};
inline constexpr Tuid IID_IKeyswitchController =
    makeTuid(0x1F2F76D3, 0xBFFB4B96, 0xB99527A5, 0x5EBCCEF4);
// Five slots make 40 bytes, and getKeyswitchInfo takes the last one at 32.
static_assert(sizeof(IKeyswitchControllerVtbl) == 8 * 5);
static_assert(offsetof(IKeyswitchControllerVtbl, getKeyswitchInfo) == 8 * 4);

}  // namespace arvexo::vst3
