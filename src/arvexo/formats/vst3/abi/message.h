// Messages exchanged over IConnectionPoint and the attribute lists they carry.
#pragma once

#ifndef ARVEXO_VST3_ABI
#error "VST 3 declarations are for the VST 3 front-end only: link arvexo_vst3_abi"
#endif

#include "arvexo/formats/vst3/abi/funknown.h"

namespace arvexo::vst3 {

// ---- IAttributeList ----

struct IAttributeList;
// Values are stored under a C string key, with one setter and getter pair for each kind of value.
// The getters return a result code and deliver the value through a pointer, so check the code
// before using the value.
struct IAttributeListVtbl {
  tresult (*queryInterface)(IAttributeList* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IAttributeList* self) noexcept;
  uint32 (*release)(IAttributeList* self) noexcept;
  tresult (*setInt)(IAttributeList* self, AttrID id, int64 value) noexcept;
  tresult (*getInt)(IAttributeList* self, AttrID id, int64* value) noexcept;
  tresult (*setFloat)(IAttributeList* self, AttrID id, double value) noexcept;
  tresult (*getFloat)(IAttributeList* self, AttrID id, double* value) noexcept;
  // No length is passed, so the UTF-16 string must end with a NUL.
  tresult (*setString)(IAttributeList* self, AttrID id, const TChar* string) noexcept;
  // sizeInBytes counts bytes, not characters.
  tresult (*getString)(IAttributeList* self, AttrID id, TChar* string, uint32 sizeInBytes) noexcept;
  // The explicit byte count lets the data contain zero bytes, which would cut a string short.
  tresult (*setBinary)(IAttributeList* self, AttrID id, const void* data,
                       uint32 sizeInBytes) noexcept;
  // Unlike getString, this fills no caller buffer: it stores a pointer and a byte count. Copy the
  // bytes if they are needed after the list is changed or released.
  tresult (*getBinary)(IAttributeList* self, AttrID id, const void** data,
                       uint32* sizeInBytes) noexcept;
};
struct IAttributeList {
  const IAttributeListVtbl* lpVtbl;
};
inline constexpr Tuid IID_IAttributeList = makeTuid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
static_assert(sizeof(IAttributeListVtbl) == 8 * 11);
// These three offsets, 24, 56 and 80, pin the first own slot, the start of the string pair and the
// last slot. A swap inside an untested pair, such as setFloat and getFloat, would still compile,
// so check the order by eye when editing.
static_assert(offsetof(IAttributeListVtbl, setInt) == 8 * 3);
static_assert(offsetof(IAttributeListVtbl, setString) == 8 * 7);
static_assert(offsetof(IAttributeListVtbl, getBinary) == 8 * 10);

// ---- IMessage (created by the host) ----

struct IMessage;
struct IMessageVtbl {
  tresult (*queryInterface)(IMessage* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IMessage* self) noexcept;
  uint32 (*release)(IMessage* self) noexcept;
  // The identifier is returned directly as a C string, so there is no result code to report a
  // failure.
  FIDString (*getMessageID)(IMessage* self) noexcept;
  void (*setMessageID)(IMessage* self, FIDString id) noexcept;
  // The list pointer is also the plain return value, with no out parameter or result code. Values
  // are read and written through this list and not through the message itself.
  IAttributeList* (*getAttributes)(IMessage* self) noexcept;
};
struct IMessage {
  const IMessageVtbl* lpVtbl;
};
inline constexpr Tuid IID_IMessage = makeTuid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
static_assert(sizeof(IMessageVtbl) == 8 * 6);
static_assert(offsetof(IMessageVtbl, getMessageID) == 8 * 3);
static_assert(offsetof(IMessageVtbl, getAttributes) == 8 * 5);

}  // namespace arvexo::vst3
