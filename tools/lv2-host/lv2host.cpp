/*
 * Loads one LV2 bundle through lilv and runs its plug-ins with port buffers kept on the host side.
 * World holds the lilv world and the URID table; an Instance points into both, so the World must
 * outlive it. Creating an Instance builds the features, instantiates the plug-in and connects its
 * ports once. For each block the caller queues MIDI and transport events, and Run processes them,
 * collects the MIDI output and empties the sequences for the next block. State and presets go
 * through lilv, with callbacks that use the same control values the ports are connected to.
 */
#include "lv2host.h"

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace arvexo::lv2host {

namespace {

// Capacity of each atom port buffer. The buffers are vectors of uint64_t, 8192 / 8 = 1024
// elements, which gives atoms the 64-bit alignment they need, so keep this a multiple of 8.
constexpr size_t kAtomBytes = 8192;

// Frees a lilv node on every way out.
struct Node {
  LilvNode* n;
  explicit Node(LilvNode* node) : n(node) {}
  ~Node() { lilv_node_free(n); }
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
};

}  // namespace

// Both features carry this as their handle, so the table must stay at one address as long as a
// plug-in may call them. The lambdas capture nothing, which is what lets them become plain C
// function pointers.
Urids::Urids() {
  map_.handle = this;
  map_.map = [](LV2_URID_Map_Handle h, const char* uri) {
    return static_cast<Urids*>(h)->Map(uri);
  };
  unmap_.handle = this;
  unmap_.unmap = [](LV2_URID_Unmap_Handle h, LV2_URID id) {
    return static_cast<Urids*>(h)->Unmap(id);
  };
}

LV2_URID Urids::Map(const char* uri) {
  // IDs count up from 1 because LV2 reserves 0 for no ID. The first URI gets 1, the second 2; a
  // known URI returns its old ID, and the list grows only when one was added, which keeps ID n at
  // index n - 1.
  auto [it, added] = ids_.try_emplace(uri, static_cast<LV2_URID>(uris_.size() + 1));
  if (added) uris_.push_back(uri);
  return it->second;
}

const char* Urids::Unmap(LV2_URID id) const {
  // 0 and IDs that were never handed out give null, as LV2 expects of unmap.
  return id >= 1 && id <= uris_.size() ? uris_[id - 1].c_str() : nullptr;
}

World::World(const std::string& bundlePath) : world_(lilv_world_new()) {
  // A bundle is named by the file URI of its folder, with the closing slash; a relative
  // path is taken from the current folder, as a command line means it.
  std::string path = std::filesystem::absolute(bundlePath).lexically_normal().string();
  // Normalising keeps a closing slash that was given, so "/a/b" and "/a/b/" both end as "/a/b/".
  if (path.back() != '/') path += '/';
  std::error_code ec;
  // Tested up front because lilv_world_load_bundle returns nothing: a wrong path would otherwise
  // only show as a bundle without plug-ins. The error_code overloads keep the tests themselves
  // from throwing.
  const char* missing = !std::filesystem::is_directory(path, ec) ? "no such folder"
                        : !std::filesystem::is_regular_file(path + "manifest.ttl", ec)
                            ? "no manifest.ttl"
                            : nullptr;
  if (missing) {
    // The destructor does not run for an object whose constructor throws, so each throw in here
    // frees the world first.
    lilv_world_free(world_);
    throw std::runtime_error("cannot load " + bundlePath + ": " + missing);
  }
  {
    Node bundle(lilv_new_file_uri(world_, nullptr, path.c_str()));
    // The LV2 schemas the plug-ins' files refer to, then the bundle itself.
    lilv_world_load_specifications(world_);
    lilv_world_load_plugin_classes(world_);
    lilv_world_load_bundle(world_, bundle.n);
  }
  if (PluginURIs().empty()) {
    lilv_world_free(world_);
    throw std::runtime_error("no LV2 plug-in in " + bundlePath);
  }
}

World::~World() { lilv_world_free(world_); }

// Null when the world has no such plug-in. The result belongs to the world and must not be freed.
const LilvPlugin* World::Plugin(const std::string& uri) const {
  Node n(lilv_new_uri(world_, uri.c_str()));
  return lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), n.n);
}

std::vector<std::string> World::PluginURIs() const {
  std::vector<std::string> out;
  const LilvPlugins* all = lilv_world_get_all_plugins(world_);
  LILV_FOREACH(plugins, i, all) {
    out.emplace_back(lilv_node_as_uri(lilv_plugin_get_uri(lilv_plugins_get(all, i))));
  }
  return out;
}

