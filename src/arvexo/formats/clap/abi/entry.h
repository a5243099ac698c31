// The record a plug-in library exports: the data symbol `clap_entry`.
//
// Hosts dlsym("clap_entry") and read this record; it is data, not a function.
// The definition must sit in the global namespace with C linkage and default
// visibility, in the single-declaration form below: inside an `extern "C" { }`
// block a `const` object keeps internal linkage and nothing is exported.
//   extern "C" [[gnu::visibility("default")]]
//   const arvexo::clap::clap_plugin_entry clap_entry = {...};
// Check with `nm -D --defined-only`.
#pragma once

#ifndef ARVEXO_CLAP_ABI
#error "CLAP declarations are for the CLAP front-end only: link arvexo_clap_abi"
#endif

#include "arvexo/formats/clap/abi/version.h"

namespace arvexo::clap {

// The exported symbol's name.
inline constexpr char CLAP_ENTRY_SYMBOL[] = "clap_entry";

struct clap_plugin_entry {
  struct clap_version clap_version;  // the version the library was built against

  // [any thread, never concurrently with another call into the library]
  // First call. plugin_path is the .clap file. Fast, no GUI. May come again
  // before deinit (a host and a wrapper in one process): count the calls and
  // do the work on the first only. false: the host calls nothing else.
  bool (*init)(const char* plugin_path) noexcept;

  // [any thread, never concurrently with another call into the library]
  // Undoes init; after it only init may be called. A surplus deinit must be harmless.
  void (*deinit)() noexcept;

  // [thread-safe] The factory for factory_id (compared as a string), or
  // nullptr. The table stays owned by the library.
  const void* (*get_factory)(const char* factory_id) noexcept;
};

static_assert(sizeof(clap_plugin_entry) == 40 && alignof(clap_plugin_entry) == 8);
static_assert(offsetof(clap_plugin_entry, clap_version) == 0);
static_assert(offsetof(clap_plugin_entry, init) == 16);
static_assert(offsetof(clap_plugin_entry, deinit) == 24);
static_assert(offsetof(clap_plugin_entry, get_factory) == 32);

}  // namespace arvexo::clap
