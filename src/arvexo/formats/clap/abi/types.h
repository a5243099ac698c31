// Basic types and size constants of the CLAP binary interface on Linux x86-64:
// identifiers, fixed-point musical and wall-clock times, colours and the
// cross-format plug-in identifier.
//
// Declarations only. Every record in these headers mirrors the C layout the
// host uses (natural alignment, no packing); sizes and offsets are checked at
// compile time next to each declaration.
//
// Conventions shared by all headers here:
// - Each function slot takes the object it belongs to as its first argument;
//   in extension tables that is the owning clap_plugin or clap_host, not the
//   table itself.
// - Slot types are `noexcept`: nothing may unwind into a host written in C.
//   Marking a pointer type noexcept changes neither its size nor its calling
//   convention (checked below).
// - Fields and arguments holding enumerated values have the fixed-width type
//   the interface names; the values are plain constants.
// - Identifiers (extensions, factories, features, window APIs) are compared as
//   strings, never by address.
#pragma once

#ifndef ARVEXO_CLAP_ABI
#error "CLAP declarations are for the CLAP front-end only: link arvexo_clap_abi"
#endif

#include <cstddef>
#include <cstdint>

namespace arvexo::clap {

// Parameter, port, timer and configuration identifiers.
using clap_id = uint32_t;
inline constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;  // "no ID"; never a parameter ID

// Capacities, NUL included, of the fixed text arrays.
inline constexpr uint32_t CLAP_NAME_SIZE = 256;   // display names
inline constexpr uint32_t CLAP_PATH_SIZE = 1024;  // module paths ("A/B"), not file paths

// Musical time: beats x 2^31, rounded.
using clap_beattime = int64_t;
inline constexpr clap_beattime CLAP_BEATTIME_FACTOR = int64_t{1} << 31;
// Transport seconds: seconds x 2^31, rounded.
using clap_sectime = int64_t;
inline constexpr clap_sectime CLAP_SECTIME_FACTOR = int64_t{1} << 31;

// Seconds since the UNIX epoch.
using clap_timestamp = uint64_t;
inline constexpr clap_timestamp CLAP_TIMESTAMP_UNKNOWN = 0;

// Enumerated values travel in these fixed-width types.
using clap_process_status = int32_t;
using clap_note_expression = int32_t;
using clap_log_severity = int32_t;
using clap_plugin_render_mode = int32_t;
using clap_param_info_flags = uint32_t;
using clap_param_rescan_flags = uint32_t;
using clap_param_clear_flags = uint32_t;
using clap_posix_fd_flags_t = uint32_t;

// Native window handles. On Linux only the X11 window ID is used.
using clap_xwnd = unsigned long;
using clap_hwnd = void*;
using clap_nsview = void*;
using clap_uiview = void*;

struct clap_color {
  uint8_t alpha;
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};
inline constexpr clap_color CLAP_COLOR_TRANSPARENT{0, 0, 0, 0};

// Names a plug-in across formats.
struct clap_universal_plugin_id {
  const char* abi;  // lower-case format name: "clap", "vst3", "vst2", "au"
  const char* id;   // "clap": the plug-in ID; "vst3": the class ID as 8-4-4-4-12 hex text
};

static_assert(sizeof(clap_id) == 4 && alignof(clap_id) == 4);
static_assert(sizeof(clap_beattime) == 8 && alignof(clap_beattime) == 8);
static_assert(sizeof(clap_sectime) == 8 && alignof(clap_sectime) == 8);
static_assert(sizeof(clap_timestamp) == 8 && alignof(clap_timestamp) == 8);
static_assert(sizeof(clap_process_status) == 4 && sizeof(clap_note_expression) == 4);
static_assert(sizeof(clap_log_severity) == 4 && sizeof(clap_plugin_render_mode) == 4);
static_assert(sizeof(clap_param_info_flags) == 4 && sizeof(clap_param_rescan_flags) == 4);
static_assert(sizeof(clap_param_clear_flags) == 4 && sizeof(clap_posix_fd_flags_t) == 4);
static_assert(sizeof(clap_xwnd) == 8 && alignof(clap_xwnd) == 8);
static_assert(sizeof(clap_hwnd) == 8 && sizeof(clap_nsview) == 8 && sizeof(clap_uiview) == 8);
static_assert(sizeof(bool) == 1, "bool must be the 1-byte C _Bool");

static_assert(sizeof(clap_color) == 4 && alignof(clap_color) == 1);
static_assert(offsetof(clap_color, alpha) == 0);
static_assert(offsetof(clap_color, red) == 1);
static_assert(offsetof(clap_color, green) == 2);
static_assert(offsetof(clap_color, blue) == 3);

static_assert(sizeof(clap_universal_plugin_id) == 16 && alignof(clap_universal_plugin_id) == 8);
static_assert(offsetof(clap_universal_plugin_id, abi) == 0);
static_assert(offsetof(clap_universal_plugin_id, id) == 8);

// A noexcept function pointer has the size and alignment of the plain one, and
// a member of that type keeps the offset the plain member would have.
namespace detail {
struct NoexceptSlots {
  void* data;
  bool (*noexceptSlot)(const void*, double, uint32_t) noexcept;
  bool (*plainSlot)(const void*, double, uint32_t);
};
}  // namespace detail
static_assert(sizeof(bool (*)(const void*, double) noexcept) ==
              sizeof(bool (*)(const void*, double)));
static_assert(alignof(bool (*)(const void*, double) noexcept) ==
              alignof(bool (*)(const void*, double)));
static_assert(offsetof(detail::NoexceptSlots, noexceptSlot) == 8);
static_assert(offsetof(detail::NoexceptSlots, plainSlot) == 16);
static_assert(sizeof(detail::NoexceptSlots) == 24);

}  // namespace arvexo::clap
