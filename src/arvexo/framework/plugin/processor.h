// The processor contract that every plug-in's audio object implements, and the optional
// capabilities the framework looks for on the same object (with dynamic_cast, where used).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arvexo/core/error.h"
#include "arvexo/core/io.h"
#include "arvexo/framework/bus/bus.h"
#include "arvexo/framework/process/setup.h"

namespace arvexo::param {
class Registry;
}
namespace arvexo::process {
class Context;
}

namespace arvexo::framework {

class EditorContext;
class EditorView;

// What the host-call observer receives for each host call served.
struct HostCall {
  std::string_view Method;  // a fixed text such as "IAudioProcessor.process"
  int64_t Int[3] = {0, 0, 0};
  double Float = 0;
};

class Processor {
 public:
  virtual ~Processor() = default;
  // The bus set; none means no buses. [any thread]
  virtual std::optional<bus::Configuration> GetBuses() = 0;
  virtual int32_t GetLatencySamples() = 0;
  // The parameter registry; null means none.
  virtual param::Registry* GetParameters() = 0;
  virtual int32_t GetTailSamples() = 0;
  // Prepares for processing; called more than once. [set-up thread]
  virtual Error Initialize(double sampleRate, int32_t maxBlockSize) = 0;
  // One block or one chunk of a block. [audio thread] no allocation, no lock
  virtual void ProcessAudio(process::Context& ctx) = 0;
  virtual Error SetActive(bool active) = 0;
};

// Capabilities. Those that extend the processor contract derive from Processor virtually,
// so one object can offer several of them.

class HostCallObserver {
 public:
  virtual ~HostCallObserver() = default;
  // Called synchronously on the calling thread (the audio thread for process reports).
  virtual void ObserveHostCall(const HostCall& call) = 0;
};

class TerminatingProcessor : public virtual Processor {
 public:
  virtual Error Terminate() = 0;
};

class ProcessingStateProcessor : public virtual Processor {
 public:
  virtual Error SetProcessing(bool processing) = 0;
};

class OutputEventCapacityProvider : public virtual Processor {
 public:
  // The number of output events to make room for at this block size.
  virtual int OutputEventCapacity(int32_t maxBlockSize) = 0;
};

// A processor that says which scratch spaces of the process context it uses; one without
// this capability gets all of them.
class ScratchSpaceUser : public virtual Processor {
 public:
  virtual process::ScratchRoom ScratchSpace() = 0;
};

class AutomationParameterProcessor : public virtual Processor {
 public:
  // [audio thread] after a group of changes has been applied.
  virtual void AutomationParameterChanged(uint32_t id, double normalized) = 0;
};

class ControllerParameterProcessor : public virtual Processor {
 public:
  // After a host or editor setParamNormalized has been applied.
  virtual void ControllerParameterChanged(uint32_t id, double normalized) = 0;
};

class StatefulProcessor : public virtual Processor {
 public:
  virtual Error LoadCustomState(Reader& r) = 0;
  virtual Error SaveCustomState(Writer& w) = 0;
};

class LatencyChangeProcessor : public virtual Processor {
 public:
  // The callback tells the host that the latency changed; call it from any thread.
  virtual void SetLatencyChangeNotifier(std::function<void()> notify) = 0;
};

struct FactoryProgramList {
  int32_t ID = 0;
  std::string Name;
  uint32_t ParameterID = 0;
  std::vector<std::string> Names;
  int32_t DefaultIndex = 0;
};

class FactoryProgramProvider {
 public:
  virtual ~FactoryProgramProvider() = default;
  virtual FactoryProgramList FactoryPrograms() = 0;
  // [audio or UI thread] the host selected program `index`.
  virtual void ApplyFactoryProgram(int32_t index) = 0;
};

class ProgramListChangeProcessor : public virtual FactoryProgramProvider {
 public:
  virtual void SetProgramListChangeNotifier(std::function<void()> notify) = 0;
};

struct MIDIAssignment {
  uint32_t ParameterID = 0;
  bool Found = false;
};

class MIDIControllerMapper : public virtual Processor {
 public:
  virtual MIDIAssignment MIDIControllerAssignment(int32_t busIndex, int16_t channel,
                                                  int16_t controller) = 0;
};

class EditorProvider {
 public:
  virtual ~EditorProvider() = default;
  // A new editor, or null when the plug-in has no editor now. [UI thread]
  virtual std::unique_ptr<EditorView> CreateEditor(EditorContext ctx) = 0;
};

class EditorStateProvider {
 public:
  virtual ~EditorStateProvider() = default;
  virtual Error LoadEditorState(Reader& r) = 0;
  virtual Error SaveEditorState(Writer& w) = 0;
};

}  // namespace arvexo::framework
