// What an instance tells its host, whatever the format: the front-end implements it over the
// host's own interfaces (a VST 3 component handler, a CLAP host, an LV2 UI write function).
#pragma once

#include <cstdint>

#include "arvexo/core/error.h"

namespace arvexo::engine {

class HostLink {
 public:
  virtual ~HostLink() = default;

  // An edit gesture on one parameter, with normalised values. [UI thread]
  virtual void BeginEdit(uint32_t id) = 0;
  virtual void PerformEdit(uint32_t id, double valueNormalized) = 0;
  virtual void EndEdit(uint32_t id) = 0;
  // The names of a program list changed. [UI thread]
  virtual void ProgramListChanged(int32_t listID) = 0;
  // The processor's latency changed. [any thread]
  virtual void LatencyChanged() = 0;
  // The editor changed something the host should save; ErrNotImplemented when the host
  // cannot be told. [UI thread]
  [[nodiscard]] virtual Error MarkDirty() = 0;
};

}  // namespace arvexo::engine
