// The framework's component: one per plug-in instance, built around one processor. It
// drives the processor through the host's life cycle and knows nothing of the ABI records.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arvexo/core/error.h"
#include "arvexo/engine/block_io.h"
#include "arvexo/engine/host_link.h"
#include "arvexo/engine/process_state.h"
#include "arvexo/framework/bus/bus.h"
#include "arvexo/framework/plugin/processor.h"
#include "arvexo/framework/state/state.h"

namespace arvexo::param {
class Registry;
}
namespace arvexo::process {
struct ProcessSetup;
}
namespace arvexo::engine {

class FactoryPrograms;

using framework::HostCall;
using framework::Processor;

// One parameter as the host sees it.
struct ParameterInfo {
  uint32_t ID = 0;
  std::string Title;
  std::string ShortTitle;
  std::string Units;
  int32_t StepCount = 0;
  double DefaultValue = 0;
  int32_t UnitID = 0;
  int32_t Flags = 0;
  // The plain range and default, for formats whose hosts work in plain values.
  double Min = 0;
  double Max = 1;
  double DefaultPlain = 0;
};

// The largest block a host may announce at set-up: 1 048 576 samples (about 22 s at 48 kHz).
inline constexpr int32_t kMaxSamplesPerBlock = 1 << 20;

inline const Error& ErrNoProcessor = FixedError("component has no processor");
inline const Error& ErrNoRegistry = FixedError("processor has no parameter registry");

class Instance {
 public:
  explicit Instance(std::unique_ptr<Processor> processor);
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  Processor* GetProcessor() const { return processor_.get(); }
  framework::HostCallObserver* GetHostCallObserver() const { return hostCallObserver_; }
  // The front-end's link to the host; null until the front-end connects one. The
  // processor's program-list and latency notifications are forwarded to it.
  HostLink* GetHostLink() const { return hostLink_; }
  void ConnectHost(HostLink* link) { hostLink_ = link; }
  FactoryPrograms* Programs() const { return programs_.get(); }
  void SetPrograms(std::unique_ptr<FactoryPrograms> p);

  // Reports one host call to the observer, when there is one.
  void Trace(std::string_view method, int64_t i0 = 0, int64_t i1 = 0, int64_t i2 = 0,
             double f = 0) const;

  // IComponent
  Error Initialize(void* hostContext);
  Error Terminate();
  std::array<uint8_t, 16> GetControllerClassID();
  Error SetIOMode(int32_t mode);
  int32_t GetBusCount(int32_t mediaType, int32_t direction);
  Result<bus::BusInfo> GetBusInfo(int32_t mediaType, int32_t direction, int32_t index);
  Error ActivateBus(int32_t mediaType, int32_t direction, int32_t index, bool state);
  Error SetActive(bool state);

  // IAudioProcessor (set-up, processing switch and the process call are in component_process.cpp)
  Error SetBusArrangements(std::span<const uint64_t> inputs, std::span<const uint64_t> outputs);
  Result<uint64_t> GetBusArrangement(int32_t direction, int32_t index);
  // True for 32-bit samples (symbolic size 0), the only size the engine processes.
  bool CanProcessSampleSize(int32_t symbolicSampleSize);
  uint32_t GetLatencySamples();
  uint32_t GetTailSamples();

  // IEditController parameters (component_params.cpp). [UI thread] no component lock.
  int32_t GetParameterCount();
  Result<ParameterInfo> GetParameterInfo(int32_t index);
  Result<std::string> GetParamStringByValue(uint32_t id, double valueNormalized);
  Result<double> GetParamValueByString(uint32_t id, std::string_view text);
  double NormalizedParamToPlain(uint32_t id, double valueNormalized);
  double PlainParamToNormalized(uint32_t id, double plain);
  double GetParamNormalized(uint32_t id);
  Error SetParamNormalized(uint32_t id, double value);

  // IMidiMapping: the parameter a MIDI controller drives, or an error.
  Result<uint32_t> MIDIControllerAssignment(int32_t busIndex, int16_t channel, int16_t controller);

