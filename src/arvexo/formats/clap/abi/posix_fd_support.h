// The posix-fd-support extension (plug-in and host): main-thread callbacks
// when a file descriptor (such as the X11 connection) is ready.
#pragma once

#ifndef ARVEXO_CLAP_ABI
#error "CLAP declarations are for the CLAP front-end only: link arvexo_clap_abi"
#endif

#include "arvexo/formats/clap/abi/host.h"
#include "arvexo/formats/clap/abi/plugin.h"

namespace arvexo::clap {

inline constexpr char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";

// Interest mask in register_fd/modify_fd, event mask in on_fd.
inline constexpr clap_posix_fd_flags_t CLAP_POSIX_FD_READ = 1 << 0;
inline constexpr clap_posix_fd_flags_t CLAP_POSIX_FD_WRITE = 1 << 1;
inline constexpr clap_posix_fd_flags_t CLAP_POSIX_FD_ERROR = 1 << 2;

// Must be offered before any descriptor is registered.
struct clap_plugin_posix_fd_support {
  // [main-thread] Level-triggered: drop WRITE interest when done writing.
  void (*on_fd)(const clap_plugin* plugin, int fd, clap_posix_fd_flags_t flags) noexcept;
};

static_assert(sizeof(clap_plugin_posix_fd_support) == 8 &&
              alignof(clap_plugin_posix_fd_support) == 8);
static_assert(offsetof(clap_plugin_posix_fd_support, on_fd) == 0);

struct clap_host_posix_fd_support {
  // [main-thread]
  bool (*register_fd)(const clap_host* host, int fd, clap_posix_fd_flags_t flags) noexcept;

  // [main-thread]
  bool (*modify_fd)(const clap_host* host, int fd, clap_posix_fd_flags_t flags) noexcept;

  // [main-thread]
  bool (*unregister_fd)(const clap_host* host, int fd) noexcept;
};

static_assert(sizeof(clap_host_posix_fd_support) == 24 && alignof(clap_host_posix_fd_support) == 8);
static_assert(offsetof(clap_host_posix_fd_support, register_fd) == 0);
static_assert(offsetof(clap_host_posix_fd_support, modify_fd) == 8);
static_assert(offsetof(clap_host_posix_fd_support, unregister_fd) == 16);

}  // namespace arvexo::clap
