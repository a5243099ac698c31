/*
 * Keeps a processor's buses in two lists, audio and event, and addresses a bus by media type,
 * direction and position. GetBusInfo and SetBusActive both resolve that address through findBus,
 * which picks the list with busesFor. Activation lives in a flag behind a shared pointer, so
 * copying a whole Configuration shares the flags with the original instead of duplicating them.
 * The flags are atomic, but the lists have no lock, so adding a bus must not overlap with other
 * use.
 */
#include "arvexo/framework/bus/bus.h"

#include <utility>

namespace arvexo::bus {

namespace {
// Gives the const busesFor something to refer to for an unknown media type, so its callers simply
// loop zero times.
const std::vector<Info>& kNoBuses = *new std::vector<Info>();  // never destroyed

// IsActive is frozen at the time of the call, while Active() on the copy keeps following the bus.
Info snapshot(const Info& bus) {
  Info s = bus;  // copies the reference to the shared flag as well
  s.IsActive = bus.Active();
  return s;
}
}  // namespace

Info NewInfo(int32_t mediaType, int32_t direction, int32_t channelCount, std::string name,
             int32_t busType, bool defaultActive) {
  Info b;
  b.MediaType = mediaType;
  b.Direction = direction;
  b.ChannelCount = channelCount;
  b.Name = std::move(name);
  b.BusType = busType;
  // Only the initial state: once the flag below exists, setActive writes the flag and leaves this
  // field alone.
  b.IsActive = defaultActive;
  b.defaultActive = defaultActive;
  b.active = std::make_shared<std::atomic<bool>>(defaultActive);
  return b;
}

const std::vector<Info>& Configuration::busesFor(int32_t mediaType) const {
  if (mediaType == Audio) return audioBuses;
  if (mediaType == Event) return eventBuses;
  return kNoBuses;
}

std::vector<Info>* Configuration::busesFor(int32_t mediaType) {
  if (mediaType == Audio) return &audioBuses;
  if (mediaType == Event) return &eventBuses;
  return nullptr;
}

// The index counts only buses of the requested direction: in a list In, Out, In, input index 1 is
// the third record. The pointer goes into the vector, so a later AddAudioBus or AddEventBus may
// invalidate it.
const Info* Configuration::findBus(int32_t mediaType, int32_t direction, int32_t index) const {
  if (index < 0) return nullptr;
  int32_t n = 0;
  for (const auto& b : busesFor(mediaType)) {
    if (b.Direction != direction) continue;
    if (n == index) return &b;
    ++n;
  }
  return nullptr;
}

Info* Configuration::findBus(int32_t mediaType, int32_t direction, int32_t index) {
  // as_const selects the const overload; without it this function would call itself forever.
  return const_cast<Info*>(std::as_const(*this).findBus(mediaType, direction, index));
}

int32_t Configuration::GetBusCount(int32_t mediaType, int32_t direction) const {
  int32_t n = 0;
  for (const auto& b : busesFor(mediaType)) {
    if (b.Direction == direction) ++n;
  }
  return n;
}

std::optional<Info> Configuration::GetBusInfo(int32_t mediaType, int32_t direction,
                                              int32_t index) const {
  const Info* b = findBus(mediaType, direction, index);
  if (!b) return std::nullopt;
  return snapshot(*b);
}

Error Configuration::SetBusActive(int32_t mediaType, int32_t direction, int32_t index,
                                  bool active) {
  Info* b = findBus(mediaType, direction, index);
  if (!b) {
    return Errorf("%w: mediaType=%d, direction=%d, index=%d", ErrBusNotFound, mediaType, direction,
                  index);
  }
  b->setActive(active);
  return Error();
}

Configuration& Configuration::AddAudioBus(int32_t direction, int32_t channels, std::string name,
                                          int32_t busType, bool defaultActive) {
  audioBuses.push_back(
      NewInfo(Audio, direction, channels, std::move(name), busType, defaultActive));
  return *this;
}

Configuration& Configuration::AddEventBus(int32_t direction, std::string name, int32_t channels,
                                          int32_t busType, bool defaultActive) {
  eventBuses.push_back(
      NewInfo(Event, direction, channels, std::move(name), busType, defaultActive));
  return *this;
}

bool Configuration::HasSidechain() const {
  for (const auto& b : audioBuses) {
    if (b.Direction == Input && b.BusType == Aux && b.Active()) return true;
  }
  return false;
}

namespace {
int32_t activeChannels(const std::vector<Info>& buses, int32_t direction) {
  int32_t n = 0;
  for (const auto& b : buses) {
    // Zero or negative counts are skipped so that they cannot lower the sum.
    if (b.Direction == direction && b.Active() && b.ChannelCount > 0) n += b.ChannelCount;
  }
  return n;
}
}  // namespace

int32_t Configuration::GetActiveInputChannelCount() const {
  return activeChannels(audioBuses, Input);
}
int32_t Configuration::GetActiveOutputChannelCount() const {
  return activeChannels(audioBuses, Output);
}

Configuration Stereo() {
  Configuration c;
  c.AddAudioBus(Input, 2, "Stereo In");
  c.AddAudioBus(Output, 2, "Stereo Out");
  return c;
}

// Each listed mask has as many bits set as there are channels. Other counts take the lowest bits:
// 3 gives (1 << 3) - 1 = 0x7, and 0 gives an empty mask, not none.
std::optional<uint64_t> speakerArrangement(int32_t channels) {
  switch (channels) {
    case 1:
      return 0x80000;
    case 2:
      return 0x3;
    case 4:
      return 0x33;
    case 5:
      return 0x37;
    case 6:
      return 0x3F;
    case 7:
      return 0x637;
    case 8:
      return 0x63F;
    default:
      break;
  }
  if (channels < 0) return std::nullopt;
  // Shifting a 64-bit value by 64 or more is undefined, so larger counts get every bit set.
  if (channels >= 64) return ~uint64_t{0};
  return (uint64_t{1} << channels) - 1;
}

}  // namespace arvexo::bus
