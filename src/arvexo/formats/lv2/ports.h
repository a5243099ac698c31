// The LV2 ports of one plug-in instance, derived from its buses and parameters. The plug-in,
// its UI and the TTL generator build the same layout from the same instance, so the port
// indices the host uses always mean the same thing on every side.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "arvexo/core/error.h"

namespace arvexo::param {
class Parameter;
}
namespace arvexo::engine {
class Instance;
}

namespace arvexo::lv2 {

enum class PortKind : uint8_t {
  AudioIn,
  AudioOut,
  ControlIn,   // a parameter the host sets, in plain units
  ControlOut,  // a read-only parameter the plug-in reports, in plain units
  Enabled,     // the bypass parameter, inverted: 1 = processing, 0 = bypassed
  Latency,     // the processor's latency in samples
  EventsIn,    // atom sequence: MIDI notes (with event input buses) and time:Position
  EventsOut,   // atom sequence: MIDI notes of the first event output bus
};

struct PortInfo {
  PortKind kind = PortKind::AudioIn;
  std::string symbol;
  std::string name;
  int32_t bus = -1;                         // audio ports: the bus index within its direction
  int32_t channel = -1;                     // audio ports: the channel within the bus
  bool aux = false;                         // audio ports of an auxiliary bus
  std::shared_ptr<param::Parameter> param;  // control, enabled ports
};

struct PortLayout {
  std::vector<PortInfo> ports;
  // Channels per audio bus of each direction, in bus order.
  std::vector<int32_t> inputBusChannels;
  std::vector<int32_t> outputBusChannels;
  bool midiIn = false;   // the events input carries MIDI (the processor has event inputs)
  bool midiOut = false;  // there is an events output
  uint32_t eventsIn = 0;
  uint32_t eventsOut = UINT32_MAX;
  uint32_t latency = 0;
  // Parameters without a port (the program-change parameter): the state carries them.
  std::vector<std::shared_ptr<param::Parameter>> unported;
};

// The layout of an instance. Ports come in this order: audio inputs, audio outputs, one
// control port per parameter in registration order (the program-change parameter has
// none: programs are presets), the latency output, the events input, the events output.
Result<PortLayout> BuildPortLayout(engine::Instance& instance);

// The port value of a parameter's normalised value, and back. The enable port inverts the
// bypass parameter. [any thread] no allocation, no lock.
float PortValue(const PortInfo& port, double normalized) noexcept;
double NormalizedFromPort(const PortInfo& port, float value) noexcept;

}  // namespace arvexo::lv2
