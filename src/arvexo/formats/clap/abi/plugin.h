// The plug-in side of an instance: its descriptor with the standard feature
// strings, and clap_plugin, the table the factory creates and the host drives.
#pragma once

#ifndef ARVEXO_CLAP_ABI
#error "CLAP declarations are for the CLAP front-end only: link arvexo_clap_abi"
#endif

#include "arvexo/formats/clap/abi/version.h"

namespace arvexo::clap {

struct clap_process;

// Owned by the library and valid until entry deinit; the same pointer is
// stored in clap_plugin::desc. Optional strings are best "" rather than null:
// several hosts read them unchecked.
struct clap_plugin_descriptor {
  struct clap_version clap_version;
  const char* id;    // mandatory, non-blank, stable: "com.vendor.product"
  const char* name;  // mandatory, non-blank display name
  const char* vendor;
  const char* url;
  const char* manual_url;
  const char* support_url;
  const char* version;  // MAJOR(.MINOR(.REVISION)?)?( (Alpha|Beta) XREV)?
  const char* description;
  const char* const* features;  // null-terminated list, never null itself; no duplicates
};

static_assert(sizeof(clap_plugin_descriptor) == 88 && alignof(clap_plugin_descriptor) == 8);
static_assert(offsetof(clap_plugin_descriptor, clap_version) == 0);
static_assert(offsetof(clap_plugin_descriptor, id) == 16);
static_assert(offsetof(clap_plugin_descriptor, name) == 24);
static_assert(offsetof(clap_plugin_descriptor, vendor) == 32);
static_assert(offsetof(clap_plugin_descriptor, url) == 40);
static_assert(offsetof(clap_plugin_descriptor, manual_url) == 48);
static_assert(offsetof(clap_plugin_descriptor, support_url) == 56);
static_assert(offsetof(clap_plugin_descriptor, version) == 64);
static_assert(offsetof(clap_plugin_descriptor, description) == 72);
static_assert(offsetof(clap_plugin_descriptor, features) == 80);

// Standard feature strings. A descriptor names at least one main category;
// non-standard features take the form "namespace:feature".
// Main categories.
inline constexpr char CLAP_PLUGIN_FEATURE_INSTRUMENT[] = "instrument";
inline constexpr char CLAP_PLUGIN_FEATURE_AUDIO_EFFECT[] = "audio-effect";
inline constexpr char CLAP_PLUGIN_FEATURE_NOTE_EFFECT[] = "note-effect";
inline constexpr char CLAP_PLUGIN_FEATURE_NOTE_DETECTOR[] = "note-detector";
inline constexpr char CLAP_PLUGIN_FEATURE_ANALYZER[] = "analyzer";
// Instrument sub-categories.
inline constexpr char CLAP_PLUGIN_FEATURE_SYNTHESIZER[] = "synthesizer";
inline constexpr char CLAP_PLUGIN_FEATURE_SAMPLER[] = "sampler";
inline constexpr char CLAP_PLUGIN_FEATURE_DRUM[] = "drum";  // a single drum
inline constexpr char CLAP_PLUGIN_FEATURE_DRUM_MACHINE[] = "drum-machine";
// Effect sub-categories.
inline constexpr char CLAP_PLUGIN_FEATURE_FILTER[] = "filter";
inline constexpr char CLAP_PLUGIN_FEATURE_PHASER[] = "phaser";
inline constexpr char CLAP_PLUGIN_FEATURE_EQUALIZER[] = "equalizer";
inline constexpr char CLAP_PLUGIN_FEATURE_DEESSER[] = "de-esser";
inline constexpr char CLAP_PLUGIN_FEATURE_PHASE_VOCODER[] = "phase-vocoder";
inline constexpr char CLAP_PLUGIN_FEATURE_GRANULAR[] = "granular";
inline constexpr char CLAP_PLUGIN_FEATURE_FREQUENCY_SHIFTER[] = "frequency-shifter";
inline constexpr char CLAP_PLUGIN_FEATURE_PITCH_SHIFTER[] = "pitch-shifter";
inline constexpr char CLAP_PLUGIN_FEATURE_DISTORTION[] = "distortion";
inline constexpr char CLAP_PLUGIN_FEATURE_TRANSIENT_SHAPER[] = "transient-shaper";
inline constexpr char CLAP_PLUGIN_FEATURE_COMPRESSOR[] = "compressor";
inline constexpr char CLAP_PLUGIN_FEATURE_EXPANDER[] = "expander";
inline constexpr char CLAP_PLUGIN_FEATURE_GATE[] = "gate";
inline constexpr char CLAP_PLUGIN_FEATURE_LIMITER[] = "limiter";
inline constexpr char CLAP_PLUGIN_FEATURE_FLANGER[] = "flanger";
inline constexpr char CLAP_PLUGIN_FEATURE_CHORUS[] = "chorus";
inline constexpr char CLAP_PLUGIN_FEATURE_DELAY[] = "delay";
inline constexpr char CLAP_PLUGIN_FEATURE_REVERB[] = "reverb";
inline constexpr char CLAP_PLUGIN_FEATURE_TREMOLO[] = "tremolo";
inline constexpr char CLAP_PLUGIN_FEATURE_GLITCH[] = "glitch";
inline constexpr char CLAP_PLUGIN_FEATURE_UTILITY[] = "utility";
inline constexpr char CLAP_PLUGIN_FEATURE_PITCH_CORRECTION[] = "pitch-correction";
inline constexpr char CLAP_PLUGIN_FEATURE_RESTORATION[] = "restoration";
inline constexpr char CLAP_PLUGIN_FEATURE_MULTI_EFFECTS[] = "multi-effects";
inline constexpr char CLAP_PLUGIN_FEATURE_MIXING[] = "mixing";
inline constexpr char CLAP_PLUGIN_FEATURE_MASTERING[] = "mastering";
// Audio capabilities.
inline constexpr char CLAP_PLUGIN_FEATURE_MONO[] = "mono";
inline constexpr char CLAP_PLUGIN_FEATURE_STEREO[] = "stereo";
inline constexpr char CLAP_PLUGIN_FEATURE_SURROUND[] = "surround";
inline constexpr char CLAP_PLUGIN_FEATURE_AMBISONIC[] = "ambisonic";

// One instance, created by clap_plugin_factory::create_plugin and released
// only by destroy(). States: created -> init -> inactive <-> active
// (activate/deactivate) <-> processing (start/stop_processing).
struct clap_plugin {
  const clap_plugin_descriptor* desc;
  void* plugin_data;  // the plug-in's own object