// Gives pairs of preset URI and label. A plug-in that is not found gives an empty list, the same
// as one without presets.
std::vector<std::pair<std::string, std::string>> World::Presets(const std::string& uri) const {
  std::vector<std::pair<std::string, std::string>> out;
  const LilvPlugin* p = Plugin(uri);
  if (!p) return out;
  Node presetClass(lilv_new_uri(world_, LV2_PRESETS__Preset));
  Node label(lilv_new_uri(world_, LILV_NS_RDFS "label"));
  LilvNodes* presets = lilv_plugin_get_related(p, presetClass.n);
  LILV_FOREACH(nodes, i, presets) {
    const LilvNode* preset = lilv_nodes_get(presets, i);
    // A preset's details usually sit in a file of their own that the manifest only points to, so
    // it must be loaded before the label can be found. ApplyPreset later relies on this data being
    // in the world too.
    lilv_world_load_resource(world_, preset);
    LilvNodes* labels = lilv_world_find_nodes(world_, preset, label.n, nullptr);
    // The first label is taken when there are several, and an empty text when there is none. The
    // string is a copy, so the nodes can be freed right after.
    std::string text =
        labels && lilv_nodes_size(labels) ? lilv_node_as_string(lilv_nodes_get_first(labels)) : "";
    lilv_nodes_free(labels);
    out.emplace_back(lilv_node_as_uri(preset), text);
  }
  lilv_nodes_free(presets);
  return out;
}

// Differs from TryCreate only when the plug-in refuses to instantiate: this throws, TryCreate
// returns null. An unknown URI throws in both.
Instance::Instance(World& world, const std::string& uri, double rate, Features features) {
  if (!Create(world, uri, rate, features)) throw std::runtime_error("cannot instantiate " + uri);
}

std::unique_ptr<Instance> Instance::TryCreate(World& world, const std::string& uri, double rate,
                                              Features features) {
  std::unique_ptr<Instance> i(new Instance());
  if (!i->Create(world, uri, rate, features)) return nullptr;
  return i;
}

bool Instance::Create(World& world, const std::string& uri, double rate, Features f) {
  world_ = &world;
  plugin_ = world.Plugin(uri);
  if (!plugin_) throw std::runtime_error("no plug-in " + uri);
  // Kept as members because the options below hold pointers to them and not their values; the
  // plug-in may read them for as long as the instance lives.
  maxBlock_ = f.maxBlock;
  nominalBlock_ = f.maxBlock;
  Urids& u = world.UridTable();

  const LV2_URID intType = u.Map(LV2_ATOM__Int);
  options_.push_back({LV2_OPTIONS_INSTANCE, 0, u.Map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                      intType, &maxBlock_});
  options_.push_back({LV2_OPTIONS_INSTANCE, 0, u.Map(LV2_BUF_SIZE__nominalBlockLength),
                      sizeof(int32_t), intType, &nominalBlock_});
  // A zeroed entry ends the option list. It has to be in place before options_.data() goes into
  // the feature list, since a later push could move the array.
  options_.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
  featureStore_.reserve(4);
  // Each feature can be withheld by its flag, which shows how a plug-in behaves in a host that
  // lacks it; one that requires the feature may refuse, and Create then returns false.
  if (f.map) featureStore_.push_back({LV2_URID__map, u.MapFeature()});
  if (f.unmap) featureStore_.push_back({LV2_URID__unmap, u.UnmapFeature()});
  if (f.options) featureStore_.push_back({LV2_OPTIONS__options, options_.data()});
  if (f.boundedBlockLength) featureStore_.push_back({LV2_BUF_SIZE__boundedBlockLength, nullptr});
  // The pointers are taken once the store is complete, so no further push can move what they point
  // to. LV2 ends the list with a null pointer.
  for (auto& feature : featureStore_) features_.push_back(&feature);
  features_.push_back(nullptr);

  instance_ = lilv_plugin_instantiate(plugin_, rate, features_.data());
  if (!instance_) return false;

  LilvWorld* w = world.get();
  Node audio(lilv_new_uri(w, LV2_CORE__AudioPort)), control(lilv_new_uri(w, LV2_CORE__ControlPort)),
      atom(lilv_new_uri(w, LV2_ATOM__AtomPort)), input(lilv_new_uri(w, LV2_CORE__InputPort));
  const uint32_t n = lilv_plugin_get_num_ports(plugin_);
  // Sized once, before any port is connected: the plug-in receives addresses inside these
  // elements, so ports_ must not grow afterwards.
  ports_.resize(n);
  std::vector<float> defaults(n, 0);
  // lilv writes NaN for a port that has no default, which is why the control branch below replaces
  // NaN by 0.
  lilv_plugin_get_port_ranges_float(plugin_, nullptr, nullptr, defaults.data());
  for (uint32_t i = 0; i < n; ++i) {
    const LilvPort* lp = lilv_plugin_get_port_by_index(plugin_, i);
    Port& p = ports_[i];
    p.symbol = lilv_node_as_string(lilv_port_get_symbol(plugin_, lp));
    p.input = lilv_port_is_a(plugin_, lp, input.n);
    if (lilv_port_is_a(plugin_, lp, audio.n)) {
      p.kind = Port::Audio;
      // Holds maxBlock_ frames, the same limit the options announce, so no run may ask for more.
      p.audio.assign(static_cast<size_t>(maxBlock_), 0.0f);
      (p.input ? audioIn_ : audioOut_).push_back(i);
      lilv_instance_connect_port(instance_, i, p.audio.data());
    } else if (lilv_port_is_a(plugin_, lp, control.n)) {
      p.kind = Port::Control;
      p.control = std::isnan(defaults[i]) ? 0.0f : defaults[i];
      // The plug-in reads and writes this field itself, so a value set through Control() is there
      // at the next run without another connect.
      lilv_instance_connect_port(instance_, i, &p.control);
    } else if (lilv_port_is_a(plugin_, lp, atom.n)) {
      p.kind = Port::Atom;
      p.atom.assign(kAtomBytes / sizeof(uint64_t), 0);
      lilv_instance_connect_port(instance_, i, p.atom.data());
    }
  }
  // Must come before ResetAtoms, which starts a sequence with this forge.
  lv2_atom_forge_init(&forge_, u.MapFeature());
  ResetAtoms();
  return true;
}

