// The instance: its state machine, the process call and what it tells the host.
#include "arvexo/formats/clap/plugin.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "arvexo/core/codes.h"
#include "arvexo/formats/clap/gui.h"
#include "arvexo/formats/clap/process_block.h"
#include "arvexo/framework/process/setup.h"

namespace arvexo::clap {

namespace {

// The engine's process modes (realtime and offline), as its set-up takes them.
constexpr int32_t kEngineRealtime = 0;
constexpr int32_t kEngineOffline = 2;

const char* PhaseName(Phase p) {
  switch (p) {
    case Phase::Created:
      return "created";
    case Phase::Inactive:
      return "inactive";
    case Phase::Active:
      return "active";
    case Phase::Processing:
      return "processing";
  }
  return "unknown";
}

}  // namespace

// One thread may push while another pops: head_ is written here and tail_ in Pop. The counters run
// on without being reduced, and unsigned subtraction survives their wrap: head 2 and tail
// 4294967295 still give 3 queued edits.
bool EditQueue::Push(const Edit& e) noexcept {
  const uint32_t head = head_.load(std::memory_order_relaxed);
  if (head - tail_.load(std::memory_order_acquire) >= kRoom) return false;
  ring_[head % kRoom] = e;
  // The release store comes after the slot is written, so a reader that sees the new head also
  // sees the whole edit.
  head_.store(head + 1, std::memory_order_release);
  return true;
}

bool EditQueue::Pop(Edit& e) noexcept {
  const uint32_t tail = tail_.load(std::memory_order_relaxed);
  if (tail == head_.load(std::memory_order_acquire)) return false;
  e = ring_[tail % kRoom];
  // The slot is given back only after it has been copied out; moving the tail earlier would let
  // Push overwrite it during the copy.
  tail_.store(tail + 1, std::memory_order_release);
  return true;
}

PluginInstance::PluginInstance(const clap_host* host, const clap_plugin_descriptor* desc,
                               std::unique_ptr<engine::Instance> instance, const clap_plugin& slots)
    : record_(slots), host_(host), instance_(std::move(instance)) {
  // The record is this instance's own copy of the function slots, and plugin_data is the way from
  // the host's clap_plugin pointer back to this object.
  record_.desc = desc;
  record_.plugin_data = this;
  instance_->ConnectHost(this);
}

PluginInstance::~PluginInstance() {
  // The Gui goes first, because its teardown still uses this object's host and extension pointers.
  // Disconnecting next stops the engine instance from reporting to a half-destroyed host object.
  gui_.reset();
  instance_->ConnectHost(nullptr);
}

// The cast is unchecked, so T must be the type that belongs to id. Null is an ordinary answer from
// a host without the extension, which is why uses of ext_ test both the table and the function.
template <typename T>
const T* PluginInstance::HostExtension(const char* id) const noexcept {
  if (!host_ || !host_->get_extension) return nullptr;
  return static_cast<const T*>(host_->get_extension(host_, id));
}

void PluginInstance::LogToHost(clap_log_severity severity,
                               std::string_view message) const noexcept {
  if (ext_.log && ext_.log->log) {
    // A string_view need not end in NUL, and the host's log function takes a C string.
    std::string text(message);
    ext_.log->log(host_, severity, text.c_str());
    return;
  }
  std::string line = "arvexo: ";
  line.append(message);
  line.push_back('\n');
  Log(line);
}

// This reports and does not refuse: the caller carries on either way, and a host without the
// thread-check extension is not checked.
void PluginInstance::CheckMainThread(const char* function) const noexcept {
  if (!ext_.threadCheck || !ext_.threadCheck->is_main_thread) return;
  if (ext_.threadCheck->is_main_thread(host_)) return;
  LogToHost(CLAP_LOG_HOST_MISBEHAVING, std::string(function) + " called off the main thread");
}

bool PluginInstance::Init() {
  if (CurrentPhase() != Phase::Created) {
    LogToHost(CLAP_LOG_HOST_MISBEHAVING, "init called twice");
    return false;
  }
  ext_.log = HostExtension<clap_host_log>(CLAP_EXT_LOG);
  ext_.threadCheck = HostExtension<clap_host_thread_check>(CLAP_EXT_THREAD_CHECK);
  ext_.params = HostExtension<clap_host_params>(CLAP_EXT_PARAMS);
  ext_.latency = HostExtension<clap_host_latency>(CLAP_EXT_LATENCY);
  ext_.tail = HostExtension<clap_host_tail>(CLAP_EXT_TAIL);
  ext_.state = HostExtension<clap_host_state>(CLAP_EXT_STATE);
  ext_.timers = HostExtension<clap_host_timer_support>(CLAP_EXT_TIMER_SUPPORT);
  ext_.gui = HostExtension<clap_host_gui>(CLAP_EXT_GUI);
  // The check has to follow the lookups above, as it needs the thread-check table and reports
  // through the log table.
  CheckMainThread("init");
  // A failure leaves the phase at Created, so activate stays refused.
  if (auto err = instance_->Initialize(nullptr); err) {
    LogToHost(CLAP_LOG_ERROR, "init: " + err.Message());
    return false;
  }
  phase_.store(Phase::Inactive, std::memory_order_release);
  return true;
}

bool PluginInstance::Activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames) {
  CheckMainThread("activate");
  const Phase phase = CurrentPhase();
  if (phase != Phase::Inactive) {
    LogToHost(CLAP_LOG_HOST_MISBEHAVING, std::string("activate while ") + PhaseName(phase));
    return false;
  }
  // The upper bound keeps the later cast to int32_t from turning negative, and isfinite catches a
  // NaN rate, which the comparison with zero would let through.
  if (!std::isfinite(sampleRate) || sampleRate <= 0 || minFrames < 1 || minFrames > maxFrames ||
      maxFrames > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
    LogToHost(CLAP_LOG_HOST_MISBEHAVING, "activate with an invalid sample rate or block bounds");
    return false;
  }
  // Such a size is valid for a host to ask for but larger than the engine takes, so it is logged
  // as an error and not as host misbehaviour.
  if (maxFrames > static_cast<uint32_t>(engine::kMaxSamplesPerBlock)) {
    LogToHost(CLAP_LOG_ERROR, "activate: the largest block exceeds 1048576 frames");
    return false;
  }
  process::ProcessSetup setup;
  setup.ProcessMode = renderMode_ == CLAP_RENDER_OFFLINE ? kEngineOffline : kEngineRealtime;
  setup.SymbolicSampleSize = 0;
  setup.MaxSamplesPerBlock = static_cast<int32_t>(maxFrames);
  setup.SampleRate = sampleRate;
  // Latency announcements made while activating go to latency.changed (allowed only now).
  activating_.store(true);
  // The destructor clears the flag on every way out, early returns included; a flag left set would
  // send later latency changes to latency.changed instead of a restart.
  struct Done {
    std::atomic<bool>& flag;
    ~Done() { flag.store(false); }
  } done{activating_};
  if (auto err = instance_->SetupProcessing(setup); err) {
    LogToHost(CLAP_LOG_ERROR, "activate: " + err.Message());
    return false;
  }
  // A failed activation may have got partway, so it is switched off again before returning. The
  // phase has not moved from Inactive, and the host may try again.
  if (auto err = instance_->SetActive(true); err) {
    LogToHost(CLAP_LOG_ERROR, "activate: " + err.Message());
    (void)instance_->SetActive(false);
    return false;
  }
  sampleRate_ = sampleRate;
  // The registry the set-up just gave the process context.
  framework::Processor* processor = instance_->GetProcessor();
  // The table is rebuilt before the phase becomes Active, because Build allocates and replaces
  // entries that audio-thread readers point into. Without a processor it ends up empty.
  params_.Build(processor ? processor->GetParameters() : nullptr);
  phase_.store(Phase::Active, std::memory_order_release);
  return true;
}

