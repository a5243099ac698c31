// One plug-in instance as a host holds it: the component with its processor face, and its
// edit controller (the component itself when it answers IEditController, else the class
// its getControllerClassId names). The steps a host takes return an error that names the
// call and its result; the instance remembers the steps taken through it and undoes them
// in host order when it goes, whatever was left half done.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "arvexo/core/error.h"
#include "module.h"
#include "ref.h"

namespace arvexo::host {

struct BusDescription {
  int32_t mediaType = 0, direction = 0, channelCount = 0, busType = 0;
  uint32_t flags = 0;
  std::string name;
};

// The raw bus records of every kind, in index order.
struct BusScan {
  std::vector<vst3::BusInfo> audioIn, audioOut, eventIn, eventOut;
};

struct ParameterDescription {
  uint32_t id = 0;
  std::string title, shortTitle, units;
  int32_t stepCount = 0;
  double defaultNormalized = 0;
  int32_t unitId = 0;
  int32_t flags = 0;
};

class Instance {
 public:
  // Creates the class with this ID; throws std::runtime_error with the result code on failure.
  Instance(const Module& module, const ClassId& cid);
  ~Instance();
  Instance(Instance&&) noexcept;
  Instance& operator=(Instance&&) = delete;
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  vst3::IComponent* component() const { return component_.get(); }
  // Null when the component does not offer IAudioProcessor.
  vst3::IAudioProcessor* processor() const { return processor_.get(); }
  // Null when the plug-in has no edit controller.
  vst3::IEditController* controller() const { return controller_.get(); }
  Ref<vst3::IComponent>& componentRef() { return component_; }
  // The controller is the component object (one object answers both).
  bool single() const { return single_; }

  // The host's steps. Initialize and Terminate cover a separate controller too.
  [[nodiscard]] Error Initialize(vst3::FUnknown* context);
  [[nodiscard]] Error Terminate();
  [[nodiscard]] Error SetHandler(vst3::IComponentHandler* handler);
  [[nodiscard]] Error Setup(double rate, int32_t maxBlock, int32_t mode = vst3::kRealtime,
                            int32_t sampleSize = vst3::kSample32);
  [[nodiscard]] Error Activate(bool on);
  // kNotImplemented counts as switched: hosts differ on what they make of it.
  [[nodiscard]] Error SetProcessing(bool on);
  // Setup, Activate(true), SetProcessing(true).
  [[nodiscard]] Error Start(double rate, int32_t maxBlock, int32_t mode = vst3::kRealtime);
  // SetProcessing(false) and Activate(false), each when it is on.
  [[nodiscard]] Error Stop();
  bool initialized() const { return initialized_; }
  bool active() const { return active_; }
  bool processing() const { return processing_; }
  // Forgets the steps taken: the destructor then only drops the references, as a host
  // that deletes a live instance.
  void Forget() { initialized_ = ctrlInitialized_ = handlerSet_ = active_ = processing_ = false; }

  // Every bus record; an error names the first getBusInfo that failed.
  [[nodiscard]] Result<BusScan> ScanBuses() const;
  // The channel counts of the audio buses of one direction.
  [[nodiscard]] Result<std::vector<int32_t>> AudioChannels(vst3::BusDirection dir) const;
  // Every parameter; an error names the first getParameterInfo that failed.
  [[nodiscard]] Result<std::vector<ParameterDescription>> ScanParameters() const;
  // The automatable parameters that are neither read-only, the bypass nor a program change.
  [[nodiscard]] Result<std::vector<ParameterDescription>> AutomatableParameters() const;

  // The buses and parameters that can be described, skipping records the plug-in refuses.
  [[nodiscard]] std::vector<BusDescription> Buses() const;
  [[nodiscard]] std::vector<ParameterDescription> Parameters() const;
  // The parameter's text for a normalised value, or none when the call fails.
  [[nodiscard]] std::optional<std::string> ParamText(uint32_t id, double normalized) const;
  [[nodiscard]] std::optional<double> ParamValueFromText(uint32_t id,
                                                         const std::string& text) const;
  // Every parameter's normalised value, in getParameterInfo order.
  [[nodiscard]] std::vector<double> ParamValues() const;

  // The component's state (IComponent::getState), the controller's, and setState.
  [[nodiscard]] Result<std::vector<uint8_t>> SaveState() const;
  [[nodiscard]] Result<std::vector<uint8_t>> SaveControllerState() const;
  [[nodiscard]] vst3::tresult LoadState(const std::vector<uint8_t>& bytes) const;

  // Drops every reference this object holds, without undoing any step.
  void Release();

 private:
  Ref<vst3::IComponent> component_;
  Ref<vst3::IAudioProcessor> processor_;
  Ref<vst3::IEditController> controller_;
  bool single_ = false;
  bool initialized_ = false, ctrlInitialized_ = false, handlerSet_ = false;
  bool active_ = false, processing_ = false;
};

[[nodiscard]] std::optional<ClassId> FindClass(const Module& module, const std::string& name);
[[nodiscard]] std::string FormatCID(const ClassId& cid);

}  // namespace arvexo::host