Instance::~Instance() {
  // Creation may have failed, and then there is nothing to free. An instance still active is
  // deactivated first, as LV2 requires before cleanup.
  if (!instance_) return;
  if (active_) lilv_instance_deactivate(instance_);
  lilv_instance_free(instance_);
}

std::optional<uint32_t> Instance::PortIndex(const std::string& symbol) const {
  for (uint32_t i = 0; i < ports_.size(); ++i) {
    if (ports_[i].symbol == symbol) return i;
  }
  return std::nullopt;
}

// Returns the connected value itself, so writing to the reference sets the port and reading it
// after a run gives a control output. Throws for an unknown symbol and for a port of another kind.
float& Instance::Control(const std::string& symbol) {
  auto i = PortIndex(symbol);
  if (!i || ports_[*i].kind != Port::Control) throw std::runtime_error("no control port " + symbol);
  return ports_[*i].control;
}

void Instance::Activate() {
  lilv_instance_activate(instance_);
  active_ = true;
}

void Instance::Deactivate() {
  lilv_instance_deactivate(instance_);
  active_ = false;
}

// Input sequences start empty (the forge appends to them); outputs offer their capacity.
void Instance::ResetAtoms() {
  Urids& u = world_->UridTable();
  bool forging = false;
  for (Port& p : ports_) {
    if (p.kind != Port::Atom) continue;
    auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(p.atom.data());
    // There is one forge and it writes to one buffer, so the first atom input is the port that
    // AddMidi and AddPosition reach.
    if (p.input && !forging) {
      lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(seq), kAtomBytes);
      // The sequence frame is left open on purpose: while it is, the forge adds the size of each
      // appended event to the sequence header, so the buffer is valid at any moment. The frame is
      // a member because the forge keeps a pointer to it.
      lv2_atom_forge_sequence_head(&forge_, &seqFrame_, 0);
      forging = true;
    } else {
      seq->atom.type = u.Map(LV2_ATOM__Chunk);
      // For an output the size field states the room behind the atom header: 8192 - 8 = 8184
      // bytes. The plug-in overwrites type and size when it writes a sequence, so both are set
      // again for every block.
      seq->atom.size = kAtomBytes - sizeof(LV2_Atom);
    }
  }
}

void Instance::Run(uint32_t n) {
  RunOnly(n);
  Collect();
}

