// The edit-controller side: IEditController and its records, the host's
// component and unit handlers, unit/program information, MIDI mapping, the
// connection point, and the smaller controller extensions.
#pragma once

#ifndef ARVEXO_VST3_ABI
#error "VST 3 declarations are for the VST 3 front-end only: link arvexo_vst3_abi"
#endif

#include "arvexo/formats/vst3/abi/constants.h"
#include "arvexo/formats/vst3/abi/funknown.h"

namespace arvexo::vst3 {

// Lays out the controller-side interfaces as plain structs: an interface is an object whose one
// field points to a table of function pointers, and each call passes that object back as self. The
// host hands a 16-byte identifier to queryInterface, then calls by slot position in the table it
// gets. The host asks the controller to describe, convert and set parameters; the controller
// reports user edits and changes through the handler it was given. Records are filled in place
// through out pointers. The static_asserts pin sizes, offsets and slots for 8-byte pointers, so a
// shifted field stops the build.
struct IBStream;
struct IPlugView;
struct IMessage;
struct IAttributeList;
struct IComponentHandler;

// ---- Records ----

struct ParameterInfo {
  // Stable identifier used in the calls that take a ParamID. It is separate from the paramIndex of
  // getParameterInfo, which is just a position in the list.
  ParamID id;
  String128 title;
  String128 shortTitle;
  String128 units;
  // Counts the steps between values, not the values: a toggle has 1 step and 2 values, and a
  // stepCount of 3 means 4 values.
  int32 stepCount;  // 0 continuous, 1 toggle, n discrete
  // Lies in the range 0 to 1 like the other normalized values, not in the units shown to the user.
  ParamValue defaultNormalizedValue;
  // Matches the id of a UnitInfo, which places the parameter in the unit tree.
  UnitID unitId;
  int32 flags;  // kCanAutomate, kIsReadOnly, ...
};
// The fields fit with no padding: 4 bytes of id, three texts of 256 bytes and 4 bytes of stepCount
// reach 776, a multiple of 8, so the 8-byte default value follows directly. Two 4-byte fields then
// close the record at 792. Adding or resizing a field moves what follows it and breaks the match
// with the other side of the interface.
static_assert(sizeof(ParameterInfo) == 792 && alignof(ParameterInfo) == 8);
static_assert(offsetof(ParameterInfo, id) == 0);
static_assert(offsetof(ParameterInfo, title) == 4);
static_assert(offsetof(ParameterInfo, shortTitle) == 260);
static_assert(offsetof(ParameterInfo, units) == 516);
static_assert(offsetof(ParameterInfo, stepCount) == 772);
static_assert(offsetof(ParameterInfo, defaultNormalizedValue) == 776);
static_assert(offsetof(ParameterInfo, unitId) == 784);
static_assert(offsetof(ParameterInfo, flags) == 788);

struct UnitInfo {
  UnitID id;
  // Links units into a tree by id, not by index. The root unit has no parent and carries the
  // reserved no-parent id here.
  UnitID parentUnitId;
  String128 name;
  // Refers to ProgramListInfo::id. Several units may name the same list, and a unit without
  // programs holds the reserved no-list id.
  ProgramListID programListId;
};
// 4 + 4 + 256 + 4 = 268. The 128 characters of the name are 16-bit, so the alignment stays at 4.
static_assert(sizeof(UnitInfo) == 268 && alignof(UnitInfo) == 4);
static_assert(offsetof(UnitInfo, parentUnitId) == 4);
static_assert(offsetof(UnitInfo, name) == 8);
static_assert(offsetof(UnitInfo, programListId) == 264);

struct ProgramListInfo {
  ProgramListID id;
  String128 name;
  // Bounds the programIndex arguments below: a list with programCount 8 takes the indexes 0 to 7.
  int32 programCount;
};
static_assert(sizeof(ProgramListInfo) == 264 && alignof(ProgramListInfo) == 4);
static_assert(offsetof(ProgramListInfo, name) == 4);
static_assert(offsetof(ProgramListInfo, programCount) == 260);

// Names the device or remote surface for which an XML description is wanted. The texts are 8-bit,
// unlike the UTF-16 names in the other records here, so they can't be copied across without
// conversion.
struct RepresentationInfo {
  char8 vendor[64];
  char8 name[64];
  char8 version[64];
  char8 host[64];
};
// Four arrays of 64 bytes with byte alignment, so the record has no padding and may start at any
// address.
static_assert(sizeof(RepresentationInfo) == 256 && alignof(RepresentationInfo) == 1);
static_assert(offsetof(RepresentationInfo, name) == 64);
static_assert(offsetof(RepresentationInfo, version) == 128);
static_assert(offsetof(RepresentationInfo, host) == 192);

// ---- IEditController ----

struct IEditController;
// Slot order is the contract: a caller compiled elsewhere picks a function by its offset, so
// entries must not be reordered, removed or inserted. self stands where a C++ virtual call passes
// this. Because noexcept is part of the pointer type, a function must itself be noexcept to be
// stored here, and an exception that tries to leave it ends the process instead of unwinding into
// the host.
struct IEditControllerVtbl {
  // iid points to 16 raw bytes, which may include zeros, so compare them as memory and not as a
  // string. On success obj receives a pointer that carries one reference, and the caller must
  // release it.
  tresult (*queryInterface)(IEditController* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IEditController* self) noexcept;
  // Returns the remaining count. The object may be gone once this reaches zero, so self must not
  // be used after the caller's last release.
  uint32 (*release)(IEditController* self) noexcept;
  // Comes before the other controller work and is paired with terminate. A controller that keeps
  // context for later needs its own reference to it.
  tresult (*initialize)(IEditController* self, FUnknown* context) noexcept;
  // The place to drop the references taken since initialize, such as the host context and the
  // component handler. Holding them longer can keep host objects alive in a cycle.
  tresult (*terminate)(IEditController* self) noexcept;
  // Receives the state that the processing component saved, so that the controller can bring its
  // parameter values into line with it. The controller's own data travels through setState and
  // getState instead.
  tresult (*setComponentState)(IEditController* self, IBStream* state) noexcept;
  // Reads what getState wrote earlier, possibly by another release of the plug-in. setState and
  // getState share one signature, so the compiler can't tell if the two entries are swapped.
  tresult (*setState)(IEditController* self, IBStream* state) noexcept;
  tresult (*getState)(IEditController* self, IBStream* state) noexcept;
  int32 (*getParameterCount)(IEditController* self) noexcept;
  // paramIndex runs from 0 to getParameterCount() - 1. The callee fills the caller's record, and
  // the id found there is what the later calls take.
  tresult (*getParameterInfo)(IEditController* self, int32 paramIndex,
                              ParameterInfo* info) noexcept;
  // The buffer belongs to the caller and holds 128 UTF-16 units including the terminator, so
  // longer text has to be cut. The pointer type doesn't carry that length.
  tresult (*getParamStringByValue)(IEditController* self, ParamID id, ParamValue valueNormalized,
                                   char16_t* string) noexcept;  // [out] String128
  // Here string is input, although it isn't const. The parsed result goes out normalized, so text
  // such as a frequency has to be converted back to the range 0 to 1.
  tresult (*getParamValueByString)(IEditController* self, ParamID id, char16_t* string,
                                   ParamValue* valueNormalized) noexcept;
  // Returns the value itself rather than a tresult, so there is no separate channel for reporting
  // an unknown id. The same holds for plainParamToNormalized and getParamNormalized.
  ParamValue (*normalizedParamToPlain)(IEditController* self, ParamID id,
                                       ParamValue valueNormalized) noexcept;
  // Inverse of normalizedParamToPlain. The two must agree, or a value drifts when it is converted
  // back and forth.
  ParamValue (*plainParamToNormalized)(IEditController* self, ParamID id,
                                       ParamValue plainValue) noexcept;
  ParamValue (*getParamNormalized)(IEditController* self, ParamID id) noexcept;
  // Brings the controller and its view up to date with a value the host already has. It must not
  // be answered with performEdit, since that would send the same change back to the host and could
  // loop.
  tresult (*setParamNormalized)(IEditController* self, ParamID id, ParamValue value) noexcept;
  // Supplies the object through which edits are reported. A controller that stores it takes a
  // reference and releases the previous handler when a new one arrives.
  tresult (*setComponentHandler)(IEditController* self, IComponentHandler* handler) noexcept;
  // The returned view carries a reference owned by the caller. name selects the kind of view, so
  // an unsupported name is one reason for a null result.
  IPlugView* (*createView)(IEditController* self, FIDString name) noexcept;  // may return null
};
// The table pointer is the whole object as callers see it. An implementation with several
// interfaces needs one such struct for each separate table, and each function must get from its
// self back to the full object.
struct IEditController {
  const IEditControllerVtbl* lpVtbl;
};
// The four words make up the 16 identifier bytes. They are part of the interface and must stay as
// they are, because a single changed digit makes queryInterface fail to match.
inline constexpr Tuid IID_IEditController =
    makeTuid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
// 18 slots of 8 bytes give 144. The three base slots take offsets 0, 8 and 16, which is why
// initialize sits at 8 * 3 = 24.
static_assert(sizeof(IEditControllerVtbl) == 8 * 18);
static_assert(offsetof(IEditControllerVtbl, initialize) == 8 * 3);
static_assert(offsetof(IEditControllerVtbl, setComponentState) == 8 * 5);
static_assert(offsetof(IEditControllerVtbl, getParameterInfo) == 8 * 9);
static_assert(offsetof(IEditControllerVtbl, getParamStringByValue) == 8 * 10);
static_assert(offsetof(IEditControllerVtbl, setParamNormalized) == 8 * 15);
// createView is the last of 18 slots, so its index is 17 and its offset 136.
static_assert(offsetof(IEditControllerVtbl, createView) == 8 * 17);

// ---- IEditController2 ----

struct IEditController2;
// This table does not continue IEditController: after the three base slots, slot 3 is setKnobMode
// where the other has initialize. A pointer to one must not be cast to the other; ask for it
// through queryInterface.
struct IEditController2Vtbl {
  tresult (*queryInterface)(IEditController2* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IEditController2* self) noexcept;
  uint32 (*release)(IEditController2* self) noexcept;
  tresult (*setKnobMode)(IEditController2* self, KnobMode mode) noexcept;
  // A nonzero onlyCheck asks whether help exists without opening it, so the host can decide
  // whether to offer the command. openAboutBox works the same way.
  tresult (*openHelp)(IEditController2* self, TBool onlyCheck) noexcept;
  tresult (*openAboutBox)(IEditController2* self, TBool onlyCheck) noexcept;
};
struct IEditController2 {
  const IEditController2Vtbl* lpVtbl;
};
inline constexpr Tuid IID_IEditController2 =
    makeTuid(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
static_assert(sizeof(IEditController2Vtbl) == 8 * 6);
static_assert(offsetof(IEditController2Vtbl, setKnobMode) == 8 * 3);
static_assert(offsetof(IEditController2Vtbl, openAboutBox) == 8 * 5);

// ---- IEditControllerHostEditing ----

struct IEditControllerHostEditing;
// Brackets edits that start in the host. The setParamNormalized calls for paramID fall between the
// two, so the controller can tell a gesture in progress from a single change.
struct IEditControllerHostEditingVtbl {
  tresult (*queryInterface)(IEditControllerHostEditing* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IEditControllerHostEditing* self) noexcept;
  uint32 (*release)(IEditControllerHostEditing* self) noexcept;
  tresult (*beginEditFromHost)(IEditControllerHostEditing* self, ParamID paramID) noexcept;
  // Must name the same paramID as the matching beginEditFromHost, since gestures on several
  // parameters may overlap.
  tresult (*endEditFromHost)(IEditControllerHostEditing* self, ParamID paramID) noexcept;
};
struct IEditControllerHostEditing {
  const IEditControllerHostEditingVtbl* lpVtbl;
};
inline constexpr Tuid IID_IEditControllerHostEditing =
    makeTuid(0xC1271208, 0x70594098, 0xB9DD34B3, 0x6BB0195E);
static_assert(sizeof(IEditControllerHostEditingVtbl) == 8 * 5);
static_assert(offsetof(IEditControllerHostEditingVtbl, endEditFromHost) == 8 * 4);

// ---- IComponentHandler (host side) ----

struct IComponentHandlerVtbl {
  tresult (*queryInterface)(IComponentHandler* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IComponentHandler* self) noexcept;
  uint32 (*release)(IComponentHandler* self) noexcept;
  // Opens a user gesture on one parameter. The order is beginEdit, any number of performEdit
  // calls, then endEdit with the same id, which lets the host record the gesture as one automation
  // or undo step.
  tresult (*beginEdit)(IComponentHandler* self, ParamID id) noexcept;
  // Takes the normalized value, so a plain value has to go through plainParamToNormalized first.
  // The host passes the change on to the processor.
  tresult (*performEdit)(IComponentHandler* self, ParamID id, ParamValue valueNormalized) noexcept;
  // Needed even if the gesture was cancelled or changed nothing. Without it the host may treat the
  // parameter as still held and keep automation from taking over.
  tresult (*endEdit)(IComponentHandler* self, ParamID id) noexcept;
  // flags is a bit set, so several changes can be reported in one call. The host may call back
  // into the controller to read the new data, which must therefore be in place before this call.
  tresult (*restartComponent)(IComponentHandler* self, int32 flags) noexcept;  // restart flags
};
struct IComponentHandler {
  const IComponentHandlerVtbl* lpVtbl;
};
inline constexpr Tuid IID_IComponentHandler =
    makeTuid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
// 3 base slots plus 4 edit slots give 7 * 8 = 56 bytes.
static_assert(sizeof(IComponentHandlerVtbl) == 8 * 7);
static_assert(offsetof(IComponentHandlerVtbl, beginEdit) == 8 * 3);
static_assert(offsetof(IComponentHandlerVtbl, performEdit) == 8 * 4);
static_assert(offsetof(IComponentHandlerVtbl, endEdit) == 8 * 5);
static_assert(offsetof(IComponentHandlerVtbl, restartComponent) == 8 * 6);

// ---- IComponentHandler2 (host side) ----

struct IComponentHandler2;
// An optional interface queried from the handler given to setComponentHandler. A host may lack it,
// so callers need a path that works without it.
struct IComponentHandler2Vtbl {
  tresult (*queryInterface)(IComponentHandler2* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IComponentHandler2* self) noexcept;
  uint32 (*release)(IComponentHandler2* self) noexcept;
  // Reports unsaved changes that no parameter edit would show, such as data kept in the controller
  // state.
  tresult (*setDirty)(IComponentHandler2* self, TBool state) noexcept;
  tresult (*requestOpenEditor)(IComponentHandler2* self,
                               FIDString name) noexcept;  // usually "editor"
  // Opens a group in which the edits of several parameters count as happening together. The
  // beginEdit, performEdit and endEdit calls go inside, and finishGroupEdit has to follow.
  tresult (*startGroupEdit)(IComponentHandler2* self) noexcept;
  tresult (*finishGroupEdit)(IComponentHandler2* self) noexcept;
};
struct IComponentHandler2 {
  const IComponentHandler2Vtbl* lpVtbl;
};
inline constexpr Tuid IID_IComponentHandler2 =
    makeTuid(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);
static_assert(sizeof(IComponentHandler2Vtbl) == 8 * 7);
static_assert(offsetof(IComponentHandler2Vtbl, setDirty) == 8 * 3);
static_assert(offsetof(IComponentHandler2Vtbl, finishGroupEdit) == 8 * 6);

// ---- IComponentHandlerBusActivation (host side) ----

struct IComponentHandlerBusActivation;
struct IComponentHandlerBusActivationVtbl {
  tresult (*queryInterface)(IComponentHandlerBusActivation* self, const char* iid,
                            void** obj) noexcept;
  uint32 (*addRef)(IComponentHandlerBusActivation* self) noexcept;
  uint32 (*release)(IComponentHandlerBusActivation* self) noexcept;
  // A request, not the switch itself: the host decides and then activates the bus on the
  // component. index counts within one media type and direction, so input bus 0 and output bus 0
  // are different buses.
  tresult (*requestBusActivation)(IComponentHandlerBusActivation* self, MediaType type,
                                  BusDirection dir, int32 index, TBool state) noexcept;
};
struct IComponentHandlerBusActivation {
  const IComponentHandlerBusActivationVtbl* lpVtbl;
};
inline constexpr Tuid IID_IComponentHandlerBusActivation =
    makeTuid(0x067D02C1, 0x5B4E274D, 0xA92D90FD, 0x6EAF7240);
static_assert(sizeof(IComponentHandlerBusActivationVtbl) == 8 * 4);
static_assert(offsetof(IComponentHandlerBusActivationVtbl, requestBusActivation) == 8 * 3);

// ---- IComponentHandlerSystemTime (host side) ----

struct IComponentHandlerSystemTime;
struct IComponentHandlerSystemTimeVtbl {
  tresult (*queryInterface)(IComponentHandlerSystemTime* self, const char* iid,
                            void** obj) noexcept;
  uint32 (*addRef)(IComponentHandlerSystemTime* self) noexcept;
  uint32 (*release)(IComponentHandlerSystemTime* self) noexcept;
  // Reads the same clock as the system time in the process context, so the controller can relate
  // its own events to processing. Check the result before using systemTime.
  tresult (*getSystemTime)(IComponentHandlerSystemTime* self, int64* systemTime) noexcept;
};
struct IComponentHandlerSystemTime {
  const IComponentHandlerSystemTimeVtbl* lpVtbl;
};
inline constexpr Tuid IID_IComponentHandlerSystemTime =
    makeTuid(0xF9E53056, 0xD1554CD5, 0xB7695E1B, 0x7B0F7745);
static_assert(sizeof(IComponentHandlerSystemTimeVtbl) == 8 * 4);
static_assert(offsetof(IComponentHandlerSystemTimeVtbl, getSystemTime) == 8 * 3);

// ---- IUnitHandler (host side) ----

struct IUnitHandler;
struct IUnitHandlerVtbl {
  tresult (*queryInterface)(IUnitHandler* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IUnitHandler* self) noexcept;
  uint32 (*release)(IUnitHandler* self) noexcept;
  // Tells the host which unit the user picked in the plug-in's view. The opposite direction is
  // IUnitInfo::selectUnit, which shouldn't be echoed back through this call.
  tresult (*notifyUnitSelection)(IUnitHandler* self, UnitID unitId) noexcept;
  // programIndex kAllProgramInvalid (-1) means every program of the list.
  tresult (*notifyProgramListChange)(IUnitHandler* self, ProgramListID listId,
                                     int32 programIndex) noexcept;
};
struct IUnitHandler {
  const IUnitHandlerVtbl* lpVtbl;
};
inline constexpr Tuid IID_IUnitHandler = makeTuid(0x4B5147F8, 0x4654486B, 0x8DAB30BA, 0x163A3C56);
static_assert(sizeof(IUnitHandlerVtbl) == 8 * 5);
static_assert(offsetof(IUnitHandlerVtbl, notifyUnitSelection) == 8 * 3);
static_assert(offsetof(IUnitHandlerVtbl, notifyProgramListChange) == 8 * 4);

// ---- IUnitHandler2 (host side) ----

struct IUnitHandler2;
// A table of its own with one method, not a continuation of IUnitHandler: slot 3 has a different
// meaning in each.
struct IUnitHandler2Vtbl {
  tresult (*queryInterface)(IUnitHandler2* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IUnitHandler2* self) noexcept;
  uint32 (*release)(IUnitHandler2* self) noexcept;
  // Carries no arguments, so the host can't know which assignment moved and has to ask
  // IUnitInfo::getUnitByBus again.
  tresult (*notifyUnitByBusChange)(IUnitHandler2* self) noexcept;
};
struct IUnitHandler2 {
  const IUnitHandler2Vtbl* lpVtbl;
};
inline constexpr Tuid IID_IUnitHandler2 = makeTuid(0xF89F8CDF, 0x699E4BA5, 0x96AAC9A4, 0x81452B01);
static_assert(sizeof(IUnitHandler2Vtbl) == 8 * 4);
static_assert(offsetof(IUnitHandler2Vtbl, notifyUnitByBusChange) == 8 * 3);

// ---- IUnitInfo ----

struct IUnitInfo;
// Describes the unit tree and its program lists by index, then answers by id. The host walks
// getUnitInfo and getProgramListInfo to learn the ids, and the later calls take those ids rather
// than positions.
struct IUnitInfoVtbl {
  tresult (*queryInterface)(IUnitInfo* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IUnitInfo* self) noexcept;
  uint32 (*release)(IUnitInfo* self) noexcept;
  int32 (*getUnitCount)(IUnitInfo* self) noexcept;
  // unitIndex runs from 0 to getUnitCount() - 1 and is unrelated to the id the record returns.
  tresult (*getUnitInfo)(IUnitInfo* self, int32 unitIndex, UnitInfo* info) noexcept;
  int32 (*getProgramListCount)(IUnitInfo* self) noexcept;
  tresult (*getProgramListInfo)(IUnitInfo* self, int32 listIndex, ProgramListInfo* info) noexcept;
  tresult (*getProgramName)(IUnitInfo* self, ProgramListID listId, int32 programIndex,
                            char16_t* name) noexcept;  // [out] String128
  // attributeId is an 8-bit key while the value comes back as UTF-16 text in the caller's buffer
  // of 128 units.
  tresult (*getProgramInfo)(IUnitInfo* self, ProgramListID listId, int32 programIndex,
                            CString attributeId,
                            char16_t* attributeValue) noexcept;  // [out] String128
  // The answer is a tresult, where success is 0. Compare it with the result constants, because a
  // plain truth test would read yes as no.
  tresult (*hasProgramPitchNames)(IUnitInfo* self, ProgramListID listId,
                                  int32 programIndex) noexcept;
  // midiPitch is a note number from 0 to 127, which lets a drum program name its keys one by one.
  tresult (*getProgramPitchName)(IUnitInfo* self, ProgramListID listId, int32 programIndex,
                                 int16 midiPitch, char16_t* name) noexcept;  // [out] String128
  UnitID (*getSelectedUnit)(IUnitInfo* self) noexcept;
  tresult (*selectUnit)(IUnitInfo* self, UnitID unitId) noexcept;
  // Maps a bus and channel to a unit, so the host can follow a track to the right part of a
  // multitimbral plug-in. unitId is meaningful just when the call succeeds.
  tresult (*getUnitByBus)(IUnitInfo* self, MediaType type, BusDirection dir, int32 busIndex,
                          int32 channel, UnitID* unitId) noexcept;
  // programIndex decides how the first argument is read: a negative index means listOrUnitId is a
  // unit, otherwise it is a program list. For example, (5, 2) is program 2 of list 5, and (5, -1)
  // is unit 5.
  tresult (*setUnitProgramData)(IUnitInfo* self, int32 listOrUnitId, int32 programIndex,
                                IBStream* data) noexcept;
};
struct IUnitInfo {
  const IUnitInfoVtbl* lpVtbl;
};
inline constexpr Tuid IID_IUnitInfo = makeTuid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
// 3 base slots plus 12 methods give 15 * 8 = 120 bytes.
static_assert(sizeof(IUnitInfoVtbl) == 8 * 15);
static_assert(offsetof(IUnitInfoVtbl, getUnitCount) == 8 * 3);
static_assert(offsetof(IUnitInfoVtbl, getProgramListInfo) == 8 * 6);
static_assert(offsetof(IUnitInfoVtbl, getProgramName) == 8 * 7);
static_assert(offsetof(IUnitInfoVtbl, getSelectedUnit) == 8 * 11);
static_assert(offsetof(IUnitInfoVtbl, setUnitProgramData) == 8 * 14);

// ---- IProgramListData ----

struct IProgramListData;
// Moves the data of a single program through a stream, so one program can be saved or loaded
// without the whole plug-in state.
struct IProgramListDataVtbl {
  tresult (*queryInterface)(IProgramListData* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IProgramListData* self) noexcept;
  uint32 (*release)(IProgramListData* self) noexcept;
  // Asked before the two transfer calls. As with other yes-or-no results here, success is 0 and
  // must not be tested as a boolean.
  tresult (*programDataSupported)(IProgramListData* self, ProgramListID listId) noexcept;
  tresult (*getProgramData)(IProgramListData* self, ProgramListID listId, int32 programIndex,
                            IBStream* data) noexcept;
  // Must accept what getProgramData wrote. The two have identical signatures, so their order in
  // the table is guarded by the offset assert and not by types.
  tresult (*setProgramData)(IProgramListData* self, ProgramListID listId, int32 programIndex,
                            IBStream* data) noexcept;
};
struct IProgramListData {
  const IProgramListDataVtbl* lpVtbl;
};
inline constexpr Tuid IID_IProgramListData =
    makeTuid(0x8683B01F, 0x7B354F70, 0xA2651DEC, 0x353AF4FF);
static_assert(sizeof(IProgramListDataVtbl) == 8 * 6);
static_assert(offsetof(IProgramListDataVtbl, setProgramData) == 8 * 5);

// ---- IUnitData ----

struct IUnitData;
// The counterpart of IProgramListData for data that belongs to a unit rather than to a program in
// a list, hence no programIndex.
struct IUnitDataVtbl {
  tresult (*queryInterface)(IUnitData* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IUnitData* self) noexcept;
  uint32 (*release)(IUnitData* self) noexcept;
  tresult (*unitDataSupported)(IUnitData* self, UnitID unitID) noexcept;
  tresult (*getUnitData)(IUnitData* self, UnitID unitId, IBStream* data) noexcept;
  tresult (*setUnitData)(IUnitData* self, UnitID unitId, IBStream* data) noexcept;
};
struct IUnitData {
  const IUnitDataVtbl* lpVtbl;
};
inline constexpr Tuid IID_IUnitData = makeTuid(0x6C389611, 0xD391455D, 0xB870B833, 0x94A0EFDD);
static_assert(sizeof(IUnitDataVtbl) == 8 * 6);
static_assert(offsetof(IUnitDataVtbl, setUnitData) == 8 * 5);

// ---- IMidiMapping ----

struct IMidiMapping;
struct IMidiMappingVtbl {
  tresult (*queryInterface)(IMidiMapping* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IMidiMapping* self) noexcept;
  uint32 (*release)(IMidiMapping* self) noexcept;
  // Gives the parameter driven by a MIDI controller, which the host then changes in place of
  // sending the raw message. The success code says whether an assignment exists; without one, id
  // holds nothing useful. The host may keep the answers, so a changed mapping has to be announced
  // through restartComponent.
  tresult (*getMidiControllerAssignment)(IMidiMapping* self, int32 busIndex, int16 channel,
                                         CtrlNumber midiControllerNumber, ParamID* id) noexcept;
};
struct IMidiMapping {
  const IMidiMappingVtbl* lpVtbl;
};
inline constexpr Tuid IID_IMidiMapping = makeTuid(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
static_assert(sizeof(IMidiMappingVtbl) == 8 * 4);
static_assert(offsetof(IMidiMappingVtbl, getMidiControllerAssignment) == 8 * 3);

// ---- IMidiLearn ----

struct IMidiLearn;
struct IMidiLearnVtbl {
  tresult (*queryInterface)(IMidiLearn* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IMidiLearn* self) noexcept;
  uint32 (*release)(IMidiLearn* self) noexcept;
  // Reports live controller input so that the plug-in can bind it to a parameter being learned.
  // The new binding then has to show up in getMidiControllerAssignment.
  tresult (*onLiveMIDIControllerInput)(IMidiLearn* self, int32 busIndex, int16 channel,
                                       CtrlNumber midiCC) noexcept;
};
struct IMidiLearn {
  const IMidiLearnVtbl* lpVtbl;
};
inline constexpr Tuid IID_IMidiLearn = makeTuid(0x6B2449CC, 0x419740B5, 0xAB3C79DA, 0xC5FE5C86);
static_assert(sizeof(IMidiLearnVtbl) == 8 * 4);
static_assert(offsetof(IMidiLearnVtbl, onLiveMIDIControllerInput) == 8 * 3);

// ---- IConnectionPoint ----

struct IConnectionPoint;
struct IConnectionPointVtbl {
  tresult (*queryInterface)(IConnectionPoint* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IConnectionPoint* self) noexcept;
  uint32 (*release)(IConnectionPoint* self) noexcept;
  // Links one direction only, so the host calls it on both sides, each time with the other one.
  // other may be a host object that forwards messages, so it must not be cast to the concrete
  // component or controller.
  tresult (*connect)(IConnectionPoint* self, IConnectionPoint* other) noexcept;
  // Takes the same other that connect received. Drop the stored pointer here, because the peer may
  // go away afterwards.
  tresult (*disconnect)(IConnectionPoint* self, IConnectionPoint* other) noexcept;
  // Delivers a message from the peer. The message belongs to the sender, so a receiver that wants
  // it after returning needs its own reference.
  tresult (*notify)(IConnectionPoint* self, IMessage* message) noexcept;
};
struct IConnectionPoint {
  const IConnectionPointVtbl* lpVtbl;
};
inline constexpr Tuid IID_IConnectionPoint =
    makeTuid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
static_assert(sizeof(IConnectionPointVtbl) == 8 * 6);
static_assert(offsetof(IConnectionPointVtbl, connect) == 8 * 3);
static_assert(offsetof(IConnectionPointVtbl, notify) == 8 * 5);

// ---- IParameterFunctionName ----

struct IParameterFunctionName;
struct IParameterFunctionNameVtbl {
  tresult (*queryInterface)(IParameterFunctionName* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IParameterFunctionName* self) noexcept;
  uint32 (*release)(IParameterFunctionName* self) noexcept;
  // Looks up a parameter by its role instead of its id, within one unit. functionName is 8-bit
  // text, and paramID is valid just on success.
  tresult (*getParameterIDFromFunctionName)(IParameterFunctionName* self, UnitID unitID,
                                            FIDString functionName, ParamID* paramID) noexcept;
};
struct IParameterFunctionName {
  const IParameterFunctionNameVtbl* lpVtbl;
};
inline constexpr Tuid IID_IParameterFunctionName =
    makeTuid(0x6D21E1DC, 0x91199D4B, 0xA2A02FEF, 0x6C1AE55C);
static_assert(sizeof(IParameterFunctionNameVtbl) == 8 * 4);
static_assert(offsetof(IParameterFunctionNameVtbl, getParameterIDFromFunctionName) == 8 * 3);

// ---- IAutomationState ----

struct IAutomationState;
struct IAutomationStateVtbl {
  tresult (*queryInterface)(IAutomationState* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IAutomationState* self) noexcept;
  uint32 (*release)(IAutomationState* self) noexcept;
  // Read and write are separate bits, so a state can have both set. Test the bits rather than
  // comparing with one value.
  tresult (*setAutomationState)(IAutomationState* self,
                                int32 state) noexcept;  // kNoAutomation, ...
};
struct IAutomationState {
  const IAutomationStateVtbl* lpVtbl;
};
inline constexpr Tuid IID_IAutomationState =
    makeTuid(0xB4E8287F, 0x1BB346AA, 0x83A46667, 0x68937BAB);
static_assert(sizeof(IAutomationStateVtbl) == 8 * 4);
static_assert(offsetof(IAutomationStateVtbl, setAutomationState) == 8 * 3);

// ---- IRemapParamID ----

struct IRemapParamID;
// Used when this plug-in stands in for another one in a saved project, so that existing automation
// finds its new target.
struct IRemapParamIDVtbl {
  tresult (*queryInterface)(IRemapParamID* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IRemapParamID* self) noexcept;
  uint32 (*release)(IRemapParamID* self) noexcept;
  // pluginToReplaceUID points to 16 identifier bytes, not text. oldParamID belongs to that
  // replaced plug-in, so the same number may mean another parameter here, and newParamID is the id
  // in this one.
  tresult (*getCompatibleParamID)(IRemapParamID* self, const char* pluginToReplaceUID,
                                  ParamID oldParamID, ParamID* newParamID) noexcept;
};
struct IRemapParamID {
  const IRemapParamIDVtbl* lpVtbl;
};
inline constexpr Tuid IID_IRemapParamID = makeTuid(0x2B88021E, 0x6286B646, 0xB49DF76A, 0x5663061C);
static_assert(sizeof(IRemapParamIDVtbl) == 8 * 4);
static_assert(offsetof(IRemapParamIDVtbl, getCompatibleParamID) == 8 * 3);

// ---- IXmlRepresentationController ----

struct IXmlRepresentationController;
struct IXmlRepresentationControllerVtbl {
  tresult (*queryInterface)(IXmlRepresentationController* self, const char* iid,
                            void** obj) noexcept;
  uint32 (*addRef)(IXmlRepresentationController* self) noexcept;
  uint32 (*release)(IXmlRepresentationController* self) noexcept;
  // info is the request and stream the destination: the controller writes the XML that fits the
  // described device, or fails if it has none.
  tresult (*getXmlRepresentationStream)(IXmlRepresentationController* self,
                                        RepresentationInfo* info, IBStream* stream) noexcept;
};
struct IXmlRepresentationController {
  const IXmlRepresentationControllerVtbl* lpVtbl;
};
inline constexpr Tuid IID_IXmlRepresentationController =
    makeTuid(0xA81A0471, 0x48C34DC4, 0xAC30C9E1, 0x3C8393D5);
static_assert(sizeof(IXmlRepresentationControllerVtbl) == 8 * 4);
static_assert(offsetof(IXmlRepresentationControllerVtbl, getXmlRepresentationStream) == 8 * 3);

// ---- IInfoListener (channel context) ----

struct IInfoListener;
struct IInfoListenerVtbl {
  tresult (*queryInterface)(IInfoListener* self, const char* iid, void** obj) noexcept;
  uint32 (*addRef)(IInfoListener* self) noexcept;
  uint32 (*release)(IInfoListener* self) noexcept;
  // The list holds whichever attributes the host chose to send, so a missing key is normal and
  // should leave the earlier value alone. Keep a reference, or copy the values, if they are needed
  // after the call.
  tresult (*setChannelContextInfos)(IInfoListener* self, IAttributeList* list) noexcept;
};
struct IInfoListener {
  const IInfoListenerVtbl* lpVtbl;
};
inline constexpr Tuid IID_IInfoListener = makeTuid(0x0F194781, 0x8D984ADA, 0xBBA0C1EF, 0xC011D8D0);
static_assert(sizeof(IInfoListenerVtbl) == 8 * 4);
static_assert(offsetof(IInfoListenerVtbl, setChannelContextInfos) == 8 * 3);

}  // namespace arvexo::vst3
