/*
 * Plays the host side of the CLAP plugin interface: it answers a plugin's calls, records them for
 * later inspection and builds the data a plugin is handed. The C callbacks are static functions
 * that recover their object from host_data or ctx, so those objects must stay at their address
 * while a plugin holds the structs. Timers and main-thread callbacks do not run by themselves; the
 * caller drives them through RunTimers and RunCallback. For audio, a ProcessCall owns the sample
 * buffers and event lists, and Record points a clap_process at them. The streams can shorten,
 * stall or fail transfers on request, to exercise a plugin's state code.
 */
#include "host.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace arvexo::claphost {

namespace {
// Per-thread flag behind IsAudioThread, set for the lifetime of an AudioThreadScope. It is
// independent of the main-thread check, so a scope opened on the main thread makes both checks
// true.
thread_local bool tAudioThread = false;

// Uses the steady clock, so changes to the wall clock cannot move timer due times.
int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

const clap_host_log Host::kLog = {&Host::Log};
const clap_host_thread_check Host::kThreadCheck = {&Host::IsMainThread, &Host::IsAudioThread};
const clap_host_params Host::kParams = {&Host::Rescan, &Host::Clear, &Host::RequestFlush};
const clap_host_state Host::kState = {&Host::MarkDirty};
const clap_host_latency Host::kLatency = {&Host::LatencyChanged};
const clap_host_tail Host::kTail = {&Host::TailChanged};
const clap_host_timer_support Host::kTimers = {&Host::RegisterTimer, &Host::UnregisterTimer};
const clap_host_gui Host::kGui = {&Host::ResizeHintsChanged, &Host::RequestResize,
                                  &Host::RequestShow, &Host::RequestHide, &Host::Closed};

// The constructing thread becomes the main thread for IsMainThread, so build the host on the
// thread that will make the main-thread calls.
Host::Host(HostOffers o) : offers(o), mainThread_(std::this_thread::get_id()) {
  host_.clap_version = CLAP_VERSION;
  host_.host_data = this;
  host_.name = "arvexo-host";
  host_.vendor = "Arvexo";
  host_.url = "https://arvexo.dev";
  host_.version = "1.0.0";
  host_.get_extension = &Host::GetExtension;
  host_.request_restart = &Host::RequestRestart;
  host_.request_process = &Host::RequestProcess;
  host_.request_callback = &Host::RequestCallback;
}

Host::AudioThreadScope::AudioThreadScope() { tAudioThread = true; }
Host::AudioThreadScope::~AudioThreadScope() { tAudioThread = false; }

// Returns a copy taken under the lock, because Log may append from another thread while the caller
// reads.
std::vector<Host::LogLine> Host::Logs() const {
  std::lock_guard lock(logMu_);
  return logs_;
}

// An extension switched off in offers yields null, just like an unknown id, so a plugin's fallback
// paths can be tested. The offers are consulted on each query, but a pointer already handed out
// stays usable.
const void* Host::GetExtension(const clap_host* h, const char* id) noexcept {
  const HostOffers& o = self(h)->offers;
  if (!id) return nullptr;
  const std::string_view s(id);
  if (o.log && s == CLAP_EXT_LOG) return &kLog;
  if (o.threadCheck && s == CLAP_EXT_THREAD_CHECK) return &kThreadCheck;
  if (o.params && s == CLAP_EXT_PARAMS) return &kParams;
  if (o.state && s == CLAP_EXT_STATE) return &kState;
  if (o.latency && s == CLAP_EXT_LATENCY) return &kLatency;
  if (o.tail && s == CLAP_EXT_TAIL) return &kTail;
  if (o.timerSupport && s == CLAP_EXT_TIMER_SUPPORT) return &kTimers;
  if (o.gui && s == CLAP_EXT_GUI) return &kGui;
  return nullptr;
}

void Host::RequestRestart(const clap_host* h) noexcept { ++self(h)->restartRequests; }
void Host::RequestProcess(const clap_host* h) noexcept { ++self(h)->processRequests; }
// The counter records each request, while the flag merges them: three requests before the next
// RunCallback count as three but lead to one on_main_thread call.
void Host::RequestCallback(const clap_host* h) noexcept {
  ++self(h)->callbackRequests;
  self(h)->callbackPending_.store(true);
}

// Storing a line can throw on allocation failure. The exception is swallowed and the line dropped,
// since letting it leave a noexcept function would end the process.
void Host::Log(const clap_host* h, clap_log_severity s, const char* msg) noexcept {
  try {
    std::lock_guard lock(self(h)->logMu_);
    self(h)->logs_.push_back({s, msg ? msg : ""});
  } catch (...) {
  }
}

bool Host::IsMainThread(const clap_host* h) noexcept {
  return std::this_thread::get_id() == self(h)->mainThread_;
}
bool Host::IsAudioThread(const clap_host*) noexcept { return tAudioThread; }

void Host::Rescan(const clap_host* h, clap_param_rescan_flags flags) noexcept {
  try {
    self(h)->rescans.push_back(flags);
  } catch (...) {
  }
}
void Host::Clear(const clap_host*, clap_id, clap_param_clear_flags) noexcept {}
void Host::RequestFlush(const clap_host* h) noexcept { ++self(h)->flushRequests; }
void Host::MarkDirty(const clap_host* h) noexcept { ++self(h)->dirtyMarks; }
void Host::LatencyChanged(const clap_host* h) noexcept { ++self(h)->latencyChanged; }
void Host::TailChanged(const clap_host* h) noexcept { ++self(h)->tailChanged; }

// Ids come from a rising counter, so an id is not handed out again after its timer is removed. The
// first tick falls due one full period after registration.
bool Host::RegisterTimer(const clap_host* h, uint32_t periodMs, clap_id* id) noexcept {
  if (!id) return false;
  Host* s = self(h);
  try {
    const clap_id t = s->nextTimer_++;
    s->timers[t] = Timer{periodMs, NowMs() + periodMs};
    *id = t;
    return true;
  } catch (...) {
    return false;
  }
}

// Returns false for an id that is unknown or already removed.
bool Host::UnregisterTimer(const clap_host* h, clap_id id) noexcept {
  return self(h)->timers.erase(id) == 1;
}

void Host::ResizeHintsChanged(const clap_host*) noexcept {}

// Records the wanted size and answers with the preset acceptResize; the answer does not depend on
// the size or on whether recording succeeded.
bool Host::RequestResize(const clap_host* h, uint32_t w, uint32_t hgt) noexcept {
  try {
    self(h)->resizeRequests.emplace_back(w, hgt);
  } catch (...) {
  }
  return self(h)->acceptResize;
}
bool Host::RequestShow(const clap_host*) noexcept { return false; }
bool Host::RequestHide(const clap_host*) noexcept { return false; }
void Host::Closed(const clap_host*, bool) noexcept {}

// Fires each due timer at most once per call and returns the number of ticks delivered; a plugin
// without the timer extension gets none.
int Host::RunTimers(const clap_plugin* plugin) {
  const auto* ts = static_cast<const clap_plugin_timer_support*>(
      plugin->get_extension(plugin, CLAP_EXT_TIMER_SUPPORT));
  if (!ts) return 0;
  const int64_t now = NowMs();
  // Due ids are collected first because on_timer may register or unregister timers, which would
  // change the map during iteration.
  std::vector<clap_id> due;
  for (auto& [id, t] : timers) {
    if (t.dueMs > now) continue;
    // The next due time counts from now, so missed periods are not made up: a 30 ms timer due at
    // 1030 but run at 1100 is next due at 1130.
    t.dueMs = now + t.periodMs;
    due.push_back(id);
  }
  int fired = 0;
  for (clap_id id : due) {
    if (!timers.count(id)) continue;  // unregistered by an earlier tick
    ts->on_timer(plugin, id);
    ++fired;
  }
  return fired;
}

bool Host::RunCallback(const clap_plugin* plugin) {
  // The flag is cleared before the plugin is called, so a request made inside on_main_thread
  // survives for the next RunCallback.
  if (!callbackPending_.exchange(false)) return false;
  plugin->on_main_thread(plugin);
  return true;
}

// ---- events ----

InputEvents::InputEvents() {
  list_.ctx = this;
  list_.size = &InputEvents::SizeOf;
  list_.get = &InputEvents::Get;
}

uint32_t InputEvents::SizeOf(const clap_input_events* l) noexcept {
  return static_cast<uint32_t>(static_cast<const InputEvents*>(l->ctx)->events_.size());
}

// The pointer refers to this object's own storage; an index past the end gives null.
const clap_event_header* InputEvents::Get(const clap_input_events* l, uint32_t i) noexcept {
  const auto* self = static_cast<const InputEvents*>(l->ctx);
  if (i >= self->events_.size()) return nullptr;
  return reinterpret_cast<const clap_event_header*>(self->events_[i].data());
}

InputEvents& InputEvents::ParamValue(uint32_t time, clap_id id, double value, uint16_t space) {
  clap_event_param_value e{};
  e.header = {sizeof e, time, space, CLAP_EVENT_PARAM_VALUE, 0};
  e.param_id = id;
  // In CLAP, -1 is a wildcard, so the value applies to the parameter as a whole and not to one
  // note, port, channel or key.
  e.note_id = -1;
  e.port_index = -1;
  e.channel = -1;
  e.key = -1;
  e.value = value;
  return Add(e);
}

InputEvents& InputEvents::Note(uint16_t type, uint32_t time, int16_t port, int16_t channel,
                               int16_t key, double velocity) {
  clap_event_note e{};
  e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
  e.note_id = -1;
  e.port_index = port;
  e.channel = channel;
  e.key = key;
  e.velocity = velocity;
  return Add(e);
}

InputEvents& InputEvents::NoteOn(uint32_t time, int16_t port, int16_t channel, int16_t key,
                                 double velocity) {
  return Note(CLAP_EVENT_NOTE_ON, time, port, channel, key, velocity);
}

InputEvents& InputEvents::NoteOff(uint32_t time, int16_t port, int16_t channel, int16_t key,
                                  double velocity) {
  return Note(CLAP_EVENT_NOTE_OFF, time, port, channel, key, velocity);
}

InputEvents& InputEvents::Midi(uint32_t time, uint16_t port, uint8_t status, uint8_t d1,
                               uint8_t d2) {
  clap_event_midi e{};
  e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
  e.port_index = port;
  e.data[0] = status;
  e.data[1] = d1;
  e.data[2] = d2;
  return Add(e);
}

OutputEvents::OutputEvents() {
  list_.ctx = this;
  list_.try_push = &OutputEvents::TryPush;
}

// Copies the event, so the plugin may reuse its memory after the call. Refuses a null event, a
// size smaller than the header, or a push once capacity events are held, which lets a test
// simulate a full queue.
bool OutputEvents::TryPush(const clap_output_events* l, const clap_event_header* e) noexcept {
  auto* self = static_cast<OutputEvents*>(l->ctx);
  if (!e || e->size < sizeof(clap_event_header) || self->events_.size() >= self->capacity)
    return false;
  try {
    // Whole 64-bit words keep the copy aligned for event structs; the size rounds up, so 20 bytes
    // take (20 + 7) / 8 = 3 words.
    std::vector<uint64_t> block((e->size + 7) / 8);
    std::memcpy(block.data(), e, e->size);
    self->events_.push_back(std::move(block));
    return true;
  } catch (...) {
    return false;
  }
}

// ---- streams ----

IStream::IStream(std::vector<uint8_t> data, size_t chunk) : data_(std::move(data)), chunk_(chunk) {
  s_.ctx = this;
  s_.read = &IStream::Read;
}

// Hands out at most chunk_ bytes per call, with 0 meaning no limit: ten bytes with a chunk of 4
// arrive as 4, 4, 2 and then 0 for end of stream.
int64_t IStream::Read(const clap_istream* s, void* buf, uint64_t size) noexcept {
  auto* self = static_cast<IStream*>(s->ctx);
  // failAt counts successful calls first: 2 lets two reads through and fails the third and later
  // ones, while a negative value disables failure.
  if (self->failAt >= 0 && self->reads >= self->failAt) return -1;
  ++self->reads;
  uint64_t n = std::min<uint64_t>(size, self->data_.size() - self->pos_);
  if (self->chunk_) n = std::min<uint64_t>(n, self->chunk_);
  if (n) std::memcpy(buf, self->data_.data() + self->pos_, n);
  self->pos_ += n;
  return static_cast<int64_t>(n);
}

OStream::OStream(size_t chunk) : chunk_(chunk) {
  s_.ctx = this;
  s_.write = &OStream::Write;
}

int64_t OStream::Write(const clap_ostream* s, const void* buf, uint64_t size) noexcept {
  auto* self = static_cast<OStream*>(s->ctx);
  if (self->failAt >= 0 && self->writes >= self->failAt) return -1;
  ++self->writes;
  // Simulates a stalled stream: these calls accept nothing, yet they count towards failAt.
  if (self->zeroWrites > 0) {
    --self->zeroWrites;
    return 0;
  }
  uint64_t n = size;
  if (self->chunk_) n = std::min<uint64_t>(n, self->chunk_);
  try {
    const auto* p = static_cast<const uint8_t*>(buf);
    self->data.insert(self->data.end(), p, p + n);
  } catch (...) {
    return -1;
  }
  return static_cast<int64_t>(n);
}

// ---- audio ----

void AudioPorts::Resize(const std::vector<uint32_t>& channelsPerPort, uint32_t frames) {
  samples.assign(channelsPerPort.size(), {});
  tables.assign(channelsPerPort.size(), {});
  buffers.assign(channelsPerPort.size(), clap_audio_buffer{});
  for (size_t p = 0; p < channelsPerPort.size(); ++p) {
    samples[p].assign(channelsPerPort[p], std::vector<float>(frames, 0.0f));
    tables[p].resize(channelsPerPort[p]);
    buffers[p].channel_count = channelsPerPort[p];
  }
}

ProcessCall::ProcessCall(uint32_t n, const std::vector<uint32_t>& inputs,
                         const std::vector<uint32_t>& outputs)
    : frames(n) {
  in.Resize(inputs, n);
  out.Resize(outputs, n);
}

// Describes n frames starting at offset, so one buffer can be processed in several blocks. The
// returned pointer is to a member that the next call overwrites.
const clap_process* ProcessCall::Record(uint32_t n, uint32_t offset) {
  // With 512 frames, offset 384 and n 128 just fit; offset 385 throws.
  if (offset + n > frames) throw std::out_of_range("process call beyond its buffers");
  for (AudioPorts* ports : {&in, &out}) {
    // Pointers are rebuilt on each call, since the offset moves them and a plugin may have altered
    // the structs.
    for (size_t p = 0; p < ports->buffers.size(); ++p) {
      for (size_t c = 0; c < ports->tables[p].size(); ++c)
        ports->tables[p][c] = ports->samples[p][c].data() + offset;
      ports->buffers[p].data32 = ports->tables[p].data();
      ports->buffers[p].data64 = nullptr;
      ports->buffers[p].constant_mask = 0;
    }
  }
  record.steady_time = steadyTime;
  record.frames_count = n;
  record.transport = transport ? &*transport : nullptr;
  record.audio_inputs = in.buffers.data();
  record.audio_outputs = out.buffers.data();
  record.audio_inputs_count = static_cast<uint32_t>(in.buffers.size());
  record.audio_outputs_count = static_cast<uint32_t>(out.buffers.size());
  record.in_events = inEvents.get();
  record.out_events = outEvents.get();
  return &record;
}

}  // namespace arvexo::claphost
