// One VST 3 process call as the engine reads it: the host's ProcessData behind BlockIO.
#pragma once

#include "arvexo/engine/block_io.h"
#include "arvexo/engine/instance.h"
#include "arvexo/formats/vst3/abi/audio.h"
#include "arvexo/formats/vst3/abi/constants.h"

namespace arvexo::vst3 {

// Reads and writes the host's records through their tables, each of which may be null
// (a missing interface, table or method reads as empty). [audio thread] one per call.
class ProcessBlock final : public engine::BlockIO {
 public:
  explicit ProcessBlock(const ProcessData& data) noexcept : data_(data) {}

  int32_t NumSamples() const noexcept override { return data_.numSamples; }
  bool Is32Bit() const noexcept override { return data_.symbolicSampleSize == kSample32; }
  int32_t NumInputBuses() const noexcept override { return data_.inputs ? data_.numInputs : 0; }
  int32_t NumOutputBuses() const noexcept override { return data_.outputs ? data_.numOutputs : 0; }
  engine::HostBus InputBus(int32_t index) const noexcept override;
  engine::HostBus OutputBus(int32_t index) const noexcept override;
  void ReadTransport(process::TransportInfo& transport) const noexcept override;
  void ReadChanges(engine::ChangeSink& sink) noexcept override;
  void ReadEvents(engine::EventSink& sink) override;
  void ReadInput(engine::EventSink& events, engine::ChangeSink& changes) override;
  bool CanSendNotes() const noexcept override { return data_.outputEvents != nullptr; }
  void SendNote(int32_t sampleOffset, uint8_t channel, uint8_t pitch, uint8_t velocity,
                bool noteOn) noexcept override;
  void SilenceOutputs() noexcept override;

 private:
  // The host's lists, once their counts are known to be above 0.
  [[gnu::noinline]] void ReadQueues(int32_t queues, engine::ChangeSink& sink) noexcept;
  [[gnu::noinline]] void ReadEventList(int32_t count, engine::EventSink& sink);

  const ProcessData& data_;
};

// The process call of an instance on the host's record; an error for a null record.
[[nodiscard]] Error Process(engine::Instance& instance, ProcessData* data);

}  // namespace arvexo::vst3
