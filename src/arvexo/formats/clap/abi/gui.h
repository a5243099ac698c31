// The gui extension (plug-in and host): window APIs, the window record,
// resize hints.
//
// On Linux the plug-in has no main loop of its own: its X11 events and
// redraws run from the host's timer-support and posix-fd-support callbacks.
// Opening, as hosts do it: is_api_supported, create, then embedded: set_scale,
// can_resize, set_size or get_size, set_parent; floating: set_transient,
// suggest_title; then show, hide/show ..., destroy.
#pragma once

#ifndef ARVEXO_CLAP_ABI
#error "CLAP declarations are for the CLAP front-end only: link arvexo_clap_abi"
#endif

#include "arvexo/formats/clap/abi/host.h"
#include "arvexo/formats/clap/abi/plugin.h"

namespace arvexo::clap {

inline constexpr char CLAP_EXT_GUI[] = "clap.gui";

// Window APIs. Sizes are physical pixels for x11, wayland and win32, logical
// pixels for cocoa and uikit (no set_scale there). wayland cannot embed.
inline constexpr char CLAP_WINDOW_API_X11[] = "x11";
inline constexpr char CLAP_WINDOW_API_WAYLAND[] = "wayland";
inline constexpr char CLAP_WINDOW_API_WIN32[] = "win32";
inline constexpr char CLAP_WINDOW_API_COCOA[] = "cocoa";
inline constexpr char CLAP_WINDOW_API_UIKIT[] = "uikit";

struct clap_window {
  const char* api;  // CLAP_WINDOW_API_*
  union {
    clap_nsview cocoa;
    clap_uiview uikit;
    clap_xwnd x11;  // the X11 window ID
    clap_hwnd win32;
    void* ptr;  // another API's handle
  };
};

static_assert(sizeof(clap_window) == 16 && alignof(clap_window) == 8);
static_assert(offsetof(clap_window, api) == 0);
static_assert(offsetof(clap_window, cocoa) == 8);
static_assert(offsetof(clap_window, uikit) == 8);
static_assert(offsetof(clap_window, x11) == 8);
static_assert(offsetof(clap_window, win32) == 8);
static_assert(offsetof(clap_window, ptr) == 8);

// The aspect ratio counts only when both directions resize and
// preserve_aspect_ratio is set.
struct clap_gui_resize_hints {
  bool can_resize_horizontally;
  bool can_resize_vertically;
  bool preserve_aspect_ratio;
  uint32_t aspect_ratio_width;
  uint32_t aspect_ratio_height;
};

static_assert(sizeof(clap_gui_resize_hints) == 12 && alignof(clap_gui_resize_hints) == 4);
static_assert(offsetof(clap_gui_resize_hints, can_resize_horizontally) == 0);
static_assert(offsetof(clap_gui_resize_hints, can_resize_vertically) == 1);
static_assert(offsetof(clap_gui_resize_hints, preserve_aspect_ratio) == 2);
static_assert(offsetof(clap_gui_resize_hints, aspect_ratio_width) == 4);
static_assert(offsetof(clap_gui_resize_hints, aspect_ratio_height) == 8);

struct clap_plugin_gui {
  // [main-thread] Can api work embedded (false) or floating (true)?
  bool (*is_api_supported)(const clap_plugin* plugin, const char* api, bool is_floating) noexcept;

  // [main-thread] A hint; *api points at a constant string.
  bool (*get_preferred_api)(const clap_plugin* plugin, const char** api,
                            bool* is_floating) noexcept;

  // [main-thread] Allocates the GUI, not visible yet. Floating: the plug-in
  // makes its own window (api may be null or blank); embedded: waits for set_parent.
  bool (*create)(const clap_plugin* plugin, const char* api, bool is_floating) noexcept;

  // [main-thread] Frees everything the GUI holds.
  void (*destroy)(const clap_plugin* plugin) noexcept;

  // [main-thread] Absolute factor, 1.0 = 100 %; physical-pixel APIs only.
  // false: ignored, the plug-in reads the system's scale itself.
  bool (*set_scale)(const clap_plugin* plugin, double scale) noexcept;

