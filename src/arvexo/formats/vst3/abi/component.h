// IPluginBase and IComponent: the processor side of an instance, its buses
// and its routing description.
#pragma once

#ifndef ARVEXO_VST3_ABI
#error "VST 3 declarations are for the VST 3 front-end only: link arvexo_vst3_abi"
#endif

#include "arvexo/formats/vst3/abi/constants.h"
#include "arvexo/formats/vst3/abi/funknown.h"

namespace arvexo::vst3 {

// Declares the binary layout through which a host and a plug-in call each other's component
// objects: plain structs whose first member points to a table of functions. Each call goes through
// lpVtbl to a slot and passes the object back as self. The slot order is the contract, so the
// static assertions pin sizes and offsets for 8-byte pointers. IComponent repeats the IPluginBase
// slots first, then adds bus, routing, activation and state calls.
struct IBStream;

// ---- Records ----

struct BusInfo {
  MediaType mediaType;     // kAudio, kEvent
  BusDirection direction;  // kInput, kOutput
  int32 channelCount;      // for an event bus: the number of MIDI channels
  String128 name;
  BusType busType;  // kMain, kAux
  uint32 flags;     // kDefaultActive, kIsControlVoltage
};
// Three 4-byte fields, 256 bytes of name and two more 4-byte fields give 12 + 256 + 8 = 276, with
// no padding.
static_assert(sizeof(BusInfo) == 276 && alignof(BusInfo) == 4);
static_assert(offsetof(BusInfo, mediaType) == 0);
static_assert(offsetof(BusInfo, direction) == 4);
static_assert(offsetof(BusInfo, channelCount) == 8);
static_assert(offsetof(BusInfo, name) == 12);
static_assert(offsetof(BusInfo, busType) == 268);
static_assert(offsetof(BusInfo, flags) == 272);

// Names one channel of one bus; getRoutingInfo takes a pair of these, an input place and the
// output place it leads to.
struct RoutingInfo {
  MediaType mediaType;
  int32 busIndex;
  int32 channel;  // -1 = all channels
};
static_assert(sizeof(RoutingInfo) == 12 && alignof(RoutingInfo) == 4);
static_assert(offsetof(RoutingInfo, mediaType) == 0);
static_assert(offsetof(RoutingInfo, busIndex) == 4);
static_assert(offsetof(RoutingInfo, channel) == 8);

// ---- IPluginBase ----

struct IPluginBase;
struct IPluginBaseVtbl {
  tresult (*queryInterface)(IPluginBase* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IPluginBase* self) noexcept;
  uint32 (*release)(IPluginBase* self) noexcept;
  tresult (*initialize)(IPluginBase* self, FUnknown* context) noexcept;
  tresult (*terminate)(IPluginBase* self) noexcept;
};
struct IPluginBase {
  const IPluginBaseVtbl* lpVtbl;
};
inline constexpr Tuid IID_IPluginBase = makeTuid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
static_assert(sizeof(IPluginBaseVtbl) == 8 * 5);
static_assert(offsetof(IPluginBaseVtbl, initialize) == 8 * 3);
static_assert(offsetof(IPluginBaseVtbl, terminate) == 8 * 4);

// ---- IComponent ----

struct IComponent;
// The first five slots match IPluginBaseVtbl in order and signature apart from the self type, so
// code that knows just the base can call them. New slots may not be inserted between existing
// ones.
struct IComponentVtbl {
  tresult (*queryInterface)(IComponent* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IComponent* self) noexcept;
  uint32 (*release)(IComponent* self) noexcept;
  tresult (*initialize)(IComponent* self, FUnknown* context) noexcept;
  tresult (*terminate)(IComponent* self) noexcept;
  tresult (*getControllerClassId)(IComponent* self, char* classId) noexcept;  // [out] 16 bytes
  tresult (*setIoMode)(IComponent* self, IoMode mode) noexcept;
  int32 (*getBusCount)(IComponent* self, MediaType type, BusDirection dir) noexcept;
  // The index counts within one media type and direction, from 0 to getBusCount for the same pair
  // minus 1.
  tresult (*getBusInfo)(IComponent* self, MediaType type, BusDirection dir, int32 index,
                        BusInfo* bus) noexcept;
  tresult (*getRoutingInfo)(IComponent* self, RoutingInfo* inInfo, RoutingInfo* outInfo) noexcept;
  tresult (*activateBus)(IComponent* self, MediaType type, BusDirection dir, int32 index,
                         TBool state) noexcept;
  tresult (*setActive)(IComponent* self, TBool state) noexcept;
  tresult (*setState)(IComponent* self, IBStream* state) noexcept;
  // Has the same signature as setState, so a swap of the two would compile; the offset assertion
  // for slot 13 catches it.
  tresult (*getState)(IComponent* self, IBStream* state) noexcept;
};
struct IComponent {
  const IComponentVtbl* lpVtbl;
};
inline constexpr Tuid IID_IComponent = makeTuid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
static_assert(sizeof(IComponent) == 8);
static_assert(sizeof(IComponentVtbl) == 8 * 14);
static_assert(offsetof(IComponentVtbl, initialize) == 8 * 3);
static_assert(offsetof(IComponentVtbl, getControllerClassId) == 8 * 5);
static_assert(offsetof(IComponentVtbl, getBusInfo) == 8 * 8);
static_assert(offsetof(IComponentVtbl, setActive) == 8 * 11);
static_assert(offsetof(IComponentVtbl, getState) == 8 * 13);

}  // namespace arvexo::vst3
