// One CLAP process call as the engine reads it: the host's clap_process behind BlockIO.
#pragma once

#include "arvexo/core/error.h"
#include "arvexo/engine/block_io.h"
#include "arvexo/formats/clap/abi/process.h"
#include "arvexo/formats/clap/param_table.h"

namespace arvexo::engine {
class Instance;
}

namespace arvexo::clap {

// [audio thread] one per call; every host pointer may be null (read as empty).
class ProcessBlock final : public engine::BlockIO {
 public:
  // params: the instance's parameter mappings, for converting the events' plain values.
  ProcessBlock(const clap_process& process, double sampleRate, const ParamTable& params) noexcept
      : p_(process), sampleRate_(sampleRate), table_(params) {}

  int32_t NumSamples() const noexcept override;
  bool Is32Bit() const noexcept override { return is32Bit_; }
  int32_t NumInputBuses() const noexcept override;
  int32_t NumOutputBuses() const noexcept override;
  engine::HostBus InputBus(int32_t index) const noexcept override;
  engine::HostBus OutputBus(int32_t index) const noexcept override;
  void ReadTransport(process::TransportInfo& transport) const noexcept override;
  void ReadChanges(engine::ChangeSink& sink) noexcept override;
  void ReadEvents(engine::EventSink& sink) override;
  // One walk over the host's list for both.
  void ReadInput(engine::EventSink& events, engine::ChangeSink& changes) override;
  bool CanSendNotes() const noexcept override;
  void SendNote(int32_t sampleOffset, uint8_t channel, uint8_t pitch, uint8_t velocity,
                bool noteOn) noexcept override;
  void SilenceOutputs() noexcept override;
  // One pass over the host's buses before the call: clears every output's constant mask
  // (the outputs never claim to be constant) and finds whether all of them carry 32-bit
  // samples.
  void ScanBuses() noexcept;
  // ScanBuses, then the engine's process call on this block, with every read above bound at
  // compile time (they are defined beside it) instead of called through the table.
  [[nodiscard]] Error ProcessOn(engine::Instance& instance);

 private:
  // The host's list of n events, once: notes and MIDI into events, parameter values into
  // changes; either may be null, and is then not filled.
  void Walk(uint32_t n, engine::EventSink* events, engine::ChangeSink* changes);
  void WalkAll(uint32_t n, engine::EventSink& events, engine::ChangeSink& changes);

  const clap_process& p_;
  double sampleRate_;
  const ParamTable& table_;
  bool is32Bit_ = true;
};

// The event at index of a host list, or null (a missing list or slot reads as empty).
const clap_event_header* EventAt(const clap_input_events* list, uint32_t index) noexcept;
uint32_t EventCount(const clap_input_events* list) noexcept;
// A global parameter value event of the core space (every address field a wildcard);
// null for anything else.
const clap_event_param_value* GlobalParamValue(const clap_event_header* h) noexcept;

}  // namespace arvexo::clap
