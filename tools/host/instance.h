// One plug-in instance as a host holds it: the component and its processor and
// controller faces, created from the factory by class ID.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "module.h"
#include "ref.h"

namespace arvexo::host {

struct BusDescription {
  int32_t mediaType = 0, direction = 0, channelCount = 0, busType = 0;
  uint32_t flags = 0;
  std::string name;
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
  Instance(const Module& module, const std::array<uint8_t, 16>& cid);

  vst3::IComponent* component() const { return component_.get(); }
  vst3::IAudioProcessor* processor() const { return processor_.get(); }
  vst3::IEditController* controller() const { return controller_.get(); }
  Ref<vst3::IComponent>& componentRef() { return component_; }

  std::vector<BusDescription> Buses() const;
  std::vector<ParameterDescription> Parameters() const;
  // The parameter's text for a normalised value, or none when the call fails.
  std::optional<std::string> ParamText(uint32_t id, double normalized) const;
  std::optional<double> ParamValueFromText(uint32_t id, const std::string& text) const;

  // Drops every reference this object holds.
  void Release();

 private:
  Ref<vst3::IComponent> component_;
  Ref<vst3::IAudioProcessor> processor_;
  Ref<vst3::IEditController> controller_;
};

std::optional<std::array<uint8_t, 16>> FindClass(const Module& module, const std::string& name);
std::string FormatCID(const std::array<uint8_t, 16>& cid);

}  // namespace arvexo::host
