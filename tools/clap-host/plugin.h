// One CLAP instance as a host holds it: created from the factory by ID, driven through its
// table and extensions, torn down in the standard order when dropped.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host.h"
#include "library.h"

namespace arvexo::claphost {

struct ParamInfo {
  clap_id id = 0;
  clap_param_info_flags flags = 0;
  std::string name, module;
  double min = 0, max = 0, defaultValue = 0;
};

struct AudioPortInfo {
  clap_id id = 0;
  std::string name, portType;
  uint32_t flags = 0, channels = 0;
  clap_id inPlacePair = CLAP_INVALID_ID;
};

struct NotePortInfo {
  clap_id id = 0;
  uint32_t supported = 0, preferred = 0;
  std::string name;
};

class Plugin {
 public:
  // create_plugin; throws std::runtime_error when the factory gives nothing.
  Plugin(const Library& lib, Host& host, const std::string& id);
  // Stops processing, deactivates and destroys as a host does, unless already destroyed.
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  const clap_plugin* get() const { return p_; }
  Host& host() const { return host_; }

  bool Init();
  bool Activate(double rate, uint32_t minFrames, uint32_t maxFrames);
  void Deactivate();
  // On the calling thread, tagged as the audio thread for thread-check.
  bool StartProcessing();
  void StopProcessing();
  void Reset();
  clap_process_status Process(const clap_process* p);
  // destroy now (the destructor then does nothing).
  void Destroy();
  bool active() const { return active_; }
  bool processing() const { return processing_; }

  template <typename T>
  const T* Extension(const char* id) const {
    return static_cast<const T*>(p_->get_extension(p_, id));
  }

  // Extensions, through the plug-in's tables (each empty when the table is missing).
  std::vector<AudioPortInfo> AudioPorts(bool input) const;
  std::vector<NotePortInfo> NotePorts(bool input) const;
  std::vector<ParamInfo> Params() const;
  std::optional<double> Value(clap_id id) const;
  std::optional<std::string> ValueToText(clap_id id, double value, uint32_t capacity = 256) const;
  std::optional<double> TextToValue(clap_id id, const std::string& text) const;
  // params.flush with the given lists (on the calling thread).
  void Flush(const InputEvents& in, OutputEvents& out) const;
  // state.save into a stream taking `chunk` bytes at a time; none when save fails.
  std::optional<std::vector<uint8_t>> SaveState(size_t chunk = 0) const;
  bool LoadState(std::vector<uint8_t> bytes, size_t chunk = 0) const;
  uint32_t Latency() const;
  uint32_t Tail() const;

 private:
  Host& host_;
  const clap_plugin* p_ = nullptr;
  bool active_ = false, processing_ = false, destroyed_ = false;
};

}  // namespace arvexo::claphost
