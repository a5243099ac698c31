// The neutral inputs and outputs of one process call. A front-end implements BlockIO over
// its host's records for the length of one call; the engine reads buffers, transport,
// parameter changes and events through it and hands output notes back.
#pragma once

#include <cstdint>
#include <vector>

#include "arvexo/framework/process/context.h"
#include "arvexo/midi/event.h"

namespace arvexo::engine {

// One bus as the host passes it: a table of channel pointers (entries may be null).
struct HostBus {
  int32_t numChannels = 0;
  float* const* channels = nullptr;
};

// Where a front-end puts the block's parameter changes: one point each, normalised value
// and sample offset as the host sent them (the engine clamps and sorts).
class ChangeSink {
 public:
  explicit ChangeSink(process::Context& ctx) noexcept : ctx_(ctx) {}
  void Add(uint32_t id, double value, int32_t sampleOffset) noexcept {
    ctx_.AddParameterChange(id, value, sampleOffset);
  }
  // A plain value, as formats with plain-valued automation send it; converted with the
  // parameter's own mapping, so the same change sent either way lands on the same value.
  void AddPlain(uint32_t id, double plain, int32_t sampleOffset) {
    Add(id, ctx_.PlainToNormalized(id, plain), sampleOffset);
  }

 private:
  process::Context& ctx_;
};

// Where a front-end puts the block's note events, in the host's order, offsets relative to
// the block. Room for 128 events is made at set-up; a block with more grows it once.
class EventSink {
 public:
  explicit EventSink(std::vector<midi::Event>& events) noexcept : events_(events) {}
  void Add(const midi::Event& e) { events_.push_back(e); }

 private:
  std::vector<midi::Event>& events_;
};

// [audio thread] every method: no allocation, no lock.
class BlockIO {
 public:
  // The block's length in samples, as the host gives it.
  virtual int32_t NumSamples() const noexcept = 0;
  // False when the host's buffers are not 32-bit floats.
  virtual bool Is32Bit() const noexcept = 0;
  virtual int32_t NumInputBuses() const noexcept = 0;
  virtual int32_t NumOutputBuses() const noexcept = 0;
  virtual HostBus InputBus(int32_t index) const noexcept = 0;
  virtual HostBus OutputBus(int32_t index) const noexcept = 0;
  // Fills every field of the transport the host reports, and clears the rest.
  virtual void ReadTransport(process::TransportInfo& transport) const noexcept = 0;
  virtual void ReadChanges(ChangeSink& sink) noexcept = 0;
  virtual void ReadEvents(EventSink& sink) = 0;
  // The block's events, then its changes. A format whose host sends both in one list
  // overrides this to walk the list once.
  virtual void ReadInput(EventSink& events, ChangeSink& changes) {
    ReadEvents(events);
    ReadChanges(changes);
  }
  // False when the host took no output events this block.
  virtual bool CanSendNotes() const noexcept = 0;
  // One output note on event bus 0, at an offset within the block.
  virtual void SendNote(int32_t sampleOffset, uint8_t channel, uint8_t pitch, uint8_t velocity,
                        bool noteOn) noexcept = 0;
  // Writes silence into every output channel the host passed.
  virtual void SilenceOutputs() noexcept = 0;

 protected:
  ~BlockIO() = default;
};

}  // namespace arvexo::engine
