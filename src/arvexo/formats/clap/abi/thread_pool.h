// The thread-pool extension (plug-in and host): the host runs a plug-in's
// tasks on its own worker threads during process.
#pragma once

#ifndef ARVEXO_CLAP_ABI
#error "CLAP declarations are for the CLAP front-end only: link arvexo_clap_abi"
#endif

#include "arvexo/formats/clap/abi/host.h"
#include "arvexo/formats/clap/abi/plugin.h"

namespace arvexo::clap {

inline constexpr char CLAP_EXT_THREAD_POOL[] = "clap.thread-pool";

struct clap_plugin_thread_pool {
  // [host pool thread] Runs one task of a request_exec.
  void (*exec)(const clap_plugin* plugin, uint32_t task_index) noexcept;
};

static_assert(sizeof(clap_plugin_thread_pool) == 8 && alignof(clap_plugin_thread_pool) == 8);
static_assert(offsetof(clap_plugin_thread_pool, exec) == 0);

struct clap_host_thread_pool {
  // [audio-thread, only inside process, not concurrently, not from the pool]
  // Blocks until all num_tasks ran; false: rejected, compute them yourself.
  bool (*request_exec)(const clap_host* host, uint32_t num_tasks) noexcept;
};

static_assert(sizeof(clap_host_thread_pool) == 8 && alignof(clap_host_thread_pool) == 8);
static_assert(offsetof(clap_host_thread_pool, request_exec) == 0);

}  // namespace arvexo::clap