void PluginInstance::Deactivate() {
  CheckMainThread("deactivate");
  Phase phase = CurrentPhase();
  if (phase == Phase::Processing) {
    // A host that skipped stop_processing: switch processing off before deactivating.
    LogToHost(CLAP_LOG_HOST_MISBEHAVING, "deactivate while processing");
    StopProcessing();
    // StopProcessing moves the phase to Active even when the engine reports an error, so the
    // deactivation below goes ahead.
    phase = CurrentPhase();
  }
  if (phase != Phase::Active) {
    LogToHost(CLAP_LOG_HOST_MISBEHAVING, std::string("deactivate while ") + PhaseName(phase));
    return;
  }
  // The host gets no result from deactivate, so an engine error is logged and the phase still
  // becomes Inactive; otherwise a new activate would be refused.
  if (auto err = instance_->SetActive(false); err)
    LogToHost(CLAP_LOG_ERROR, "deactivate: " + err.Message());
  phase_.store(Phase::Inactive, std::memory_order_release);
}

bool PluginInstance::StartProcessing() {
  const Phase phase = CurrentPhase();
  if (phase != Phase::Active) {
    LogToHost(CLAP_LOG_HOST_MISBEHAVING, std::string("start_processing while ") + PhaseName(phase));
    // A repeated start is logged but reported as success, since processing is indeed running; from
    // the other phases the answer is false.
    return phase == Phase::Processing;
  }
  if (auto err = instance_->SetProcessing(true); err) {
    LogToHost(CLAP_LOG_ERROR, "start_processing: " + err.Message());
    return false;
  }
  phase_.store(Phase::Processing, std::memory_order_release);
  return true;
}

void PluginInstance::StopProcessing() {
  const Phase phase = CurrentPhase();
  if (phase != Phase::Processing) {
    LogToHost(CLAP_LOG_HOST_MISBEHAVING, std::string("stop_processing while ") + PhaseName(phase));
    return;
  }
  if (auto err = instance_->SetProcessing(false); err)
    LogToHost(CLAP_LOG_ERROR, "stop_processing: " + err.Message());
  phase_.store(Phase::Active, std::memory_order_release);
}

