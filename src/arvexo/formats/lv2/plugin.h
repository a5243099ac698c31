// One LV2 plug-in instance: the engine's instance, its port layout, the ports the host
// connected and what run() carries from one block to the next.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "arvexo/engine/instance.h"
#include "arvexo/formats/lv2/ports.h"
#include "arvexo/framework/process/context.h"

namespace arvexo::engine {
struct RegisteredClass;
}

namespace arvexo::lv2 {

// The URIDs run() and the state interface compare with, mapped once at instantiation.
struct URIDs {
  LV2_URID atomChunk = 0, atomSequence = 0, atomObject = 0, atomBlank = 0, atomFloat = 0,
           atomDouble = 0, atomInt = 0, atomLong = 0, atomFrameTime = 0, midiEvent = 0,
           timePosition = 0, timeFrame = 0, timeSpeed = 0, timeBpm = 0, timeBar = 0,
           timeBarBeat = 0, timeBeat = 0, timeBeatsPerBar = 0, timeBeatUnit = 0, state = 0,
           maxBlockLength = 0;
  void Map(const LV2_URID_Map& map);
};

// What one control input remembers between blocks.
struct ControlInput {
  const float* value = nullptr;  // the host's port (a NaN while it is not connected)
  const PortInfo* port = nullptr;
  uint32_t id = 0;
  // The value last applied; NaN until one was (and again after activation), so that any
  // value the port holds then differs from it.
  float last = std::numeric_limits<float>::quiet_NaN();
};

// What one control output (a read-only parameter) remembers between blocks: its port value
// is converted again only when the parameter's normalised value moved.
struct ControlOutput {
  float* out = nullptr;
  const PortInfo* port = nullptr;
  uint64_t normalizedBits = 0;
  float value = 0;
  bool known = false;
};

class PluginInstance {
 public:
  PluginInstance(std::unique_ptr<engine::Instance> instance, PortLayout layout, double sampleRate);

  // Reads the host's features; an error names the first required one that is missing.
  [[nodiscard]] Error ReadFeatures(const LV2_Feature* const* features);

  void ConnectPort(uint32_t port, void* data) noexcept;
  [[nodiscard]] Error Activate();
  [[nodiscard]] Error Deactivate();
  // [audio thread] no allocation, no lock in the common case.
  [[nodiscard]] Error Run(uint32_t frames);

  engine::Instance& GetInstance() { return *instance_; }
  const PortLayout& Layout() const { return layout_; }
  const URIDs& Uris() const { return uris_; }
  const LV2_URID_Map* Map() const { return map_; }
  // After a state restore the next run() applies every control port again, so the
  // instance follows the host's port values and not the restored ones.
  void FollowPortsAgain() noexcept { reapply_.store(true); }
  // The largest block run() hands the engine at once.
  int32_t MaxBlock() const { return maxBlock_; }

 private:
  friend class RunBlock;
  // Takes the time:Position objects of an events input that holds events.
  void ReadTransportEvents(const LV2_Atom_Sequence& events) noexcept;
  // Moves a rolling transport on by a block.
  void AdvanceTransport(uint32_t frames) noexcept;
  void WriteOutputs();  // asks the processor: may fault

  std::unique_ptr<engine::Instance> instance_;
  PortLayout layout_;
  double sampleRate_;
  const LV2_URID_Map* map_ = nullptr;
  URIDs uris_;
  // Initialised with the map once: the forge maps its URIDs then, never on the audio thread.
  LV2_Atom_Forge forge_{};
  int32_t maxBlock_ = 4096;

  std::vector<void*> connected_;  // by port index
  // By port index: a control port's entry in controls_ or readOnly_.
  std::vector<uint32_t> slot_;
  // Per bus: the host's channel pointers, kept as connect_port() gives them, so a block
  // whose ports did not move sets nothing up.
  std::vector<std::vector<float*>> inTables_, outTables_;
  // The same moved to a later piece of a run() longer than the largest block.
  std::vector<std::vector<float*>> inPiece_, outPiece_;
  std::vector<ControlInput> controls_;
  std::vector<ControlOutput> readOnly_;
  std::atomic<bool> reapply_{false};

  // The host's transport as the last time:Position left it, moved on by every block.
  process::TransportInfo transport_{};
  double speed_ = 0;
  bool hasTransport_ = false;
};

// A new instance of a registered class for a host; null with the reason logged when the
// class gives no instance or a required feature is missing.
std::unique_ptr<PluginInstance> Instantiate(const engine::RegisteredClass& cls, double sampleRate,
                                            const LV2_Feature* const* features);

}  // namespace arvexo::lv2