void Instance::Collect() {
  Urids& u = world_->UridTable();
  const LV2_URID midi = u.Map(LV2_MIDI__MidiEvent);
  // Replaces the events of the previous block, so OutputMidi speaks of the latest collected block
  // only.
  lastOutput_.clear();
  for (const Port& p : ports_) {
    if (p.kind != Port::Atom || p.input) continue;
    const auto* seq = reinterpret_cast<const LV2_Atom_Sequence*>(p.atom.data());
    // An output the plug-in did not write still has the Chunk type and its capacity as size;
    // walking it as a sequence would read stale bytes as events.
    if (seq->atom.type != u.Map(LV2_ATOM__Sequence)) continue;
    LV2_ATOM_SEQUENCE_FOREACH(seq, ev) {
      if (ev->body.type != midi) continue;
      // The MIDI bytes follow directly behind the event header. They are copied because the buffer
      // is reused for the next block.
      const auto* bytes = reinterpret_cast<const uint8_t*>(ev + 1);
      lastOutput_.push_back({ev->time.frames, std::vector<uint8_t>(bytes, bytes + ev->body.size)});
    }
  }
  // Comes last since it overwrites the output headers just read. It also empties the input, so
  // queued events reach the plug-in once.
  ResetAtoms();
}

// Events are appended and not sorted, and a sequence must be in time order, so call this with
// rising frames within a block.
void Instance::AddMidi(int64_t frame, std::vector<uint8_t> bytes) {
  Urids& u = world_->UridTable();
  lv2_atom_forge_frame_time(&forge_, frame);
  lv2_atom_forge_atom(&forge_, static_cast<uint32_t>(bytes.size()), u.Map(LV2_MIDI__MidiEvent));
  // Writes the bytes and pads to 64 bits: a 3-byte note is followed by 5 zero bytes, while the
  // atom's size stays 3.
  lv2_atom_forge_write(&forge_, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void Instance::AddPosition(int64_t frame, float speed, float bpm, int64_t bar, float barBeat,
                           float beatsPerBar, int32_t beatUnit) {
  Urids& u = world_->UridTable();
  LV2_Atom_Forge_Frame obj;
  // The event is stamped 0, the start of the block; the frame argument is the song position sent
  // as time:frame. Call it before adding MIDI at later frames to keep the sequence in order.
  lv2_atom_forge_frame_time(&forge_, 0);
  lv2_atom_forge_object(&forge_, &obj, 0, u.Map(LV2_TIME__Position));
  lv2_atom_forge_key(&forge_, u.Map(LV2_TIME__frame));
  lv2_atom_forge_long(&forge_, frame);
  lv2_atom_forge_key(&forge_, u.Map(LV2_TIME__speed));
  lv2_atom_forge_float(&forge_, speed);
  lv2_atom_forge_key(&forge_, u.Map(LV2_TIME__beatsPerMinute));
  lv2_atom_forge_float(&forge_, bpm);
  lv2_atom_forge_key(&forge_, u.Map(LV2_TIME__bar));
  lv2_atom_forge_long(&forge_, bar);
  lv2_atom_forge_key(&forge_, u.Map(LV2_TIME__barBeat));
  lv2_atom_forge_float(&forge_, barBeat);
  lv2_atom_forge_key(&forge_, u.Map(LV2_TIME__beatsPerBar));
  lv2_atom_forge_float(&forge_, beatsPerBar);
  lv2_atom_forge_key(&forge_, u.Map(LV2_TIME__beatUnit));
  lv2_atom_forge_int(&forge_, beatUnit);
  // Closes the object, or the next event would be counted as part of it. The sequence around it
  // stays open.
  lv2_atom_forge_pop(&forge_, &obj);
}

std::vector<MidiEvent> Instance::OutputMidi() const { return lastOutput_; }

namespace {

// Port values for lilv's state functions: the instance's control inputs.
const void* GetPortValue(const char* symbol, void* user, uint32_t* size, uint32_t* type) {
  auto* self = static_cast<Instance*>(user);
  auto i = self->PortIndex(symbol);
  // Null tells lilv that there is no value for this symbol. A port that exists but is no control
  // port makes Control() throw.
  if (!i) return nullptr;
  *size = sizeof(float);
  *type = 0;
  return &self->Control(symbol);
}

// lilv passes a single user pointer to the callback, so the instance and the ID of the float type
// travel together.
struct Setter {
  Instance* self;
  LV2_URID floatType;
};

void SetPortValue(const char* symbol, void* user, const void* value, uint32_t size, uint32_t type) {
  auto* s = static_cast<Setter*>(user);
  // Takes a 4-byte float, marked as such or with no type at all. Anything else, such as an 8-byte
  // double, is skipped and the port keeps its value.
  if (size != sizeof(float) || (type != 0 && type != s->floatType)) return;
  if (auto i = s->self->PortIndex(symbol)) {
    float v;
    // Copied bytewise because the pointer comes without a promise of float alignment.
    std::memcpy(&v, value, sizeof v);
    s->self->Control(symbol) = v;
  }
}

}  // namespace

// Has lilv gather the control values and the plug-in's own state, then returns both as Turtle text
// that RestoreState can read. The four null arguments are folders for files, so none are offered.
std::string Instance::SaveState() {
  Urids& u = world_->UridTable();
  LilvState* state = lilv_state_new_from_instance(
      plugin_, instance_, u.MapFeature(), nullptr, nullptr, nullptr, nullptr,
      [](const char* sym, void* user, uint32_t* size, uint32_t* type) {
        auto* self = static_cast<Instance*>(user);
        auto* v = GetPortValue(sym, self, size, type);
        // GetPortValue has no URID table and leaves the type 0, so the real float type is filled
        // in here, where the instance's table can be reached.
        if (v) *type = self->world_->UridTable().Map(LV2_ATOM__Float);
        return v;
      },
      this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features_.data());
  if (!state) throw std::runtime_error("lilv could not save the state");
  char* text = lilv_state_to_string(world_->get(), u.MapFeature(), u.UnmapFeature(), state,
                                    "urn:arvexo:test:state", nullptr);
  // Freed before the text is tested, so the failing path does not leak it. The text itself belongs
  // to lilv's allocator, hence lilv_free after the copy.
  lilv_state_free(state);
  if (!text) throw std::runtime_error("lilv could not write the state");
  std::string out = text;
  lilv_free(text);
  return out;
}

void Instance::RestoreState(const std::string& turtle, bool setPorts) {
  Urids& u = world_->UridTable();
  LilvState* state = lilv_state_new_from_string(world_->get(), u.MapFeature(), turtle.c_str());
  if (!state) throw std::runtime_error("lilv could not read the state");
  Setter setter{this, u.Map(LV2_ATOM__Float)};
  // Without setPorts the callback is null and lilv restores just the plug-in's own properties; the
  // control values stay as they are. The setter may live on the stack because lilv calls back only
  // during this call.
  lilv_state_restore(state, instance_, setPorts ? SetPortValue : nullptr, &setter, 0,
                     features_.data());
  lilv_state_free(state);
}

// Reads from what the world has already loaded, so a preset described in its own file is found
// only after Presets() has loaded it. Port values are always set, unlike in RestoreState.
void Instance::ApplyPreset(const std::string& presetURI) {
  Urids& u = world_->UridTable();
  Node uri(lilv_new_uri(world_->get(), presetURI.c_str()));
  LilvState* state = lilv_state_new_from_world(world_->get(), u.MapFeature(), uri.n);
  if (!state) throw std::runtime_error("lilv could not load preset " + presetURI);
  Setter setter{this, u.Map(LV2_ATOM__Float)};
  lilv_state_restore(state, instance_, SetPortValue, &setter, 0, features_.data());
  lilv_state_free(state);
}

// Calls the plug-in's save function directly, without lilv, and returns the raw bytes of each
// property under its key's URI. Types and flags are dropped, and a key stored twice keeps its last
// value.
std::map<std::string, std::vector<uint8_t>> Instance::StateProperties() {
  std::map<std::string, std::vector<uint8_t>> out;
  const auto* iface = static_cast<const LV2_State_Interface*>(
      lilv_instance_get_extension_data(instance_, LV2_STATE__interface));
  if (!iface) throw std::runtime_error("the plug-in has no state interface");
  struct Store {
    Urids* u;
    std::map<std::string, std::vector<uint8_t>>* out;
  } store{&world_->UridTable(), &out};
  const LV2_State_Status status = iface->save(
      lilv_instance_get_handle(instance_),
      [](LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t,
         uint32_t) -> LV2_State_Status {
        auto* s = static_cast<Store*>(h);
        // The value belongs to the plug-in and need only be valid during this call, so the bytes
        // are copied at once.
        const auto* bytes = static_cast<const uint8_t*>(value);
        (*s->out)[s->u->Unmap(key)] = std::vector<uint8_t>(bytes, bytes + size);
        return LV2_STATE_SUCCESS;
      },
      &store, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features_.data());
  // Properties stored before a failed save are discarded with the exception, so a returned map
  // comes from a save that reported success.
  if (status != LV2_STATE_SUCCESS)
    throw std::runtime_error("state save failed: " + std::to_string(status));
  return out;
}

}  // namespace arvexo::lv2host
