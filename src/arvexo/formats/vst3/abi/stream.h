// Host byte streams used for state: IBStream, its size extension and its
// attribute extension.
#pragma once

#ifndef ARVEXO_VST3_ABI
#error "VST 3 declarations are for the VST 3 front-end only: link arvexo_vst3_abi"
#endif

#include "arvexo/formats/vst3/abi/constants.h"
#include "arvexo/formats/vst3/abi/funknown.h"

namespace arvexo::vst3 {

// The forward declaration is enough because IStreamAttributes only returns a pointer to this type.
// Code that calls through the list needs the full definition from message.h.
struct IAttributeList;

// ---- IBStream ----

// Seek modes (kIBSeekSet, kIBSeekCur, kIBSeekEnd) are in constants.h. The
// out pointers of read, write and seek may be null.
struct IBStream;
struct IBStreamVtbl {
  tresult (*queryInterface)(IBStream* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IBStream* self) noexcept;
  uint32 (*release)(IBStream* self) noexcept;
  // The count is a signed 32-bit number, so one call moves at most 2147483647 bytes. Pass
  // numBytesRead when the exact length matters, because a stream near its end can deliver fewer
  // bytes than requested.
  tresult (*read)(IBStream* self, void* buffer, int32 numBytes, int32* numBytesRead) noexcept;
  // The buffer is not const although it is the source of the data, so a caller holding const data
  // needs a cast to match the signature.
  tresult (*write)(IBStream* self, void* buffer, int32 numBytes, int32* numBytesWritten) noexcept;
  // The position is signed because an offset from the current position or the end may point
  // backwards: -16 with kIBSeekCur steps back 16 bytes. The resulting position is stored in
  // *result when that pointer is given.
  tresult (*seek)(IBStream* self, int64 pos, int32 mode, int64* result) noexcept;
  tresult (*tell)(IBStream* self, int64* pos) noexcept;
};
struct IBStream {
  const IBStreamVtbl* lpVtbl;
};
inline constexpr Tuid IID_IBStream = makeTuid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
// Seven slots make 56 bytes. All four stream methods are pinned below, since read and write have
// the same signature and a swap would otherwise compile unnoticed.
static_assert(sizeof(IBStreamVtbl) == 8 * 7);
static_assert(offsetof(IBStreamVtbl, read) == 8 * 3);
static_assert(offsetof(IBStreamVtbl, write) == 8 * 4);
static_assert(offsetof(IBStreamVtbl, seek) == 8 * 5);
static_assert(offsetof(IBStreamVtbl, tell) == 8 * 6);

// ---- ISizeableStream (optional, queried on a stream) ----

struct ISizeableStream;
// Because this interface is optional, query the stream for IID_ISizeableStream and be ready for
// kNoInterface. A successful query yields a counted pointer that must be released.
struct ISizeableStreamVtbl {
  tresult (*queryInterface)(ISizeableStream* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(ISizeableStream* self) noexcept;
  uint32 (*release)(ISizeableStream* self) noexcept;
  // The size is a 64-bit value, while one read takes a 32-bit count, so a larger stream must be
  // read in several calls.
  tresult (*getStreamSize)(ISizeableStream* self, int64* size) noexcept;
  tresult (*setStreamSize)(ISizeableStream* self, int64 size) noexcept;
};
struct ISizeableStream {
  const ISizeableStreamVtbl* lpVtbl;
};
inline constexpr Tuid IID_ISizeableStream =
    makeTuid(0x04F9549E, 0xE02F4E6E, 0x87E86A87, 0x47F4E17F);
static_assert(sizeof(ISizeableStreamVtbl) == 8 * 5);
static_assert(offsetof(ISizeableStreamVtbl, getStreamSize) == 8 * 3);
static_assert(offsetof(ISizeableStreamVtbl, setStreamSize) == 8 * 4);

// ---- IStreamAttributes (optional, queried on a stream) ----

struct IStreamAttributes;
// This interface is reached with queryInterface too and is counted in the same way.
struct IStreamAttributesVtbl {
  tresult (*queryInterface)(IStreamAttributes* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IStreamAttributes* self) noexcept;
  uint32 (*release)(IStreamAttributes* self) noexcept;
  tresult (*getFileName)(IStreamAttributes* self, char16_t* name) noexcept;  // [out] String128
  // The list comes back as the return value with no result code, so test the pointer before using
  // it.
  IAttributeList* (*getAttributes)(IStreamAttributes* self) noexcept;
};
struct IStreamAttributes {
  const IStreamAttributesVtbl* lpVtbl;
};
inline constexpr Tuid IID_IStreamAttributes =
    makeTuid(0xD6CE2FFC, 0xEFAF4B8C, 0x9E74F1BB, 0x12DA44B4);
// Five slots make 40 bytes, with the two own methods at 24 and 32.
static_assert(sizeof(IStreamAttributesVtbl) == 8 * 5);
static_assert(offsetof(IStreamAttributesVtbl, getFileName) == 8 * 3);
static_assert(offsetof(IStreamAttributesVtbl, getAttributes) == 8 * 4);

}  // namespace arvexo::vst3