  // [main-thread] Current size in the API's pixels; only after create.
  bool (*get_size)(const clap_plugin* plugin, uint32_t* width, uint32_t* height) noexcept;

  // [main-thread & embedded] Whether the user may drag-resize.
  bool (*can_resize)(const clap_plugin* plugin) noexcept;

  // [main-thread & embedded]
  bool (*get_resize_hints)(const clap_plugin* plugin, clap_gui_resize_hints* hints) noexcept;

  // [main-thread & embedded] Rounds *width, *height to the nearest usable
  // size; changes nothing.
  bool (*adjust_size)(const clap_plugin* plugin, uint32_t* width, uint32_t* height) noexcept;

  // [main-thread & embedded]
  bool (*set_size)(const clap_plugin* plugin, uint32_t width, uint32_t height) noexcept;

  // [main-thread & embedded] Embeds into the host's window (X11: its XID).
  bool (*set_parent)(const clap_plugin* plugin, const clap_window* window) noexcept;

  // [main-thread & floating] Keeps the floating window above this one.
  bool (*set_transient)(const clap_plugin* plugin, const clap_window* window) noexcept;

  // [main-thread & floating]
  void (*suggest_title)(const clap_plugin* plugin, const char* title) noexcept;

  // [main-thread]
  bool (*show)(const clap_plugin* plugin) noexcept;

  // [main-thread] Hides, keeping the resources (stop redraw timers).
  bool (*hide)(const clap_plugin* plugin) noexcept;
};

static_assert(sizeof(clap_plugin_gui) == 120 && alignof(clap_plugin_gui) == 8);
static_assert(offsetof(clap_plugin_gui, is_api_supported) == 0);
static_assert(offsetof(clap_plugin_gui, get_preferred_api) == 8);
static_assert(offsetof(clap_plugin_gui, create) == 16);
static_assert(offsetof(clap_plugin_gui, destroy) == 24);
static_assert(offsetof(clap_plugin_gui, set_scale) == 32);
static_assert(offsetof(clap_plugin_gui, get_size) == 40);
static_assert(offsetof(clap_plugin_gui, can_resize) == 48);
static_assert(offsetof(clap_plugin_gui, get_resize_hints) == 56);
static_assert(offsetof(clap_plugin_gui, adjust_size) == 64);
static_assert(offsetof(clap_plugin_gui, set_size) == 72);
static_assert(offsetof(clap_plugin_gui, set_parent) == 80);
static_assert(offsetof(clap_plugin_gui, set_transient) == 88);
static_assert(offsetof(clap_plugin_gui, suggest_title) == 96);
static_assert(offsetof(clap_plugin_gui, show) == 104);
static_assert(offsetof(clap_plugin_gui, hide) == 112);

struct clap_host_gui {
  // [thread-safe & embedded] The host reads get_resize_hints again.
  void (*resize_hints_changed)(const clap_host* host) noexcept;

  // [thread-safe & embedded] true: accepted (the host need not call
  // set_size). Off the main thread true only means queued, and the host may
  // later call set_size to revert.
  bool (*request_resize)(const clap_host* host, uint32_t width, uint32_t height) noexcept;

  // [thread-safe]
  bool (*request_show)(const clap_host* host) noexcept;

  // [thread-safe]
  bool (*request_hide)(const clap_host* host) noexcept;

  // [thread-safe] The floating window was closed or the GUI connection lost;
  // was_destroyed: the host must call gui destroy to acknowledge.
  void (*closed)(const clap_host* host, bool was_destroyed) noexcept;
};

static_assert(sizeof(clap_host_gui) == 40 && alignof(clap_host_gui) == 8);
static_assert(offsetof(clap_host_gui, resize_hints_changed) == 0);
static_assert(offsetof(clap_host_gui, request_resize) == 8);
static_assert(offsetof(clap_host_gui, request_show) == 16);
static_assert(offsetof(clap_host_gui, request_hide) == 24);
static_assert(offsetof(clap_host_gui, closed) == 32);

}  // namespace arvexo::clap
