/*
 * Drives one plug-in instance through its function table and turns what its extensions report into
 * plain C++ values. The flags active_, processing_ and destroyed_ record how far the instance has
 * come, and both the destructor and Flush choose their calls by them. Calls that belong to the
 * audio thread are wrapped in a Host::AudioThreadScope, since everything here runs on the caller's
 * thread. The queries look their extension up on each call and report a missing one as an empty or
 * zero result, or as false. The constructor does not call init, so the caller runs Init before
 * activating or querying.
 */
#include "plugin.h"

#include <stdexcept>

namespace arvexo::claphost {

Plugin::Plugin(const Library& lib, Host& host, const std::string& id) : host_(host) {
  p_ = lib.factory()->create_plugin(lib.factory(), host.get(), id.c_str());
  if (!p_) throw std::runtime_error("create_plugin gave nothing for " + id);
}

Plugin::~Plugin() {
  if (destroyed_) return;
  // CLAP wants processing stopped before deactivation and the instance deactivated before destroy,
  // so the order of these steps matters.
  if (processing_) StopProcessing();
  if (active_) Deactivate();
  Destroy();
}

bool Plugin::Init() { return p_->init(p_); }

bool Plugin::Activate(double rate, uint32_t minFrames, uint32_t maxFrames) {
  // A refused activation leaves active_ false, so the destructor will not call deactivate for it.
  active_ = p_->activate(p_, rate, minFrames, maxFrames);
  return active_;
}

void Plugin::Deactivate() {
  p_->deactivate(p_);
  active_ = false;
}

bool Plugin::StartProcessing() {
  // The tag lasts until the method returns, so a thread check made by the plug-in during the call
  // sees the audio thread.
  Host::AudioThreadScope audio;
  processing_ = p_->start_processing(p_);
  return processing_;
}

void Plugin::StopProcessing() {
  Host::AudioThreadScope audio;
  p_->stop_processing(p_);
  processing_ = false;
}

void Plugin::Reset() {
  Host::AudioThreadScope audio;
  p_->reset(p_);
}

clap_process_status Plugin::Process(const clap_process* p) {
  Host::AudioThreadScope audio;
  return p_->process(p_, p);
}

void Plugin::Destroy() {
  if (destroyed_) return;
  // Set before the call, so a second Destroy or the destructor does not destroy the instance
  // again.
  destroyed_ = true;
  p_->destroy(p_);
}

std::vector<AudioPortInfo> Plugin::AudioPorts(bool input) const {
  std::vector<AudioPortInfo> out;
  const auto* ext = Extension<clap_plugin_audio_ports>(CLAP_EXT_AUDIO_PORTS);
  if (!ext) return out;
  const uint32_t n = ext->count(p_, input);
  for (uint32_t i = 0; i < n; ++i) {
    clap_audio_port_info info{};
    // A port the plug-in fails to describe is left out, so the list can be shorter than its count.
    if (!ext->get(p_, i, input, &info)) continue;
    out.push_back({info.id, info.name, info.port_type ? info.port_type : "", info.flags,
                   info.channel_count, info.in_place_pair});
  }
  return out;
}

std::vector<NotePortInfo> Plugin::NotePorts(bool input) const {
  std::vector<NotePortInfo> out;
  const auto* ext = Extension<clap_plugin_note_ports>(CLAP_EXT_NOTE_PORTS);
  if (!ext) return out;
  const uint32_t n = ext->count(p_, input);
  for (uint32_t i = 0; i < n; ++i) {
    clap_note_port_info info{};
    if (!ext->get(p_, i, input, &info)) continue;
    out.push_back({info.id, info.supported_dialects, info.preferred_dialect, info.name});
  }
  return out;
}

std::vector<ParamInfo> Plugin::Params() const {
  std::vector<ParamInfo> out;
  const auto* ext = Extension<clap_plugin_params>(CLAP_EXT_PARAMS);
  if (!ext) return out;
  const uint32_t n = ext->count(p_);
  for (uint32_t i = 0; i < n; ++i) {
    clap_param_info info{};
    if (!ext->get_info(p_, i, &info)) continue;
    out.push_back({info.id, info.flags, info.name, info.module, info.min_value, info.max_value,
                   info.default_value});
  }
  return out;
}

std::optional<double> Plugin::Value(clap_id id) const {
  const auto* ext = Extension<clap_plugin_params>(CLAP_EXT_PARAMS);
  double v = 0;
  // A missing extension and a refused ID both give nullopt, and callers cannot tell them apart.
  if (!ext || !ext->get_value(p_, id, &v)) return std::nullopt;
  return v;
}

std::optional<std::string> Plugin::ValueToText(clap_id id, double value, uint32_t capacity) const {
  const auto* ext = Extension<clap_plugin_params>(CLAP_EXT_PARAMS);
  if (!ext) return std::nullopt;
  std::vector<char> buf(capacity + 1, '\x7f');
  if (!ext->value_to_text(p_, id, value, buf.data(), capacity)) return std::nullopt;
  return std::string(buf.data());
}

std::optional<double> Plugin::TextToValue(clap_id id, const std::string& text) const {
  const auto* ext = Extension<clap_plugin_params>(CLAP_EXT_PARAMS);
  double v = 0;
  if (!ext || !ext->text_to_value(p_, id, text.c_str(), &v)) return std::nullopt;
  return v;
}

void Plugin::Flush(const InputEvents& in, OutputEvents& out) const {
  const auto* ext = Extension<clap_plugin_params>(CLAP_EXT_PARAMS);
  if (!ext) return;
  // CLAP puts flush on the audio thread while the plug-in is active and on the main thread
  // otherwise, so the tag follows active_.
  if (active_) {
    Host::AudioThreadScope audio;
    ext->flush(p_, in.get(), out.get());
  } else {
    ext->flush(p_, in.get(), out.get());
  }
}

std::optional<std::vector<uint8_t>> Plugin::SaveState(size_t chunk) const {
  const auto* ext = Extension<clap_plugin_state>(CLAP_EXT_STATE);
  if (!ext) return std::nullopt;
  OStream s(chunk);
  if (!ext->save(p_, s.get())) return std::nullopt;
  return s.data;
}

bool Plugin::LoadState(std::vector<uint8_t> bytes, size_t chunk) const {
  const auto* ext = Extension<clap_plugin_state>(CLAP_EXT_STATE);
  if (!ext) return false;
  IStream s(std::move(bytes), chunk);
  // The result is the plug-in's own verdict; whether all bytes were read is not checked.
  return ext->load(p_, s.get());
}

uint32_t Plugin::Latency() const {
  const auto* ext = Extension<clap_plugin_latency>(CLAP_EXT_LATENCY);
  // Zero stands both for no latency and for no latency extension.
  return ext ? ext->get(p_) : 0;
}

uint32_t Plugin::Tail() const {
  const auto* ext = Extension<clap_plugin_tail>(CLAP_EXT_TAIL);
  return ext ? ext->get(p_) : 0;
}

}  // namespace arvexo::claphost
