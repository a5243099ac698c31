// A ready-made partial processor: registry, bus set, sample rate and three author hooks.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "arvexo/framework/bus/bus.h"
#include "arvexo/framework/param/registry.h"
#include "arvexo/framework/plugin/processor.h"

namespace arvexo::framework {

class BaseProcessor : public virtual Processor {
 public:
  using InitializeFunc = std::function<Error(double sampleRate, int32_t maxBlockSize)>;
  using SetActiveFunc = std::function<Error(bool active)>;
  using ResetFunc = std::function<void()>;

  // No bus set means Stereo().
  explicit BaseProcessor(std::optional<bus::Configuration> buses = std::nullopt);

  std::optional<bus::Configuration> GetBuses() override { return buses_; }
  int32_t GetLatencySamples() override { return 0; }
  param::Registry* GetParameters() override { return params_.get(); }
  int32_t GetTailSamples() override { return 0; }
  // Stores the rate, then runs the initialisation hook.
  Error Initialize(double sampleRate, int32_t maxBlockSize) override;
  // Switching off runs the reset hook first, then the activation hook.
  Error SetActive(bool active) override;

  param::Registry& Parameters() { return *params_; }
  double SampleRate() const { return sampleRate_; }
  void OnInitialize(InitializeFunc f) { onInitialize_ = std::move(f); }
  void OnSetActive(SetActiveFunc f) { onSetActive_ = std::move(f); }
  void OnReset(ResetFunc f) { onReset_ = std::move(f); }

 private:
  std::shared_ptr<param::Registry> params_;
  bus::Configuration buses_;
  double sampleRate_ = 0;
  InitializeFunc onInitialize_;
  SetActiveFunc onSetActive_;
  ResetFunc onReset_;
};

}  // namespace arvexo::framework
