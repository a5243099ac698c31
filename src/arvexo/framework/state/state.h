// The framework's state format: every registered parameter's normalised value by ID,
// then an optional length-framed chunk that the processor writes and reads itself.
//
//   "ARVEXO"  u32 version  i32 count  count x (u32 id, f64 value)  u32 marker
//   [u64 length  payload]                                   (version 2, marker != 0)
//   [payload to the end of the stream]                      (version 1, marker != 0)
//
// All integers and doubles are little-endian. Version 2 is written; 1 and 2 are read.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "arvexo/core/error.h"
#include "arvexo/core/io.h"

namespace arvexo::param {
class Registry;
}

namespace arvexo::state {

inline const Error& ErrNilRegistry = FixedError("state manager requires a parameter registry");
inline const Error& ErrInvalidFormat = FixedError("invalid state format");
inline const Error& ErrUnsupportedVersion = FixedError("unsupported state version");
inline const Error ErrNoCustomLoader =
    NewError("state contains custom data but no custom load function is registered");

inline constexpr std::array<uint8_t, 6> kMagic = {'A', 'R', 'V', 'E', 'X', 'O'};
inline constexpr uint32_t kVersion = 2;
// The largest custom chunk a version 2 state may carry (64 MiB).
inline constexpr uint64_t kMaxCustomLength = 64ull << 20;

// Writes the processor's custom payload.
using CustomSaveFunc = std::function<Error(Writer& w)>;
// Reads the processor's custom payload; the reader ends where the payload ends.
using CustomLoadFunc = std::function<Error(Reader& r)>;

// Saves and restores one registry. Made afresh for every state call; the registry must
// outlive it.
class Manager {
 public:
  explicit Manager(param::Registry* registry = nullptr) : registry_(registry) {}

  void SetCustomSaveFunc(CustomSaveFunc f) { customSave_ = std::move(f); }
  void SetCustomLoadFunc(CustomLoadFunc f) { customLoad_ = std::move(f); }

  // [UI thread] Writes the whole state. A failing custom save leaves the sink without a
  // custom marker.
  Error Save(Writer& sink) const;

  // [UI thread] Reads a state and applies it. Nothing is applied unless the whole state
  // was read; values of IDs that are not registered are skipped. A state with custom
  // data but no custom loader still restores the parameters and then reports
  // ErrNoCustomLoader.
  Error Load(Reader& source) const;

 private:
  param::Registry* registry_;
  CustomSaveFunc customSave_;
  CustomLoadFunc customLoad_;
};

// A manager without callbacks.
inline Manager NewManager(param::Registry* registry) { return Manager(registry); }

}  // namespace arvexo::state
