// clap_host: the host's table handed to create_plugin, valid until after the
// instance's destroy.
#pragma once

#ifndef ARVEXO_CLAP_ABI
#error "CLAP declarations are for the CLAP front-end only: link arvexo_clap_abi"
#endif

#include "arvexo/formats/clap/abi/version.h"

namespace arvexo::clap {

// Pass on exactly the pointer received, never a copy: hosts find themselves
// through host_data. No host function may be called inside create_plugin.
struct clap_host {
  struct clap_version clap_version;
  void* host_data;   // the host's own; never touched by the plug-in
  const char* name;  // mandatory, e.g. "Bitwig Studio"
  const char* vendor;
  const char* url;
  const char* version;  // mandatory

  // [thread-safe] The host's table for extension_id, or nullptr; valid until
  // after the instance's destroy. Not before the plug-in's init.
  const void* (*get_extension)(const clap_host* host, const char* extension_id) noexcept;

  // [thread-safe] Asks for deactivate + activate at a time the host chooses.
  void (*request_restart)(const clap_host* host) noexcept;

  // [thread-safe] Asks to activate (if needed) and resume processing.
  void (*request_process)(const clap_host* host) noexcept;

  // [thread-safe] Asks for one later clap_plugin::on_main_thread(); repeated
  // requests may be folded into one call.
  void (*request_callback)(const clap_host* host) noexcept;
};

static_assert(sizeof(clap_host) == 88 && alignof(clap_host) == 8);
static_assert(offsetof(clap_host, clap_version) == 0);
static_assert(offsetof(clap_host, host_data) == 16);
static_assert(offsetof(clap_host, name) == 24);
static_assert(offsetof(clap_host, vendor) == 32);
static_assert(offsetof(clap_host, url) == 40);
static_assert(offsetof(clap_host, version) == 48);
static_assert(offsetof(clap_host, get_extension) == 56);
static_assert(offsetof(clap_host, request_restart) == 64);
static_assert(offsetof(clap_host, request_process) == 72);
static_assert(offsetof(clap_host, request_callback) == 80);

}  // namespace arvexo::clap
