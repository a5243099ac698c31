#include "arvexo/formats/clap/factory.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "arvexo/core/fault.h"
#include "arvexo/engine/classes.h"
#include "arvexo/formats/clap/plugin.h"
#include "arvexo/framework/bus/bus.h"

namespace arvexo::clap {

namespace {

// The descriptors of every class, built at the first init in static storage: nothing here
// is ever destroyed or freed, because hosts may call into the library from exit handlers
// (after static destructors), and nothing is left on the heap when a host unloads us.
constexpr size_t kMaxClasses = 256;
constexpr size_t kMaxFeatures = 15;
constexpr size_t kTextRoom = size_t{1} << 16;

struct Catalogue {
  uint32_t count = 0;
  const engine::RegisteredClass* classes[kMaxClasses] = {};
  clap_plugin_descriptor descs[kMaxClasses] = {};
  const char* features[kMaxClasses][kMaxFeatures + 1] = {};
  char texts[kTextRoom] = {};
  size_t used = 0;

  // A NUL-terminated copy in texts; null when the room is used up.
  const char* Keep(std::string_view s) {
    if (kTextRoom - used < s.size() + 1) return nullptr;
    char* out = texts + used;
    std::memcpy(out, s.data(), s.size());
    out[s.size()] = '\0';
    used += s.size() + 1;
    return out;
  }
};

// Each part of a category ("Fx|Delay") in CLAP's feature words; unknown parts are left out.
void AddCategoryFeatures(std::string_view category, std::vector<std::string>& out) {
  struct Word {
    std::string_view ours, clap;
  };
  static constexpr Word kWords[] = {
      {"Fx", CLAP_PLUGIN_FEATURE_AUDIO_EFFECT},
      {"Instrument", CLAP_PLUGIN_FEATURE_INSTRUMENT},
      {"Analyzer", CLAP_PLUGIN_FEATURE_ANALYZER},
      {"Synth", CLAP_PLUGIN_FEATURE_SYNTHESIZER},
      {"Sampler", CLAP_PLUGIN_FEATURE_SAMPLER},
      {"Drum", CLAP_PLUGIN_FEATURE_DRUM_MACHINE},
      {"Delay", CLAP_PLUGIN_FEATURE_DELAY},
      {"Reverb", CLAP_PLUGIN_FEATURE_REVERB},
      {"Filter", CLAP_PLUGIN_FEATURE_FILTER},
      {"EQ", CLAP_PLUGIN_FEATURE_EQUALIZER},
      {"Distortion", CLAP_PLUGIN_FEATURE_DISTORTION},
      {"Dynamics", CLAP_PLUGIN_FEATURE_COMPRESSOR},
      {"Pitch Shift", CLAP_PLUGIN_FEATURE_PITCH_SHIFTER},
      {"Restoration", CLAP_PLUGIN_FEATURE_RESTORATION},
      {"Mastering", CLAP_PLUGIN_FEATURE_MASTERING},
      {"Tools", CLAP_PLUGIN_FEATURE_UTILITY},
      {"Spatial", "arvexo:spatial"},
  };
  while (!category.empty()) {
    const size_t bar = category.find('|');
    const std::string_view part = category.substr(0, bar);
    for (const Word& w : kWords) {
      if (part == w.ours) out.emplace_back(w.clap);
    }
    if (bar == std::string_view::npos) break;
    category.remove_prefix(bar + 1);
  }
}

// The channel feature of the main output (else input) audio bus, and whether the class
// takes and gives notes without audio (a note effect).
void AddBusFeatures(const engine::RegisteredClass& cls, std::vector<std::string>& out,
                    bool& noteEffect) {
  noteEffect = false;
  auto processor = cls.plugin->CreateProcessor();
  if (!processor) return;
  auto buses = processor->GetBuses();
  if (!buses) return;
  int32_t channels = -1;
  for (int32_t dir : {bus::Output, bus::Input}) {
    if (channels >= 0) break;
    for (const bus::Info& b : buses->audioBuses) {
      if (b.Direction == dir) {
        channels = b.ChannelCount;
        break;
      }
    }
  }
  if (channels == 1) out.emplace_back(CLAP_PLUGIN_FEATURE_MONO);
  if (channels == 2) out.emplace_back(CLAP_PLUGIN_FEATURE_STEREO);
  if (channels > 2) out.emplace_back(CLAP_PLUGIN_FEATURE_SURROUND);
  const bool noAudio = buses->audioBuses.empty();
  const bool notesIn = buses->GetBusCount(bus::Event, bus::Input) > 0;
  const bool notesOut = buses->GetBusCount(bus::Event, bus::Output) > 0;
  noteEffect = noAudio && notesIn && notesOut;
}

// The feature words of a class: its category's, its channel layout's, a main category.
std::vector<std::string> Features(const engine::RegisteredClass& cls, const framework::Info& info) {
  std::vector<std::string> features;
  bool noteEffect = false;
  AddCategoryFeatures(info.Category, features);
  AddBusFeatures(cls, features, noteEffect);
  if (noteEffect) features.emplace_back(CLAP_PLUGIN_FEATURE_NOTE_EFFECT);
  const auto isMain = [](const std::string& f) {
    return f == CLAP_PLUGIN_FEATURE_AUDIO_EFFECT || f == CLAP_PLUGIN_FEATURE_INSTRUMENT ||
           f == CLAP_PLUGIN_FEATURE_NOTE_EFFECT || f == CLAP_PLUGIN_FEATURE_ANALYZER ||
           f == CLAP_PLUGIN_FEATURE_NOTE_DETECTOR;
  };
  // Hosts sort plug-ins by a main category: every descriptor names one.
  if (std::none_of(features.begin(), features.end(), isMain)) {
    features.insert(features.begin(), CLAP_PLUGIN_FEATURE_AUDIO_EFFECT);
  }
  std::vector<std::string> unique;
  for (const std::string& f : features) {
    if (std::find(unique.begin(), unique.end(), f) == unique.end()) unique.push_back(f);
  }
  if (unique.size() > kMaxFeatures) unique.resize(kMaxFeatures);
  return unique;
}

// Adds one class; false when it has no ID or name, or the catalogue is full.
bool Describe(Catalogue& cat, const engine::RegisteredClass& cls,
              const framework::FactoryInfo& factory) {
  const framework::Info info = cls.plugin->GetInfo();
  const std::string name = info.Name.empty() ? cls.name : info.Name;
  if (info.ID.empty() || name.empty() || cat.count >= kMaxClasses) return false;
  const size_t mark = cat.used;
  const uint32_t i = cat.count;
  clap_plugin_descriptor& d = cat.descs[i];
  d.clap_version = CLAP_VERSION;
  d.id = cat.Keep(info.ID);
  d.name = cat.Keep(name);
  d.vendor = cat.Keep(info.Vendor.empty() ? factory.Vendor : info.Vendor);
  d.url = cat.Keep(factory.URL);
  d.manual_url = "";
  d.support_url = "";
  d.version = cat.Keep(info.Version);
  d.description = "";
  bool complete = d.id && d.name && d.vendor && d.url && d.version;
  const auto features = Features(cls, info);
  for (size_t f = 0; f < features.size() && complete; ++f) {
    cat.features[i][f] = cat.Keep(features[f]);
    complete = cat.features[i][f] != nullptr;
  }
  if (!complete) {
    cat.used = mark;
    d = clap_plugin_descriptor{};
    std::fill(std::begin(cat.features[i]), std::end(cat.features[i]), nullptr);
    return false;
  }
  cat.features[i][features.size()] = nullptr;
  d.features = cat.features[i];
  cat.classes[i] = &cls;
  cat.count = i + 1;
  return true;
}

constinit Catalogue gCatalogue;
constinit std::atomic<bool> gBuilt{false};
constinit std::atomic<int> gInitCount{0};
constinit std::mutex gBuildMu;

// Builds the catalogue once; later inits see the same one.
void EnsureCatalogue() {
  if (gBuilt.load(std::memory_order_acquire)) return;
  std::lock_guard lock(gBuildMu);
  if (gBuilt.load(std::memory_order_acquire)) return;
  if (const auto* classes = engine::LoadFactoryClasses()) {
    const framework::FactoryInfo factory = engine::GetFactoryInfo();
    for (const auto& cls : *classes) {
      if (!Describe(gCatalogue, cls, factory))
        Log("arvexo: clap: class \"" + cls.name + "\" is not listed\n");
    }
  }
  gBuilt.store(true, std::memory_order_release);
}

const Catalogue* Loaded() noexcept {
  if (gInitCount.load(std::memory_order_acquire) <= 0 || !gBuilt.load(std::memory_order_acquire))
    return nullptr;
  return &gCatalogue;
}

uint32_t FactoryGetPluginCount(const clap_plugin_factory*) noexcept {
  engine::AwaitStartup();
  const Catalogue* cat = Loaded();
  return cat ? cat->count : 0;
}

const clap_plugin_descriptor* FactoryGetPluginDescriptor(const clap_plugin_factory*,
                                                         uint32_t index) noexcept {
  engine::AwaitStartup();
  const Catalogue* cat = Loaded();
  if (!cat || index >= cat->count) return nullptr;
  return &cat->descs[index];
}

const clap_plugin* FactoryCreatePlugin(const clap_plugin_factory*, const clap_host* host,
                                       const char* pluginID) noexcept {
  engine::AwaitStartup();
  if (!host || !pluginID) return nullptr;
  return Contain("ClapFactoryCreatePlugin", static_cast<const clap_plugin*>(nullptr),
                 [&]() -> const clap_plugin* {
                   const Catalogue* cat = Loaded();
                   if (!cat) return nullptr;
                   for (uint32_t i = 0; i < cat->count; ++i) {
                     if (std::strcmp(cat->descs[i].id, pluginID) == 0) {
                       return CreatePlugin(host, &cat->descs[i], *cat->classes[i]);
                     }
                   }
                   return nullptr;
                 });
}

constexpr clap_plugin_factory kFactory = {FactoryGetPluginCount, FactoryGetPluginDescriptor,
                                          FactoryCreatePlugin};

}  // namespace

bool EntryInit(const char* /*pluginPath*/) noexcept {
  engine::AwaitStartup();
  return Contain("ClapEntryInit", false, [] {
    if (gInitCount.load(std::memory_order_acquire) > 0) {
      gInitCount.fetch_add(1, std::memory_order_acq_rel);
      return true;
    }
    EnsureCatalogue();
    gInitCount.fetch_add(1, std::memory_order_acq_rel);
    return true;
  });
}

void EntryDeinit() noexcept {
  // A surplus deinit leaves the count at zero. The catalogue stays: descriptors handed out
  // must not dangle in a host that keeps pointers past deinit.
  int n = gInitCount.load(std::memory_order_acquire);
  while (n > 0 && !gInitCount.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) {
  }
}

const void* EntryGetFactory(const char* factoryID) noexcept {
  if (!factoryID || std::strcmp(factoryID, CLAP_PLUGIN_FACTORY_ID) != 0) return nullptr;
  if (gInitCount.load(std::memory_order_acquire) <= 0) return nullptr;
  return &kFactory;
}

}  // namespace arvexo::clap
