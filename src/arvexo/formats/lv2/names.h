// The names the LV2 front-end gives a plug-in: its URI, its port symbols and the URIs of
// our own that a host never needs to understand (the state property, the description).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace arvexo::lv2 {

// The plug-in's URI: "urn:arvexo:" followed by its text ID, percent-encoded where the ID
// holds anything but letters, digits and "-._~". The text ID is the one stable name a
// plug-in has (its VST 3 class ID is derived from it too), so the URI never changes while
// the ID does not.
std::string PluginURI(std::string_view textID);
// The plug-in's UI, presets and project, below its URI.
std::string UIURI(std::string_view pluginURI);
std::string PresetURI(std::string_view pluginURI, int32_t index);
std::string ProjectURI(std::string_view pluginURI);

// Port symbols. A parameter's symbol is made from its ID only ("param_7"): the ID is what
// the plug-in promises to keep, so a renamed parameter keeps its port and a saved session
// finds it again. Audio ports are named by bus and channel position ("in1_2"), the bypass
// parameter becomes the host's enable port "enabled".
std::string ParameterSymbol(uint32_t id);
std::string AudioSymbol(bool input, int32_t bus, int32_t channel);
inline constexpr const char* kEnabledSymbol = "enabled";
inline constexpr const char* kLatencySymbol = "latency";
inline constexpr const char* kEventsInSymbol = "events_in";
inline constexpr const char* kEventsOutSymbol = "events_out";

// The state property that carries the instance's state in the framework's format, as an
// atom:Chunk: the same bytes the VST 3 build keeps as its component state.
inline constexpr const char* kStateURI = "urn:arvexo:lv2#state";
// The plug-in descriptor's extension data that gives the TTL generator the bundle's
// description (see description.h). Hosts never ask for it.
inline constexpr const char* kDescriptionURI = "urn:arvexo:lv2#description";

// The binary names inside a bundle NAME.lv2/.
std::string PluginBinaryName(std::string_view bundleName);
std::string UIBinaryName(std::string_view bundleName);

}  // namespace arvexo::lv2
