// The host side of a CLAP instance: the clap_host table with log, thread-check, params,
// state, latency, tail, timer-support and gui, each of which a test can switch off; event
// lists; streams with configurable short transfers; audio buffers and the process record.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "arvexo/formats/clap/abi/all.h"

namespace arvexo::claphost {

using namespace arvexo::clap;

// Which host extensions get_extension hands out.
struct HostOffers {
  bool log = true, threadCheck = true, params = true, state = true, latency = true, tail = true,
       timerSupport = true, gui = true;
};

class Host {
 public:
  explicit Host(HostOffers offers = {});
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  const clap_host* get() const { return &host_; }
  HostOffers offers;

  // The thread that made the host is the main thread; audio-thread status is given by
  // AudioThreadScope (as hosts tag their process callback).
  struct AudioThreadScope {
    AudioThreadScope();
    ~AudioThreadScope();
  };

  // What the plug-in told the host.
  struct LogLine {
    clap_log_severity severity;
    std::string message;
  };
  std::vector<LogLine> Logs() const;
  std::atomic<int> restartRequests{0}, processRequests{0}, callbackRequests{0}, flushRequests{0},
      latencyChanged{0}, tailChanged{0}, dirtyMarks{0};
  std::vector<clap_param_rescan_flags> rescans;  // [main thread]
  std::vector<std::pair<uint32_t, uint32_t>> resizeRequests;
  bool acceptResize = true;

  // Host timers, run by RunTimers on the calling (main) thread.
  struct Timer {
    uint32_t periodMs;
    int64_t dueMs;
  };
  std::map<clap_id, Timer> timers;
  // Fires the due timers of plugin through its timer-support; the number fired.
  int RunTimers(const clap_plugin* plugin);
  // Answers a pending request_callback with on_main_thread; true when there was one.
  bool RunCallback(const clap_plugin* plugin);

 private:
  static Host* self(const clap_host* h) { return static_cast<Host*>(h->host_data); }
  static const void* GetExtension(const clap_host* h, const char* id) noexcept;
  static void RequestRestart(const clap_host* h) noexcept;
  static void RequestProcess(const clap_host* h) noexcept;
  static void RequestCallback(const clap_host* h) noexcept;
  static void Log(const clap_host* h, clap_log_severity s, const char* msg) noexcept;
  static bool IsMainThread(const clap_host* h) noexcept;
  static bool IsAudioThread(const clap_host* h) noexcept;
  static void Rescan(const clap_host* h, clap_param_rescan_flags flags) noexcept;
  static void Clear(const clap_host* h, clap_id id, clap_param_clear_flags flags) noexcept;
  static void RequestFlush(const clap_host* h) noexcept;
  static void MarkDirty(const clap_host* h) noexcept;
  static void LatencyChanged(const clap_host* h) noexcept;
  static void TailChanged(const clap_host* h) noexcept;
  static bool RegisterTimer(const clap_host* h, uint32_t periodMs, clap_id* id) noexcept;
  static bool UnregisterTimer(const clap_host* h, clap_id id) noexcept;
  static void ResizeHintsChanged(const clap_host* h) noexcept;
  static bool RequestResize(const clap_host* h, uint32_t w, uint32_t hgt) noexcept;
  static bool RequestShow(const clap_host* h) noexcept;
  static bool RequestHide(const clap_host* h) noexcept;
  static void Closed(const clap_host* h, bool destroyed) noexcept;

  clap_host host_{};
  std::thread::id mainThread_;
  mutable std::mutex logMu_;
  std::vector<LogLine> logs_;
  clap_id nextTimer_ = 1;
  std::atomic<bool> callbackPending_{false};

