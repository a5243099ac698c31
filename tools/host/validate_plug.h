// The validator's view of one plug-in instance and its audio buffers: creating and
// initialising it as a host does, the calls every check makes, and the output tests.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "arvexo/formats/vst3/abi.h"
#include "handler.h"
#include "instance.h"
#include "process_data.h"
#include "ref.h"
#include "validate_check.h"

namespace arvexo::host::validate {

// The host context given to initialize: an IHostApplication named "arvexo-host" that
// creates nothing. It lives for the whole process.
vst3::FUnknown* HostContext();

const char* ResultName(vst3::tresult r);

// One instance of the check's class. The component must offer IAudioProcessor; the
// controller is the component itself when it answers IEditController, else the class
// its getControllerClassId names. The destructor takes the instance down in host order,
// ignoring results, so a failing check still cleans up.
class Plug {
 public:
  explicit Plug(CheckEnv& env, bool initialize = true);
  ~Plug();
  Plug(const Plug&) = delete;
  Plug& operator=(const Plug&) = delete;

  vst3::IComponent* comp() const { return comp_.get(); }
  vst3::IAudioProcessor* proc() const { return proc_.get(); }
  // Null when the plug-in has no edit controller.
  vst3::IEditController* ctrl() const { return ctrl_.get(); }
  vst3::IEditController* RequireController() const;
  // The controller is the component object (one object answers both).
  bool single() const { return single_; }

  void Initialize();  // component, then a separate controller; fails the check unless kResultOk
  void Terminate();
  bool initialized() const { return initialized_; }
  ComponentHandler& handler() { return handler_; }
  void InstallHandler();  // setComponentHandler with the recording handler

  struct Buses {
    std::vector<vst3::BusInfo> audioIn, audioOut, eventIn, eventOut;
  };
  Buses ScanBuses() const;
  std::vector<int32_t> AudioChannels(vst3::BusDirection dir) const;
  std::vector<ParameterDescription> Params() const;
  // The automatable parameters that are neither read-only nor the bypass.
  std::vector<ParameterDescription> AutomatableParams() const;

  // Each fails the check unless the call succeeds.
  void Setup(double rate, int32_t maxBlock, int32_t mode = vst3::kRealtime);
  void Activate(bool on);
  void Processing(bool on);
  void Start(double rate, int32_t maxBlock);  // Setup, Activate(true), Processing(true)
  void Stop();                                // Processing(false), Activate(false)
  bool active() const { return active_; }
  // The destructor then only drops the references, as a host that deletes a live instance.
  void Forget() { initialized_ = ctrlInitialized_ = handlerSet_ = active_ = processing_ = false; }
  bool processing() const { return processing_; }

  // [audio thread] the process call, marked for the real-time accounting.
  vst3::tresult Process(vst3::ProcessData* data);

  std::vector<uint8_t> SaveState();  // IComponent::getState; fails unless kResultOk
  std::vector<uint8_t> SaveControllerState();
  vst3::tresult LoadState(const std::vector<uint8_t>& bytes);  // IComponent::setState

  // Every parameter's normalised value, in getParameterInfo order.
  std::vector<double> ParamValues() const;

 private:
  Instance inst_;
  Ref<vst3::IComponent> comp_;
  Ref<vst3::IAudioProcessor> proc_;
  Ref<vst3::IEditController> ctrl_;
  Ref<vst3::IComponent> separateCtrl_;  // the controller object when it is separate
  ComponentHandler handler_;
  bool single_ = false;
  bool initialized_ = false, ctrlInitialized_ = false, handlerSet_ = false;
  bool active_ = false, processing_ = false;
};

// Buffers for every audio bus of a plug-in at a maximum block size, a transport that runs
// on, and the parameter changes of the next call.
class Audio {
 public:
  Audio(const Plug& plug, int32_t maxBlock, double rate = 48000);

  ProcessBlock block;
  int32_t maxBlock;

  void Noise(std::mt19937_64& rng);  // inputs: white noise in [-1, 1]
  void Canary();                     // outputs: NaN, so unwritten samples show
  // One process call of n samples with the queued changes; the changes are cleared after.
  vst3::tresult Run(Plug& plug, int32_t n);
  // Fails the check when an output sample of the first n is NaN, infinite or subnormal.
  void CheckOutputs(int32_t n, const std::string& where) const;
  // The outputs' first n samples, channel after channel, bus after bus.
  std::vector<float> Outputs(int32_t n) const;
  std::vector<float> Inputs(int32_t n) const;
};

// NaN, infinite and subnormal counts of samples; empty when all are normal or zero.
std::string SampleProblems(const float* s, size_t n);

}  // namespace arvexo::host::validate
