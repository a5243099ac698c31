// Per-component processing state: the current process context with everything a set-up
// sized alongside it. The process call allocates nothing within the sizes set here.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "arvexo/framework/bus/bus.h"
#include "arvexo/framework/plugin/processor.h"
#include "arvexo/framework/process/chunk.h"
#include "arvexo/framework/process/context.h"
#include "arvexo/midi/event.h"

namespace arvexo::engine {

// What the layout check reads of one configured audio bus, taken from its view at set-up.
struct BusShape {
  const std::atomic<bool>* active = nullptr;  // the bus's live activation; null: fixedActive
  bool fixedActive = false;
  int32_t channelCount = 0;

  // The same answer as the view's BusInfo.Active(). Relaxed: the flag guards no other data.
  bool Active() const noexcept {
    return active ? active->load(std::memory_order_relaxed) : fixedActive;
  }
};

// One set-up's worth of processing state, published to the audio thread as a unit so a
// process call always works on lists sized for the context it loaded.
struct ProcessFrame {
  std::unique_ptr<process::Context> ctx;
  // chunkInput, chunkOutput, chunkInputBuses, chunkOutputBuses: rebuilt for every chunk.
  process::ChunkViews chunk;
  // Whether the processor reads the host's transport at all, and each chunk's transport
  // advanced to the chunk's start.
  bool transport = true;
  bool chunkTransport = true;
  // The block's converted input events in host order. Room for 128 at set-up (the input
  // queue's room); grows only when a block brings more, and keeps that room.
  std::vector<midi::Event> blockEvents;
  // Scratch copy of the output queue; room for the output capacity.
  std::vector<midi::Event> outputEvents;
  // The first event output bus at set-up; its Active() follows activateBus.
  std::optional<bus::Info> noteOutputBus;

  // The host's buffer layout of the last mapped block: its length, the bus counts, and
  // per bus the channel count, the activation and the channel pointers. Room for
  // all of it is made at set-up. While a block brings the same layout, the channel views
  // of the last block are kept instead of mapped anew.
  std::vector<uintptr_t> layout;  // fixed length; the first layoutUsed words are valid
  size_t layoutUsed = 0;
  // The configured audio buses as the check reads them: the inputs, then the outputs.
  std::vector<BusShape> shapes;
  size_t numInputShapes = 0;
  // What the last mapping published, put back for a block with the same layout.
  std::span<const process::Channel> mappedInput;
  std::span<const process::Channel> mappedOutput;
  std::span<process::BusBuffers> mappedInputBuses;
  std::span<process::BusBuffers> mappedOutputBuses;
  bool mapped = false;
};

struct ProcessState {
  // The current frame, loaded once per process call. Never null after creation.
  std::atomic<ProcessFrame*> current{nullptr};
  // Owns the current frame, and the one before it: a process call that loaded the
  // previous frame just before a set-up replaced it finishes with it intact. Older
  // frames are freed at the next set-up, the previous one also at activation while
  // processing is off, all of them with the component.
  std::unique_ptr<ProcessFrame> owned;
  std::unique_ptr<ProcessFrame> previous;

  // Bit pattern of the last set-up's sample rate; 0 until then.
  std::atomic<uint64_t> sampleRateBits{0};
  // Processing switched on by the host.
  std::atomic<bool> processing{false};

  // The processor as an AutomationParameterProcessor, looked up once at creation.
  framework::AutomationParameterProcessor* automation = nullptr;
};

}  // namespace arvexo::engine
