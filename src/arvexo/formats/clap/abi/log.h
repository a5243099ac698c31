// The log extension (host only) and its severities.
#pragma once

#ifndef ARVEXO_CLAP_ABI
#error "CLAP declarations are for the CLAP front-end only: link arvexo_clap_abi"
#endif

#include "arvexo/formats/clap/abi/host.h"

namespace arvexo::clap {

inline constexpr char CLAP_EXT_LOG[] = "clap.log";

// Severities. HOST_MISBEHAVING: a plug-in reports a host bug;
// PLUGIN_MISBEHAVING: for layers between host and plug-in.
inline constexpr clap_log_severity CLAP_LOG_DEBUG = 0;
inline constexpr clap_log_severity CLAP_LOG_INFO = 1;
inline constexpr clap_log_severity CLAP_LOG_WARNING = 2;
inline constexpr clap_log_severity CLAP_LOG_ERROR = 3;
inline constexpr clap_log_severity CLAP_LOG_FATAL = 4;
inline constexpr clap_log_severity CLAP_LOG_HOST_MISBEHAVING = 5;
inline constexpr clap_log_severity CLAP_LOG_PLUGIN_MISBEHAVING = 6;

struct clap_host_log {
  // [thread-safe]
  void (*log)(const clap_host* host, clap_log_severity severity, const char* msg) noexcept;
};

static_assert(sizeof(clap_host_log) == 8 && alignof(clap_host_log) == 8);
static_assert(offsetof(clap_host_log, log) == 0);

}  // namespace arvexo::clap
