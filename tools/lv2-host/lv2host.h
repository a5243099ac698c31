// A small LV2 host on lilv: a world with one bundle loaded from its path, the host
// features (URID map and unmap, options with the block length, bounded block length), and
// plug-in instances with their ports, event buffers and state. It sees the bundle only as
// an LV2 host does.
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace arvexo::lv2host {

// The URID map and unmap a host gives its plug-ins. Not thread-safe: one thread at a time.
class Urids {
 public:
  Urids();
  Urids(const Urids&) = delete;
  Urids& operator=(const Urids&) = delete;
  LV2_URID Map(const char* uri);
  const char* Unmap(LV2_URID urid) const;
  LV2_URID_Map* MapFeature() { return &map_; }
  LV2_URID_Unmap* UnmapFeature() { return &unmap_; }

 private:
  std::map<std::string, LV2_URID> ids_;
  std::vector<std::string> uris_;  // by URID - 1
  LV2_URID_Map map_;
  LV2_URID_Unmap unmap_;
};

// A lilv world with one bundle loaded. Throws std::runtime_error when it has no plug-in.
class World {
 public:
  explicit World(const std::string& bundlePath);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  LilvWorld* get() const { return world_; }
  // The plug-in with this URI, or null.
  const LilvPlugin* Plugin(const std::string& uri) const;
  std::vector<std::string> PluginURIs() const;
  // The presets of a plug-in: (URI, label) in the world's order.
  std::vector<std::pair<std::string, std::string>> Presets(const std::string& uri) const;
  Urids& UridTable() { return urids_; }

 private:
  LilvWorld* world_;
  Urids urids_;
};

// Which host features an instance gets.
struct Features {
  bool map = true;
  bool unmap = true;
  bool options = true;
  bool boundedBlockLength = true;
  int32_t maxBlock = 1024;
};

struct MidiEvent {
  int64_t frame = 0;
  std::vector<uint8_t> bytes;
};

// One instance with buffers for every port: audio ports hold maxBlock samples, control
// ports one float, atom ports an 8 KiB sequence.
class Instance {
 public:
  // Throws std::runtime_error when the plug-in is missing or refuses to instantiate.
  Instance(World& world, const std::string& uri, double rate, Features features = {});
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // The instance, or null when the plug-in refused to instantiate.
  static std::unique_ptr<Instance> TryCreate(World& world, const std::string& uri, double rate,
                                             Features features);

  LilvInstance* get() const { return instance_; }
  const LilvPlugin* Plugin() const { return plugin_; }
  uint32_t PortCount() const { return static_cast<uint32_t>(ports_.size()); }
  // The index of a port, or none.
  std::optional<uint32_t> PortIndex(const std::string& symbol) const;
  std::vector<uint32_t> AudioInputs() const { return audioIn_; }
  std::vector<uint32_t> AudioOutputs() const { return audioOut_; }
  float& Control(const std::string& symbol);
  float* Audio(uint32_t port) { return ports_[port].audio.data(); }

  void Activate();
  void Deactivate();
  // Runs one block of n samples (n <= maxBlock), then collects the output events and
  // clears the input events (RunOnly and Collect, the two halves).
  void Run(uint32_t n);
  void RunOnly(uint32_t n) { lilv_instance_run(instance_, n); }
  void Collect();

  // Input events for the next Run, in frame order.
  void AddMidi(int64_t frame, std::vector<uint8_t> bytes);
  // A time:Position at frame 0 of the next Run.
  void AddPosition(int64_t frame, float speed, float bpm, int64_t bar, float barBeat,
                   float beatsPerBar, int32_t beatUnit);
  // The MIDI events the last Run wrote to the events output.
  std::vector<MidiEvent> OutputMidi() const;

  // The instance's state through lilv (port values and the plug-in's properties) as the
  // Turtle text a host would save, and back. Restoring sets the ports from the state too,
  // unless setPorts is false (the host keeps its own port values).
  std::string SaveState();
  void RestoreState(const std::string& turtle, bool setPorts = true);
  // Applies a preset of the world by URI.
  void ApplyPreset(const std::string& presetURI);
  // The plug-in's state properties alone, through its state interface: (key, bytes).
  std::map<std::string, std::vector<uint8_t>> StateProperties();

 private:
  struct Port {
    enum Kind { Audio, Control, Atom, Other } kind = Other;
    bool input = false;
    std::string symbol;
    std::vector<float> audio;
    float control = 0;
    std::vector<uint64_t> atom;  // 8-byte aligned
  };
  Instance() = default;
  bool Create(World& world, const std::string& uri, double rate, Features features);
  void ResetAtoms();

  World* world_ = nullptr;
  const LilvPlugin* plugin_ = nullptr;
  LilvInstance* instance_ = nullptr;
  std::vector<Port> ports_;
  std::vector<uint32_t> audioIn_, audioOut_;
  int32_t maxBlock_ = 0;
  int32_t nominalBlock_ = 0;
  std::vector<LV2_Options_Option> options_;
  std::vector<LV2_Feature> featureStore_;
  std::vector<const LV2_Feature*> features_;
  LV2_Atom_Forge forge_{};
  LV2_Atom_Forge_Frame seqFrame_{};
  bool active_ = false;
  std::vector<MidiEvent> lastOutput_;
};

}  // namespace arvexo::lv2host
