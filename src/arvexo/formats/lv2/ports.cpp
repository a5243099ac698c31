/*
 * Turns an instance's buses and parameters into the ordered port list a host addresses by index,
 * and converts control values between port units and the normalised range. BuildPortLayout only
 * appends, so a port's index is its position in the vector; the latency and events indices are
 * therefore taken from the vector's size just before the matching push. PortValue and
 * NormalizedFromPort are the two directions of one mapping and have to change together.
 */
#include "arvexo/formats/lv2/ports.h"

#include <algorithm>
#include <cmath>

#include "arvexo/engine/instance.h"
#include "arvexo/engine/programs.h"
#include "arvexo/formats/lv2/names.h"
#include "arvexo/framework/param/parameter.h"
#include "arvexo/framework/param/registry.h"

namespace arvexo::lv2 {

namespace {

// "Stereo In L", "Stereo In R"; other buses number their channels.
std::string ChannelName(const bus::Info& b, int32_t channel) {
  if (b.ChannelCount == 1) return b.Name;
  if (b.ChannelCount == 2) return b.Name + (channel == 0 ? " L" : " R");
  return b.Name + " " + std::to_string(channel + 1);
}

// Called once per direction, inputs first, which puts all audio inputs ahead of the outputs in the
// port list.
void AddAudioPorts(PortLayout& layout, const bus::Configuration& buses, int32_t direction) {
  const bool input = direction == bus::Input;
  int32_t index = 0;
  for (const bus::Info& b : buses.audioBuses) {
    if (b.Direction != direction) continue;
    // A bus that declares a negative channel count has no channels (and no ports).
    const int32_t channels = std::max(b.ChannelCount, int32_t{0});
    (input ? layout.inputBusChannels : layout.outputBusChannels).push_back(channels);
    for (int32_t c = 0; c < channels; ++c) {
      PortInfo p;
      p.kind = input ? PortKind::AudioIn : PortKind::AudioOut;
      p.symbol = AudioSymbol(input, index, c);
      p.name = ChannelName(b, c);
      p.bus = index;
      p.channel = c;
      p.aux = b.BusType == bus::Aux;
      layout.ports.push_back(std::move(p));
    }
    // Counts buses of this direction even when they have no channels, so the index stays in step
    // with the entries of inputBusChannels or outputBusChannels.
    ++index;
  }
}

}  // namespace

Result<PortLayout> BuildPortLayout(engine::Instance& instance) {
  PortLayout layout;
  instance.WithBuses([&](const bus::Configuration* buses) {
    if (!buses) return 0;
    AddAudioPorts(layout, *buses, bus::Input);
    AddAudioPorts(layout, *buses, bus::Output);
    layout.midiIn = buses->GetBusCount(bus::Event, bus::Input) > 0;
    layout.midiOut = buses->GetBusCount(bus::Event, bus::Output) > 0;
    return 0;
  });

  // If the registry cannot be had, the layout simply has no parameter ports; the latency and
  // events ports still follow.
  auto registry = instance.ParameterRegistry();
  if (!registry.err) {
    const engine::FactoryPrograms* programs = instance.Programs();
    bool bypassSeen = false;
    for (const auto& p : registry.value->All()) {
      const uint32_t flags = p->Flags();
      if ((programs && programs->isProgramParameter(p->ID())) ||
          (flags & param::kIsProgramChange)) {
        layout.unported.push_back(p);
        continue;
      }
      PortInfo port;
      port.param = p;
      port.name = p->Name();
      // Only the first writable bypass parameter becomes the enable port, so its fixed symbol
      // occurs once. A further or read-only one gets an ordinary control port.
      if ((flags & param::kIsBypass) && !bypassSeen && !(flags & param::kIsReadOnly)) {
        bypassSeen = true;
        port.kind = PortKind::Enabled;
        port.symbol = kEnabledSymbol;
        port.name = "Enabled";
      } else {
        port.kind = (flags & param::kIsReadOnly) ? PortKind::ControlOut : PortKind::ControlIn;
        port.symbol = ParameterSymbol(p->ID());
      }
      layout.ports.push_back(std::move(port));
    }
  }

  layout.latency = static_cast<uint32_t>(layout.ports.size());
  layout.ports.push_back({PortKind::Latency, kLatencySymbol, "Latency", -1, -1, false, nullptr});
  layout.eventsIn = static_cast<uint32_t>(layout.ports.size());
  layout.ports.push_back(
      {PortKind::EventsIn, kEventsInSymbol, "Events In", -1, -1, false, nullptr});
  // Without an event output bus, eventsOut keeps UINT32_MAX, which matches no port index.
  if (layout.midiOut) {
    layout.eventsOut = static_cast<uint32_t>(layout.ports.size());
    layout.ports.push_back(
        {PortKind::EventsOut, kEventsOutSymbol, "Events Out", -1, -1, false, nullptr});
  }
  return layout;
}

float PortValue(const PortInfo& port, double normalized) noexcept {
  if (!port.param) return 0;
  // A bypass parameter at its upper half bypasses: the enable port reads 0.
  if (port.kind == PortKind::Enabled) return normalized >= 0.5 ? 0.0f : 1.0f;
  return static_cast<float>(port.param->Denormalize(normalized));
}

// For the enable port, 1.0 gives 0.0 (not bypassed) and 0.0 gives 1.0. Ports without a parameter
// give 0.
double NormalizedFromPort(const PortInfo& port, float value) noexcept {
  if (!port.param) return 0;
  if (port.kind == PortKind::Enabled) {
    // Enabled (>= 0.5) is "not bypassed": the bypass parameter's minimum.
    return value >= 0.5f ? 0.0 : 1.0;
  }
  return port.param->Normalize(static_cast<double>(value));
}

}  // namespace arvexo::lv2
