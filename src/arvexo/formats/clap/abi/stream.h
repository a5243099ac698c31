// The host's byte streams for state save and load.
//
// Transfers may be partial: loop until everything is moved, 0 (end of a
// read stream) or -1. There is no size and no seek.
#pragma once

#ifndef ARVEXO_CLAP_ABI
#error "CLAP declarations are for the CLAP front-end only: link arvexo_clap_abi"
#endif

#include "arvexo/formats/clap/abi/types.h"

namespace arvexo::clap {

struct clap_istream {
  void* ctx;  // the host's

  // [main-thread] > 0: bytes read, possibly fewer than asked; 0: end of
  // stream; -1: error.
  int64_t (*read)(const clap_istream* stream, void* buffer, uint64_t size) noexcept;
};

static_assert(sizeof(clap_istream) == 16 && alignof(clap_istream) == 8);
static_assert(offsetof(clap_istream, ctx) == 0);
static_assert(offsetof(clap_istream, read) == 8);

struct clap_ostream {
  void* ctx;  // the host's

  // [main-thread] >= 0: bytes written, possibly fewer than offered; -1:
  // error. A 0 is no error but must not be retried forever.
  int64_t (*write)(const clap_ostream* stream, const void* buffer, uint64_t size) noexcept;
};

static_assert(sizeof(clap_ostream) == 16 && alignof(clap_ostream) == 8);
static_assert(offsetof(clap_ostream, ctx) == 0);
static_assert(offsetof(clap_ostream, write) == 8);

}  // namespace arvexo::clap
