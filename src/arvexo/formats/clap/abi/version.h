// The interface version each side fills in (entry, descriptor, host) and the
// compatibility test hosts apply to it.
#pragma once

#ifndef ARVEXO_CLAP_ABI
#error "CLAP declarations are for the CLAP front-end only: link arvexo_clap_abi"
#endif

#include "arvexo/formats/clap/abi/types.h"

namespace arvexo::clap {

struct clap_version {
  uint32_t major;  // 0: development era, not ABI-stable; 1: stable ABI
  uint32_t minor;
  uint32_t revision;
};

// The version these declarations follow.
inline constexpr uint32_t CLAP_VERSION_MAJOR = 1;
inline constexpr uint32_t CLAP_VERSION_MINOR = 2;
inline constexpr uint32_t CLAP_VERSION_REVISION = 10;
inline constexpr clap_version CLAP_VERSION{CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR,
                                           CLAP_VERSION_REVISION};

// Every 1.x version is compatible; 0.x versions are compatible with nothing.
// Minor and revision never make a version incompatible.
constexpr bool clap_version_is_compatible(const clap_version& v) noexcept { return v.major >= 1; }

static_assert(sizeof(clap_version) == 12 && alignof(clap_version) == 4);
static_assert(offsetof(clap_version, major) == 0);
static_assert(offsetof(clap_version, minor) == 4);
static_assert(offsetof(clap_version, revision) == 8);

}  // namespace arvexo::clap
