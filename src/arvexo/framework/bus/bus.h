// The bus model: bus records, the bus set of a processor, activation shared between a
// bus and its snapshots, and speaker arrangements from channel counts.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arvexo/core/error.h"

namespace arvexo::bus {

enum MediaType : int32_t { Audio = 0, Event = 1 };
enum Direction : int32_t { Input = 0, Output = 1 };
enum Type : int32_t { Main = 0, Aux = 1 };

inline const Error& ErrBusNotFound = FixedError("bus not found");

// One bus. `active`, when set, is shared by the bus and every snapshot taken of it.
struct Info {
  int32_t MediaType = Audio;
  int32_t Direction = Input;
  int32_t ChannelCount = 0;
  std::string Name;
  int32_t BusType = Main;
  bool IsActive = false;
  bool defaultActive = false;
  std::shared_ptr<std::atomic<bool>> active;

  // The live activation: the shared flag when there is one, else IsActive.
  bool Active() const { return active ? active->load() : IsActive; }
  bool DefaultActive() const { return active ? defaultActive : IsActive; }
  void setActive(bool value) {
    if (active) {
      active->store(value);
    } else {
      IsActive = value;
    }
  }
};

// A bus record with its own shared activation flag holding the default state.
Info NewInfo(int32_t mediaType, int32_t direction, int32_t channelCount, std::string name,
             int32_t busType, bool defaultActive);

// The record handed to the host for getBusInfo. Flags bit 0 is kDefaultActive.
struct BusInfo {
  int32_t MediaType = 0;
  int32_t Direction = 0;
  int32_t ChannelCount = 0;
  std::string Name;
  int32_t BusType = 0;
  uint32_t Flags = 0;
};

class Configuration {
 public:
  std::vector<Info> audioBuses;
  std::vector<Info> eventBuses;

  int32_t GetBusCount(int32_t mediaType, int32_t direction) const;
  // A snapshot of the bus, or none when there is no such bus.
  std::optional<Info> GetBusInfo(int32_t mediaType, int32_t direction, int32_t index) const;
  Error SetBusActive(int32_t mediaType, int32_t direction, int32_t index, bool active);

  // Builders for layouts other than Stereo().
  Configuration& AddAudioBus(int32_t direction, int32_t channels, std::string name,
                             int32_t busType = Main, bool defaultActive = true);
  Configuration& AddEventBus(int32_t direction, std::string name, int32_t channels = 16,
                             int32_t busType = Main, bool defaultActive = true);

  // True when there is an active auxiliary audio input.
  bool HasSidechain() const;
  // Sum of the channels of the active audio buses of one direction.
  int32_t GetActiveInputChannelCount() const;
  int32_t GetActiveOutputChannelCount() const;

  const std::vector<Info>& busesFor(int32_t mediaType) const;
  std::vector<Info>* busesFor(int32_t mediaType);
  const Info* findBus(int32_t mediaType, int32_t direction, int32_t index) const;
  Info* findBus(int32_t mediaType, int32_t direction, int32_t index);
};

// Two audio buses: "Stereo In" and "Stereo Out", two channels each, main, active.
Configuration Stereo();

// The speaker arrangement for a channel count; none for a negative count.
std::optional<uint64_t> speakerArrangement(int32_t channelCount);

}  // namespace arvexo::bus