  static const clap_host_log kLog;
  static const clap_host_thread_check kThreadCheck;
  static const clap_host_params kParams;
  static const clap_host_state kState;
  static const clap_host_latency kLatency;
  static const clap_host_tail kTail;
  static const clap_host_timer_support kTimers;
  static const clap_host_gui kGui;
};

// ---- events ----

// Host to plug-in, handed out in the order added (a test may add them out of order).
class InputEvents {
 public:
  InputEvents();
  InputEvents(const InputEvents&) = delete;
  InputEvents& operator=(const InputEvents&) = delete;
  const clap_input_events* get() const { return &list_; }
  template <typename E>
  InputEvents& Add(const E& e) {
    static_assert(std::is_trivially_copyable_v<E>);
    std::vector<uint64_t> block((sizeof e + 7) / 8);
    std::memcpy(block.data(), &e, sizeof e);
    events_.push_back(std::move(block));
    return *this;
  }
  InputEvents& ParamValue(uint32_t time, clap_id id, double value,
                          uint16_t space = CLAP_CORE_EVENT_SPACE_ID);
  InputEvents& NoteOn(uint32_t time, int16_t port, int16_t channel, int16_t key, double velocity);
  InputEvents& NoteOff(uint32_t time, int16_t port, int16_t channel, int16_t key, double velocity);
  InputEvents& Note(uint16_t type, uint32_t time, int16_t port, int16_t channel, int16_t key,
                    double velocity);
  InputEvents& Midi(uint32_t time, uint16_t port, uint8_t status, uint8_t d1, uint8_t d2);
  size_t Size() const { return events_.size(); }
  void Clear() { events_.clear(); }

 private:
  static uint32_t SizeOf(const clap_input_events* l) noexcept;
  static const clap_event_header* Get(const clap_input_events* l, uint32_t i) noexcept;
  clap_input_events list_{};
  std::vector<std::vector<uint64_t>> events_;  // 8-byte aligned copies
};

// Plug-in to host: keeps copies of what was pushed, up to capacity.
class OutputEvents {
 public:
  OutputEvents();
  OutputEvents(const OutputEvents&) = delete;
  OutputEvents& operator=(const OutputEvents&) = delete;
  const clap_output_events* get() const { return &list_; }
  size_t capacity = std::numeric_limits<size_t>::max();
  size_t Size() const { return events_.size(); }
  const clap_event_header& At(size_t i) const {
    return *reinterpret_cast<const clap_event_header*>(events_[i].data());
  }
  template <typename E>
  const E& As(size_t i) const {
    return *reinterpret_cast<const E*>(events_[i].data());
  }
  void Clear() { events_.clear(); }

 private:
  static bool TryPush(const clap_output_events* l, const clap_event_header* e) noexcept;
  clap_output_events list_{};
  std::vector<std::vector<uint64_t>> events_;
};

// ---- streams ----

// Hands out at most chunk bytes per read (0: as many as asked); -1 from the failAt-th read.
class IStream {
 public:
  explicit IStream(std::vector<uint8_t> data, size_t chunk = 0);
  const clap_istream* get() const { return &s_; }
  int failAt = -1;
  int reads = 0;

 private:
  static int64_t Read(const clap_istream* s, void* buf, uint64_t size) noexcept;
  clap_istream s_{};
  std::vector<uint8_t> data_;
  size_t pos_ = 0, chunk_;
};

// Takes at most chunk bytes per write (0: everything); -1 from the failAt-th write; zeros
// for the first zeroWrites writes.
class OStream {
 public:
  explicit OStream(size_t chunk = 0);
  const clap_ostream* get() const { return &s_; }
  std::vector<uint8_t> data;
  int failAt = -1;
  int zeroWrites = 0;
  int writes = 0;

 private:
  static int64_t Write(const clap_ostream* s, const void* buf, uint64_t size) noexcept;
  clap_ostream s_{};
  size_t chunk_;
};

// ---- audio ----

// The audio ports of one direction: channel storage, pointer tables, buffer records.
struct AudioPorts {
  void Resize(const std::vector<uint32_t>& channelsPerPort, uint32_t frames);
  float* Channel(size_t port, size_t ch) { return samples[port][ch].data(); }
  std::vector<std::vector<std::vector<float>>> samples;
  std::vector<std::vector<float*>> tables;
  std::vector<clap_audio_buffer> buffers;
};

// One process call's record over ports, events and an optional transport.
struct ProcessCall {
  ProcessCall(uint32_t frames, const std::vector<uint32_t>& inputs,
              const std::vector<uint32_t>& outputs);
  // Points the record at the members, the channels at sample `offset` of the storage, for
  // `frames` samples (offset + frames within the storage).
  const clap_process* Record(uint32_t frames, uint32_t offset = 0);
  uint32_t frames;
  int64_t steadyTime = 0;
  AudioPorts in, out;
  InputEvents inEvents;
  OutputEvents outEvents;
  std::optional<clap_event_transport> transport;
  clap_process record{};
};

}  // namespace arvexo::claphost
