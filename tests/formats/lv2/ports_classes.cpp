// The LV2 fixture bundle's classes: parameters of every kind a port can express (bypass,
// read-only, hidden, list, two-state, stepped, a unit without a units: term) and a
// processor that writes the bypass state and a read-only meter into its output, so a test
// can see through the audio which value reached the processor.
#include "arvexo/framework/param/builder.h"
#include "arvexo/framework/plugin/base_processor.h"
#include "arvexo/framework/plugin/info.h"
#include "arvexo/framework/process/context.h"
#include "arvexo/product/product.h"

namespace arvexo::lv2test {
namespace {

enum : uint32_t {
  kGain = 10,
  kBypass = 11,
  kMeter = 12,
  kHidden = 13,
  kMode = 14,
  kSwitch = 15,
  kSteps = 16,
  kOdd = 17
};

class PortsProcessor final : public framework::BaseProcessor {
 public:
  PortsProcessor() : BaseProcessor(bus::Stereo()) {
    (void)Parameters().Add(
        param::New(kGain, "Gain").Range(0, 2).Default(1).Build(),
        param::New(kBypass, "Bypass").Range(0, 1).Steps(1).AddFlags(param::kIsBypass).Build(),
        param::New(kMeter, "Meter").AddFlags(param::kIsReadOnly).Build(),
        param::New(kHidden, "Hidden").AddFlags(param::kIsHidden).Build(),
        param::Choice(kMode, "Mode", {{0, "Soft", {}}, {1, "Hard", {}}, {2, "Fold", {}}}).Build(),
        param::New(kSwitch, "Switch").Range(0, 1).Steps(1).Build(),
        param::New(kSteps, "Steps").Range(-2, 5).Steps(7).Build(),
        param::New(kOdd, "Odd").Range(0, 10).Unit("furlongs").Build());
    meter_ = Parameters().Get(kMeter).get();
  }
  // Output = input * gain, or the input untouched when bypassed; the meter shows the
  // block's gain.
  void ProcessAudio(process::Context& ctx) override {
    const bool bypassed = ctx.Param(kBypass) >= 0.5;
    const float gain = bypassed ? 1.0f : static_cast<float>(ctx.ParamPlain(kGain));
    for (size_t c = 0; c < ctx.Output.size() && c < ctx.Input.size(); ++c) {
      for (size_t i = 0; i < ctx.Output[c].size(); ++i) ctx.Output[c][i] = ctx.Input[c][i] * gain;
    }
    meter_->SetPlain(gain / 2);
  }

 private:
  param::Parameter* meter_ = nullptr;
};

class PortsPlugin final : public framework::Plugin {
 public:
  framework::Info GetInfo() override {
    return {"dev.arvexo.test.lv2.ports", "Arvexo LV2 Ports", "1.2.3", "Arvexo", "Fx|Dynamics"};
  }
  std::unique_ptr<framework::Processor> CreateProcessor() override {
    return std::make_unique<PortsProcessor>();
  }
};

}  // namespace

// The fixture as a product, registered by the start-up that arvexo_add_plugin generates (see
// CMakeLists.txt). Never destroyed: the class list keeps pointing at the plug-in.
const product::Product& Product() {
  static const auto& product = *[] {
    static PortsPlugin ports;
    return new product::Product{"arvexo-lv2-ports", {}, {&ports}};
  }();
  return product;
}

}  // namespace arvexo::lv2test