// The phase stays as it is, so a reset during processing does not need a new start.
void PluginInstance::ResetProcessing() {
  const Phase phase = CurrentPhase();
  if (phase != Phase::Active && phase != Phase::Processing) {
    LogToHost(CLAP_LOG_HOST_MISBEHAVING, std::string("reset while ") + PhaseName(phase));
    return;
  }
  if (auto err = instance_->Reset(); err) LogToHost(CLAP_LOG_ERROR, "reset: " + err.Message());
}

void PluginInstance::Flush(const clap_input_events* in, const clap_output_events* out) {
  const uint32_t n = EventCount(in);
  for (uint32_t i = 0; i < n; ++i) {
    const clap_event_param_value* v = GlobalParamValue(EventAt(in, i));
    // Events that GlobalParamValue does not accept give null and are skipped.
    if (!v) continue;
    // Hosts send plain values while the instance stores normalised ones: on a linear range from 0
    // to 10, a plain 5 becomes 0.5.
    const double normalized = instance_->PlainParamToNormalized(v->param_id, v->value);
    // An unknown ID is the host's mistake and changes nothing.
    (void)instance_->SetParamNormalized(v->param_id, normalized);
  }
  // Without an output list the edits stay queued for a later drain.
  if (out) DrainEdits(out, 0);
}

void PluginInstance::DrainEdits(const clap_output_events* out, uint32_t time) noexcept {
  // This test comes before the first Pop, because a popped edit is gone from the queue and there
  // would be nowhere to send it.
  if (!out || !out->try_push) return;
  Edit e;
  // Edits leave in the order they were queued, so a gesture's begin, values and end reach the host
  // in sequence.
  while (edits_.Pop(e)) {
    if (e.type == CLAP_EVENT_PARAM_VALUE) {
      clap_event_param_value ev;
      // Clearing the whole struct also zeroes its padding and the fields not set below.
      std::memset(&ev, 0, sizeof ev);
      ev.header = {sizeof ev, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE,
                   CLAP_EVENT_IS_LIVE};
      ev.param_id = e.id;
      // In CLAP, -1 is the wildcard for note, port, channel and key: the value applies to the
      // parameter as a whole and not to one voice.
      ev.note_id = -1;
      ev.port_index = -1;
      ev.channel = -1;
      ev.key = -1;
      ev.value = e.plain;
      out->try_push(out, &ev.header);
    } else {
      clap_event_param_gesture ev;
      std::memset(&ev, 0, sizeof ev);
      // The type comes straight from the edit, where BeginEdit and EndEdit stored the matching
      // CLAP gesture code.
      ev.header = {sizeof ev, time, CLAP_CORE_EVENT_SPACE_ID, e.type, CLAP_EVENT_IS_LIVE};
      ev.param_id = e.id;
      out->try_push(out, &ev.header);
    }
  }
}

void PluginInstance::QueueEdit(const Edit& e) {
  // When the queue is full the new edit is the one dropped; those already waiting are kept.
  if (!edits_.Push(e)) {
    LogToHost(CLAP_LOG_WARNING, "edit queue full: an editor edit was not sent to the host");
    return;
  }
  // Outside processing the host collects the edits with a flush; while processing the
  // next process call takes them anyway.
  if (ext_.params && ext_.params->request_flush) ext_.params->request_flush(host_);
}

void PluginInstance::BeginEdit(uint32_t id) { QueueEdit({CLAP_EVENT_PARAM_GESTURE_BEGIN, id, 0}); }

void PluginInstance::PerformEdit(uint32_t id, double valueNormalized) {
  // Converting here means the queue holds plain values, and DrainEdits can copy them into events
  // without asking the instance.
  QueueEdit({CLAP_EVENT_PARAM_VALUE, id, instance_->NormalizedParamToPlain(id, valueNormalized)});
}

void PluginInstance::EndEdit(uint32_t id) { QueueEdit({CLAP_EVENT_PARAM_GESTURE_END, id, 0}); }

void PluginInstance::ProgramListChanged(int32_t) {
  // Program names are the texts of the program parameter.
  RescanParams(CLAP_PARAM_RESCAN_TEXT);
}

void PluginInstance::RescanParams(clap_param_rescan_flags flags) {
  if (ext_.params && ext_.params->rescan) ext_.params->rescan(host_, flags);
}

void PluginInstance::LatencyChanged() {
  // latency.changed is allowed only inside activate; at any other time the host applies a
  // new latency through a restart.
  if (activating_.load()) {
    if (ext_.latency && ext_.latency->changed) ext_.latency->changed(host_);
    return;
  }
  if (host_ && host_->request_restart) host_->request_restart(host_);
}

Error PluginInstance::MarkDirty() {
  // The error tells the caller that the host cannot be notified; an empty Error means that it was.
  if (!ext_.state || !ext_.state->mark_dirty) return arvexo::ErrNotImplemented;
  ext_.state->mark_dirty(host_);
  return Error();
}

// The Gui is made on first use. The reference dies with DropGui, so it should not be kept across
// calls.
Gui& PluginInstance::EnsureGui() {
  if (!gui_) gui_ = std::make_unique<Gui>(*this);
  return *gui_;
}

void PluginInstance::DropGui() noexcept { gui_.reset(); }

}  // namespace arvexo::clap