  // The processor's registry, or an error when there is none.
  Result<param::Registry*> ParameterRegistry() const;

  // Runs f with the bus set used by bus queries: busConfig, else the processor's (asked
  // each time); null when there is none.
  template <typename F>
  auto WithBuses(F&& f) const {
    if (busConfig_) return f(&*busConfig_);
    auto b = processor_->GetBuses();
    return f(b ? &*b : static_cast<const bus::Configuration*>(nullptr));
  }
  int32_t AudioBusCount(int32_t direction) const;
  Result<uint64_t> BusArrangement(int32_t direction, int32_t index) const;

  int32_t MaxBlockSize() const { return maxBlockSize_; }
  bool IsActive() const { return active_; }
  bool IsTerminated() const { return terminated_; }
  const std::optional<bus::Configuration>& BusConfig() const { return busConfig_; }

  // ---- state: defined in component_state.cpp ----
  // [UI thread] no component lock: values are stored atomically while the audio thread
  // may be processing, and the custom callbacks run on the calling thread.
  // A new manager over the processor's registry, with the processor's custom callbacks
  // when it is a StatefulProcessor.
  Result<state::Manager> StateManager() const;
  // The component state in the framework's format.
  Result<std::vector<uint8_t>> GetState();
  // Loads a component state; on success a pending program selection is dropped and the
  // program names are refreshed.
  Error SetState(std::span<const uint8_t> data);
  // The processor's editor-state capability, or null.
  framework::EditorStateProvider* EditorStateProvider() const;
  // The editor's raw bytes (no framing), through the capability.
  Result<std::vector<uint8_t>> GetEditorState();
  Error SetEditorState(std::span<const uint8_t> data);
  // The processor's latency when it announces latency changes, else none.
  std::optional<int32_t> AnnouncedLatency() const;

  // ---- processing: defined in component_process.cpp ----
  Error SetupProcessing(const process::ProcessSetup& setup);
  Error SetProcessing(bool state);
  // [audio thread, processing] clears the processor's running state the way a host's
  // processing off/on pair does, and drops the block's pending changes and events.
  Error Reset();
  // [audio thread] no allocation, no lock in the common case.
  Error Process(BlockIO& io);
  // Process for a front-end's own BlockIO type, its calls bound at compile time; defined
  // in instance_process.h.
  template <typename IO>
  Error ProcessWith(IO& io);
  ProcessState& Processing() { return process_; }
  std::mutex& Mutex() { return mu_; }
  void SetMaxBlockSize(int32_t n) { maxBlockSize_ = n; }
  void SetBusConfig(std::optional<bus::Configuration> c) { busConfig_ = std::move(c); }

 private:
  // Builds the first process context; called once by the constructor.
  void InitProcessState();
  // Clears what switching the processor off resets in the current process context.
  void ResetProcessState();
  // Frees the frame before the current one where no process call can still reach it.
  void ReleasePreviousFrame();

  std::unique_ptr<Processor> processor_;
  framework::HostCallObserver* hostCallObserver_ = nullptr;
  std::unique_ptr<FactoryPrograms> programs_;
  std::optional<bus::Configuration> busConfig_;
  int32_t maxBlockSize_ = 8192;
  bool active_ = false;
  bool terminated_ = false;
  std::mutex mu_;  // serialises setActive, terminate and setupProcessing
  HostLink* hostLink_ = nullptr;
  ProcessState process_;
};

std::unique_ptr<Instance> NewInstance(std::unique_ptr<Processor> processor);

struct RegisteredClass;
// The instance of a registered class: its processor with factory programs, and the
// processor's program-list and latency notifications forwarded to the host link. Null when
// the class gives no processor or its factory programs are invalid (logged as "arvexo: %v\n").
std::unique_ptr<Instance> CreateInstance(const RegisteredClass& cls);
// The registered class with these 16 class-ID bytes, or null.
const RegisteredClass* FindClass(const char* cid);

}  // namespace arvexo::engine
