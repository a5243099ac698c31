// Interfaces the host offers on its context object (the argument of
// initialize / setHostContext).
#pragma once

#ifndef ARVEXO_VST3_ABI
#error "VST 3 declarations are for the VST 3 front-end only: link arvexo_vst3_abi"
#endif

#include "arvexo/formats/vst3/abi/funknown.h"

namespace arvexo::vst3 {

// ---- IHostApplication ----

struct IHostApplication;
// The first three slots repeat the FUnknown methods in the same order, so code that knows only
// FUnknown can count references and query through this record. The host's binary finds a method by
// its byte offset, so slots must never be reordered or inserted in the middle.
struct IHostApplicationVtbl {
  tresult (*queryInterface)(IHostApplication* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IHostApplication* self) noexcept;
  uint32 (*release)(IHostApplication* self) noexcept;
  tresult (*getName)(IHostApplication* self, char16_t* name) noexcept;  // [out] String128
  // For an IMessage pass IID_IMessage as both cid and iid.
  tresult (*createInstance)(IHostApplication* self, const char* cid, const char* iid,
                            void** obj) noexcept;
};
// There is no C++ virtual dispatch here: a caller writes p->lpVtbl->getName(p, name) and passes
// the record itself as self.
struct IHostApplication {
  const IHostApplicationVtbl* lpVtbl;
};
inline constexpr Tuid IID_IHostApplication =
    makeTuid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
// Five 8-byte slots make 40 bytes, with getName at 24 and createInstance at 32. An added or moved
// slot stops the build here instead of calling the wrong function at run time.
static_assert(sizeof(IHostApplicationVtbl) == 8 * 5);
static_assert(offsetof(IHostApplicationVtbl, getName) == 8 * 3);
static_assert(offsetof(IHostApplicationVtbl, createInstance) == 8 * 4);

// ---- IPlugInterfaceSupport ----

struct IPlugInterfaceSupport;
struct IPlugInterfaceSupportVtbl {
  tresult (*queryInterface)(IPlugInterfaceSupport* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IPlugInterfaceSupport* self) noexcept;
  uint32 (*release)(IPlugInterfaceSupport* self) noexcept;
  // The iid argument is 16 raw bytes, as tuidPtr supplies, and not NUL-terminated text. Compare
  // the answer with kResultTrue, which is 0; testing it as a boolean would turn yes into no.
  tresult (*isPlugInterfaceSupported)(IPlugInterfaceSupport* self, const char* iid) noexcept;
};
struct IPlugInterfaceSupport {
  const IPlugInterfaceSupportVtbl* lpVtbl;
};
inline constexpr Tuid IID_IPlugInterfaceSupport =
    makeTuid(0x4FB58B9E, 0x9EAA4E0F, 0xAB361C1C, 0xCCB56FEA);
static_assert(sizeof(IPlugInterfaceSupportVtbl) == 8 * 4);
static_assert(offsetof(IPlugInterfaceSupportVtbl, isPlugInterfaceSupported) == 8 * 3);

// ---- IProgress ----

struct IProgress;
// The calls form a sequence: start stores an identifier in *outID, and update and finish take that
// identifier to say which operation they mean.
struct IProgressVtbl {
  tresult (*queryInterface)(IProgress* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IProgress* self) noexcept;
  uint32 (*release)(IProgress* self) noexcept;
  // type: kAsyncStateRestoration or kUIBackgroundTask.
  tresult (*start)(IProgress* self, uint32 type, const TChar* optionalDescription,
                   uint64* outID) noexcept;
  // ParamValue is normalised, so 30 of 120 finished items is reported as 0.25.
  tresult (*update)(IProgress* self, uint64 id, ParamValue normValue) noexcept;
  tresult (*finish)(IProgress* self, uint64 id) noexcept;
};
struct IProgress {
  const IProgressVtbl* lpVtbl;
};
inline constexpr Tuid IID_IProgress = makeTuid(0x00C9DC5B, 0x9D904254, 0x91A388C8, 0xB4E91B69);
static_assert(sizeof(IProgressVtbl) == 8 * 6);
// With start fixed at 24 and finish at 40, the only slot left between them, at 32, is update.
static_assert(offsetof(IProgressVtbl, start) == 8 * 3);
static_assert(offsetof(IProgressVtbl, finish) == 8 * 5);

}  // namespace arvexo::vst3
