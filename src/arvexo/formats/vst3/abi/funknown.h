// The root interface. Every interface pointer points at a record whose first
// member is a pointer to a table of function pointers; slots 0-2 of every
// table are the three FUnknown methods below.
#pragma once

#ifndef ARVEXO_VST3_ABI
#error "VST 3 declarations are for the VST 3 front-end only: link arvexo_vst3_abi"
#endif

#include "arvexo/formats/vst3/abi/types.h"

namespace arvexo::vst3 {

struct FUnknown;

struct FUnknownVtbl {
  // On success stores a counted interface pointer in *obj and returns
  // kResultOk; otherwise stores nullptr and returns kNoInterface.
  tresult (*queryInterface)(FUnknown* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(FUnknown* self) noexcept;   // returns the new count
  uint32 (*release)(FUnknown* self) noexcept;  // returns the new count; 0 destroys
};
struct FUnknown {
  const FUnknownVtbl* lpVtbl;
};
inline constexpr Tuid IID_FUnknown = makeTuid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

static_assert(sizeof(FUnknown) == 8 && alignof(FUnknown) == 8);
static_assert(sizeof(FUnknownVtbl) == 8 * 3);
static_assert(offsetof(FUnknownVtbl, queryInterface) == 0);
static_assert(offsetof(FUnknownVtbl, addRef) == 8);
static_assert(offsetof(FUnknownVtbl, release) == 16);

}  // namespace arvexo::vst3