  // [main-thread] Once, after create; host calls are allowed from here on.
  // false: the host destroys the instance.
  bool (*init)(const clap_plugin* plugin) noexcept;

  // [main-thread & !active] Frees the instance.
  void (*destroy)(const clap_plugin* plugin) noexcept;

  // [main-thread & !active] Allocates and prepares. The rate stays fixed until
  // deactivate; every process() gets frames_count within [min, max], with
  // 1 <= min <= max <= INT32_MAX. Latency and ports stay fixed while active.
  bool (*activate)(const clap_plugin* plugin, double sample_rate, uint32_t min_frames_count,
                   uint32_t max_frames_count) noexcept;

  // [main-thread & active]
  void (*deactivate)(const clap_plugin* plugin) noexcept;

  // [audio-thread & active & !processing] Before the first process() of a run.
  bool (*start_processing)(const clap_plugin* plugin) noexcept;

  // [audio-thread & active & processing] Before the host stops calling process().
  void (*stop_processing)(const clap_plugin* plugin) noexcept;

  // [audio-thread & active] Clears buffers and DSP state; parameter values stay.
  void (*reset)(const clap_plugin* plugin) noexcept;

  // [audio-thread & active & processing] Everything reachable from process is
  // valid only during the call. Returns a CLAP_PROCESS_* status.
  clap_process_status (*process)(const clap_plugin* plugin, const clap_process* process) noexcept;

  // [thread-safe] The extension table for id (compared as a string), or
  // nullptr; owned by the plug-in and valid until destroy. Never before init.
  const void* (*get_extension)(const clap_plugin* plugin, const char* id) noexcept;

  // [main-thread] Answers an earlier clap_host::request_callback().
  void (*on_main_thread)(const clap_plugin* plugin) noexcept;
};

static_assert(sizeof(clap_plugin) == 96 && alignof(clap_plugin) == 8);
static_assert(offsetof(clap_plugin, desc) == 0);
static_assert(offsetof(clap_plugin, plugin_data) == 8);
static_assert(offsetof(clap_plugin, init) == 16);
static_assert(offsetof(clap_plugin, destroy) == 24);
static_assert(offsetof(clap_plugin, activate) == 32);
static_assert(offsetof(clap_plugin, deactivate) == 40);
static_assert(offsetof(clap_plugin, start_processing) == 48);
static_assert(offsetof(clap_plugin, stop_processing) == 56);
static_assert(offsetof(clap_plugin, reset) == 64);
static_assert(offsetof(clap_plugin, process) == 72);
static_assert(offsetof(clap_plugin, get_extension) == 80);
static_assert(offsetof(clap_plugin, on_main_thread) == 88);

}  // namespace arvexo::clap
