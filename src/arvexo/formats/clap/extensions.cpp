// The plug-in's extension tables: audio-ports, note-ports, params, state, latency, tail,
// render. Each entry finds its instance, contains faults and converts; the engine works.
#include <cmath>
#include <cstring>
#include <string>

#include "arvexo/formats/clap/plugin.h"
#include "arvexo/formats/clap/streams.h"
#include "arvexo/framework/param/parameter.h"
#include "arvexo/framework/param/registry.h"
#include "arvexo/framework/plugin/processor.h"

namespace arvexo::clap {

namespace {

// Copies text into a fixed array, always leaving it NUL-terminated when there is room for at least
// one byte. With capacity 4 and the 4-byte text "abé" (61 62 C3 A9), n starts at 3; byte 3 is A9,
// a continuation byte, so n drops to 2, where C3 starts a character. The result is "ab" and a NUL,
// with no half character.
void CopyText(char* out, size_t capacity, const std::string& text) {
  if (capacity == 0) return;
  // Cut at a character boundary so the copy stays valid UTF-8.
  size_t n = std::min(text.size(), capacity - 1);
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// The host asks with a bool, the engine with a direction constant; audio and note ports share this
// mapping.
int32_t Direction(bool isInput) { return isInput ? bus::Input : bus::Output; }

// ---- audio-ports ----

uint32_t AudioPortsCount(const clap_plugin* plugin, bool isInput) noexcept {
  // A zero or negative bus count is reported as no ports, because casting a negative count to
  // unsigned would announce billions of them.
  return PluginEntry(plugin, "ClapAudioPortsCount", 0u, [&](PluginInstance& self) {
    const int32_t n = self.GetInstance().GetBusCount(bus::Audio, Direction(isInput));
    return n > 0 ? static_cast<uint32_t>(n) : 0u;
  });
}

bool AudioPortsGet(const clap_plugin* plugin, uint32_t index, bool isInput,
                   clap_audio_port_info* info) noexcept {
  // The engine takes a signed index. Rejecting anything above INT32_MAX first keeps the later cast
  // from turning a huge index into a negative one.
  if (!info || index > static_cast<uint32_t>(INT32_MAX)) return false;
  return PluginEntry(plugin, "ClapAudioPortsGet", false, [&](PluginInstance& self) {
    auto b =
        self.GetInstance().GetBusInfo(bus::Audio, Direction(isInput), static_cast<int32_t>(index));
    // A negative channel count would become a huge unsigned one below, so it is refused here. This
    // runs before the first write to info, so a refused port leaves the host's record as it was.
    if (b.err || b.value.ChannelCount < 0) return false;
    // Clears the bytes that the assignments below don't reach, such as the rest of the name array
    // after its NUL.
    std::memset(info, 0, sizeof *info);
    // The port's ID is its index within its direction, so input 0 and output 0 both have ID 0.
    // Reordering the engine's buses therefore changes the IDs hosts see.
    info->id = index;
    CopyText(info->name, sizeof info->name, b.value.Name);
    // 32-bit only: the engine's buffers are floats, so 64-bit is never offered.
    info->flags = index == 0 && b.value.BusType == bus::Main ? CLAP_AUDIO_PORT_IS_MAIN : 0;
    info->channel_count = static_cast<uint32_t>(b.value.ChannelCount);
    info->port_type = b.value.ChannelCount == 1   ? CLAP_PORT_MONO
                      : b.value.ChannelCount == 2 ? CLAP_PORT_STEREO
                                                  : "";
    // Inputs and outputs are distinct memory: no in-place pairs.
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
  });
}

// One constant table serves all instances, since each function finds its own through the
// clap_plugin argument. Static storage keeps the address valid after PluginExtension has handed it
// out.
const clap_plugin_audio_ports kAudioPorts = {AudioPortsCount, AudioPortsGet};

// ---- note-ports ----

uint32_t NotePortsCount(const clap_plugin* plugin, bool isInput) noexcept {
  return PluginEntry(plugin, "ClapNotePortsCount", 0u, [&](PluginInstance& self) {
    const int32_t n = self.GetInstance().GetBusCount(bus::Event, Direction(isInput));
    return n > 0 ? static_cast<uint32_t>(n) : 0u;
  });
}

bool NotePortsGet(const clap_plugin* plugin, uint32_t index, bool isInput,
                  clap_note_port_info* info) noexcept {
  if (!info || index > static_cast<uint32_t>(INT32_MAX)) return false;
  return PluginEntry(plugin, "ClapNotePortsGet", false, [&](PluginInstance& self) {
    auto b =
        self.GetInstance().GetBusInfo(bus::Event, Direction(isInput), static_cast<int32_t>(index));
    if (b.err) return false;
    std::memset(info, 0, sizeof *info);
    // As with audio ports, the ID is the index within the direction.
    info->id = index;
    // Both dialects: hosts differ in which they send (and some send CLAP notes regardless).
    info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
    info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
    CopyText(info->name, sizeof info->name, b.value.Name);
    return true;
  });
}

const clap_plugin_note_ports kNotePorts = {NotePortsCount, NotePortsGet};

// ---- params ----

// Our flags in CLAP's terms. Stepped only when the steps are the integers of the plain
// range, which is what CLAP's stepped values are.
clap_param_info_flags ParamFlags(const engine::ParameterInfo& p) {
  // Unsigned, so the bit tests below don't depend on a sign bit.
  const uint32_t f = static_cast<uint32_t>(p.Flags);
  clap_param_info_flags out = 0;
  if (f & param::kCanAutomate) out |= CLAP_PARAM_IS_AUTOMATABLE;
  if (f & param::kIsReadOnly) out |= CLAP_PARAM_IS_READONLY;
  if (f & param::kIsHidden) out |= CLAP_PARAM_IS_HIDDEN;
  if (f & param::kIsWrapAround) out |= CLAP_PARAM_IS_PERIODIC;
  // Min 0, Max 4 and StepCount 4 pass: the steps are 0, 1, 2, 3, 4. Min 0, Max 1 and StepCount 4
  // fail, as the steps would be 0.25 apart, and Min 0.5, Max 2.5 and StepCount 2 fail because Min
  // is no integer. Such parameters reach the host as continuous ones.
  const bool integerSteps = p.StepCount > 0 && std::floor(p.Min) == p.Min &&
                            p.Max - p.Min == static_cast<double>(p.StepCount);
  if (integerSteps) {
    out |= CLAP_PARAM_IS_STEPPED;
    // Set only along with the stepped flag, so a list whose plain range isn't made of integers is
    // not announced as an enum.
    if (f & param::kIsList) out |= CLAP_PARAM_IS_ENUM;
    // One step from Min 0 means the plain values are exactly 0 and 1. A bypass parameter with a
    // range such as 1 to 2 stays an ordinary stepped one.
    if ((f & param::kIsBypass) && p.StepCount == 1 && p.Min == 0) out |= CLAP_PARAM_IS_BYPASS;
  }
  return out;
}

uint32_t ParamsCount(const clap_plugin* plugin) noexcept {
  return PluginEntry(plugin, "ClapParamsCount", 0u, [&](PluginInstance& self) {
    // Without a usable registry there are no parameters to count. The 0u matches the unsigned type
    // of the other return, as a lambda with a deduced result needs both to agree.
    if (self.GetInstance().ParameterRegistry().err) return 0u;
    const int32_t n = self.GetInstance().GetParameterCount();
    return n > 0 ? static_cast<uint32_t>(n) : 0u;
  });
}

bool ParamsGetInfo(const clap_plugin* plugin, uint32_t index, clap_param_info* info) noexcept {
  if (!info || index > static_cast<uint32_t>(INT32_MAX)) return false;
  return PluginEntry(plugin, "ClapParamsGetInfo", false, [&](PluginInstance& self) {
    if (self.GetInstance().ParameterRegistry().err) return false;
    auto p = self.GetInstance().GetParameterInfo(static_cast<int32_t>(index));
    if (p.err) return false;
    std::memset(info, 0, sizeof *info);
    // Unlike ports, a parameter keeps its own ID, independent of index. The value and text calls
    // below take this ID, not the index.
    info->id = p.value.ID;
    info->flags = ParamFlags(p.value);
    // No lookup shortcut is given to the host; the calls in this table find parameters by ID.
    info->cookie = nullptr;
    CopyText(info->name, sizeof info->name, p.value.Title);
    info->module[0] = '\0';
    // The range and default are in plain units, while the engine works with normalized values.
    // That is why the value and text functions below convert in one direction or the other.
    info->min_value = p.value.Min;
    info->max_value = p.value.Max;
    info->default_value = p.value.DefaultPlain;
    return true;
  });
}

// Whether the registry holds id.
bool Known(PluginInstance& self, clap_id id) {
  // The error is tested before the registry pointer is used, so a failed registry makes every ID
  // unknown.
  auto r = self.GetInstance().ParameterRegistry();
  return !r.err && r.value->Get(id) != nullptr;
}

bool ParamsGetValue(const clap_plugin* plugin, clap_id id, double* out) noexcept {
  if (!out) return false;
  return PluginEntry(plugin, "ClapParamsGetValue", false, [&](PluginInstance& self) {
    if (!Known(self, id)) return false;
    engine::Instance& in = self.GetInstance();
    *out = in.NormalizedParamToPlain(id, in.GetParamNormalized(id));
    return true;
  });
}

bool ParamsValueToText(const clap_plugin* plugin, clap_id id, double value, char* out,
                       uint32_t capacity) noexcept {
  if (!out || capacity == 0) return false;
  return PluginEntry(plugin, "ClapParamsValueToText", false, [&](PluginInstance& self) {
    // Infinity and NaN are turned away before the conversion, so they never reach the engine's
    // formatter.
    if (!Known(self, id) || !std::isfinite(value)) return false;
    engine::Instance& in = self.GetInstance();
    // The formatter takes normalized values, so the host's plain value is converted first. The
    // parameter's current value plays no part and stays as it is.
    auto text = in.GetParamStringByValue(id, in.PlainParamToNormalized(id, value));
    if (text.err) return false;
    // Text too long for the host's buffer is shortened, and the call still succeeds.
    CopyText(out, capacity, text.value);
    return true;
  });
}

bool ParamsTextToValue(const clap_plugin* plugin, clap_id id, const char* text,
                       double* out) noexcept {
  if (!text || !out) return false;
  return PluginEntry(plugin, "ClapParamsTextToValue", false, [&](PluginInstance& self) {
    if (!Known(self, id)) return false;
    engine::Instance& in = self.GetInstance();
    auto v = in.GetParamValueByString(id, text);
    // The parsed value is normalized and must be finite before it is converted to plain units; on
    // failure *out is left unwritten.
    if (v.err || !std::isfinite(v.value)) return false;
    *out = in.NormalizedParamToPlain(id, v.value);
    return true;
  });
}

void ParamsFlush(const clap_plugin* plugin, const clap_input_events* in,
                 const clap_output_events* out) noexcept {
  PluginEntryVoid(plugin, "ClapParamsFlush", [&](PluginInstance& self) { self.Flush(in, out); });
}

const clap_plugin_params kParams = {ParamsCount,       ParamsGetInfo,     ParamsGetValue,
                                    ParamsValueToText, ParamsTextToValue, ParamsFlush};

// ---- state ----

bool StateSave(const clap_plugin* plugin, const clap_ostream* stream) noexcept {
  if (!stream) return false;
  return PluginEntry(plugin, "ClapStateSave", false, [&](PluginInstance& self) {
    self.CheckMainThread("state.save");
    // The whole state is in memory before the first byte is written, so an engine error leaves the
    // stream untouched.
    auto bytes = self.GetInstance().GetState();
    if (bytes.err) {
      self.LogToHost(CLAP_LOG_ERROR, "state.save: " + bytes.err.Message());
      return false;
    }
    const char* why = nullptr;
    // A failure here may come after some bytes have gone out. Returning false tells the host that
    // the stream doesn't hold a whole state.
    if (!WriteAll(stream, bytes.value, &why)) {
      self.LogToHost(CLAP_LOG_ERROR, why);
      return false;
    }
    return true;
  });
}

bool StateLoad(const clap_plugin* plugin, const clap_istream* stream) noexcept {
  if (!stream) return false;
  return PluginEntry(plugin, "ClapStateLoad", false, [&](PluginInstance& self) {
    self.CheckMainThread("state.load");
    const char* why = nullptr;
    // The stream is read to its end before the engine sees anything, so a read error leaves the
    // current state alone. A missing result means the read failed; an empty one is handled
    // separately below.
    auto bytes = ReadAll(stream, &why);
    if (!bytes) {
      self.LogToHost(CLAP_LOG_ERROR, why);
      return false;
    }
    // An empty stream holds no state.
    if (bytes->empty()) return false;
    if (auto err = self.GetInstance().SetState(*bytes); err) {
      self.LogToHost(CLAP_LOG_ERROR, "state.load: " + err.Message());
      return false;
    }
    // Loading changes values behind the host's back, so the host is asked to read them again, and
    // only once the new state has been accepted.
    self.RescanParams(CLAP_PARAM_RESCAN_VALUES);
    return true;
  });
}

const clap_plugin_state kState = {StateSave, StateLoad};

// ---- latency, tail, render ----

uint32_t LatencyGet(const clap_plugin* plugin) noexcept {
  return PluginEntry(plugin, "ClapLatencyGet", 0u,
                     [](PluginInstance& self) { return self.GetInstance().GetLatencySamples(); });
}

const clap_plugin_latency kLatency = {LatencyGet};

uint32_t TailGet(const clap_plugin* plugin) noexcept {
  // The engine's infinite tail (all ones) is at least INT32_MAX, CLAP's infinite.
  return PluginEntry(plugin, "ClapTailGet", 0u,
                     [](PluginInstance& self) { return self.GetInstance().GetTailSamples(); });
}

const clap_plugin_tail kTail = {TailGet};

// The answer is the same for all instances, so no instance is looked up.
bool RenderHasHardRealtimeRequirement(const clap_plugin*) noexcept { return false; }

bool RenderSet(const clap_plugin* plugin, clap_plugin_render_mode mode) noexcept {
  // The mode arrives as a plain int32_t that can hold any number. An unknown one, such as 2, is
  // refused and the stored mode stays.
  if (mode != CLAP_RENDER_REALTIME && mode != CLAP_RENDER_OFFLINE) return false;
  // Taken at the next activation, where the engine's set-up carries the mode.
  return PluginEntry(plugin, "ClapRenderSet", false, [&](PluginInstance& self) {
    self.SetRenderMode(mode);
    return true;
  });
}

const clap_plugin_render kRender = {RenderHasHardRealtimeRequirement, RenderSet};

// The processor offers an editor by also implementing EditorProvider, which the cast finds out at
// run time; a null processor counts as having none.
bool HasEditor(const PluginInstance& self) {
  return dynamic_cast<framework::EditorProvider*>(self.GetInstance().GetProcessor()) != nullptr;
}

bool HasParameters(const PluginInstance& self) {
  return !self.GetInstance().ParameterRegistry().err;
}

}  // namespace

// Matches by content, since the host's string has its own address, and in full:
// "clap.state-context/2" does not match "clap.state" and gets null, like any ID not listed here.
// The id must not be null, as strcmp reads it at once.
const void* PluginExtension(const PluginInstance& self, const char* id) noexcept {
  if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &kAudioPorts;
  if (std::strcmp(id, CLAP_EXT_NOTE_PORTS) == 0) return &kNotePorts;
  if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return HasParameters(self) ? &kParams : nullptr;
  // State depends on the registry as well, because it carries the parameter values. StateSave and
  // StateLoad don't check the registry themselves, so this is where the condition is enforced.
  if (std::strcmp(id, CLAP_EXT_STATE) == 0) return HasParameters(self) ? &kState : nullptr;
  if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &kLatency;
  if (std::strcmp(id, CLAP_EXT_TAIL) == 0) return &kTail;
  if (std::strcmp(id, CLAP_EXT_RENDER) == 0) return &kRender;
  if (std::strcmp(id, CLAP_EXT_GUI) == 0) return HasEditor(self) ? &kGuiExtension : nullptr;
  // Timers are there to drive the editor, so both extensions hang on the same test and are offered
  // or withheld together.
  if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0)
    return HasEditor(self) ? &kTimerExtension : nullptr;
  return nullptr;
}

}  // namespace arvexo::clap
