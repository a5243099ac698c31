// Processors for the life-cycle, bus and dispatch tests. A processor reports every call it
// receives through the trace channel; two list parameters choose a callback that throws
// ("Fault", once) or returns an error ("Fail"), so tests drive faults through the ABI alone.
#include <stdexcept>

#include "arvexo/framework/param/builder.h"
#include "arvexo/framework/plugin/base_processor.h"
#include "arvexo/framework/plugin/info.h"
#include "classes.h"
#include "trace.h"

namespace arvexo::testbundle {
namespace {

using framework::HostCall;

enum Op : int {
  OpNone = 0,
  OpInitialize,
  OpSetActive,
  OpTerminate,
  OpGetBuses,
  OpLatency,
  OpObserve
};
const char* const kOpNames[] = {"none",     "Initialize",        "SetActive",      "Terminate",
                                "GetBuses", "GetLatencySamples", "ObserveHostCall"};

std::vector<param::ChoiceOption> opOptions() {
  std::vector<param::ChoiceOption> o;
  for (int i = 0; i <= OpObserve; ++i) o.push_back({static_cast<double>(i), kOpNames[i], {}});
  return o;
}

class LifecycleProcessor final : public framework::BaseProcessor,
                                 public framework::TerminatingProcessor,
                                 public framework::HostCallObserver,
                                 public framework::ControllerParameterProcessor {
 public:
  explicit LifecycleProcessor(std::optional<bus::Configuration> buses, bool observe)
      : BaseProcessor(std::move(buses)), observe_(observe) {
    auto& r = Parameters();
    (void)r.Add(param::New(kGain, "Gain").Build(),
                param::New(kMode, "Mode").Range(0, 4).Steps(4).Default(1).Build(),
                param::New(kLongTitle, std::string(130, 'a')).Build(),
                // 126 units, then a character outside the BMP: its high half sits at index 126.
                param::New(kSurrogate, std::string(126, 'b') + "\xF0\x9F\x98\x80").Build(),
                param::New(kAngle, "Angle").Range(0, 360).Unit("\xC2\xB0").Build(),
                param::Choice(kFault, "Fault", opOptions()).Build(),
                param::Choice(kFail, "Fail", opOptions()).Build());
    OnReset([] { Trace("reset"); });
    OnSetActive([](bool a) -> Error {
      Trace(std::string("onSetActive ") + (a ? "1" : "0"));
      return Error();
    });
  }
  ~LifecycleProcessor() override { Trace("destroyed"); }

  static constexpr uint32_t kGain = 0, kMode = 1, kLongTitle = 2, kSurrogate = 3, kAngle = 4,
                            kFault = 900, kFail = 901;

  std::optional<bus::Configuration> GetBuses() override {
    (void)check(OpGetBuses);  // only its fault counts here: the call has no error result
    return BaseProcessor::GetBuses();
  }
  int32_t GetLatencySamples() override {
    (void)check(OpLatency);  // only its fault counts here
    return 17;
  }
  int32_t GetTailSamples() override { return 33; }
  Error Initialize(double rate, int32_t block) override {
    Trace("initialize " + Fmt(rate) + " " + std::to_string(block));
    if (auto e = check(OpInitialize); e) return e;
    return BaseProcessor::Initialize(rate, block);
  }
  Error SetActive(bool active) override {
    Trace(std::string("setActive ") + (active ? "1" : "0"));
    if (auto e = check(OpSetActive); e) return e;
    return BaseProcessor::SetActive(active);
  }
  Error Terminate() override {
    Trace("terminate");
    return check(OpTerminate);
  }
  void ProcessAudio(process::Context&) override {}
  void ObserveHostCall(const HostCall& c) override {
    if (!observe_) return;
    Trace("observe " + std::string(c.Method) + " " + std::to_string(c.Int[0]) + " " +
          std::to_string(c.Int[1]) + " " + std::to_string(c.Int[2]) + " " + Fmt(c.Float));
    (void)check(OpObserve);  // only its fault counts here
  }
  void ControllerParameterChanged(uint32_t id, double v) override {
    Trace("controllerChanged " + std::to_string(id) + " " + Fmt(v));
  }

 private:
  // Throws when `op` is the selected fault (once: the choice goes back to none); returns
  // an error when it is the selected failure.
  Error check(Op op) {
    auto* r = GetParameters();
    if (auto [v, ok] = r->GetPlain(kFault); ok && static_cast<int>(v) == op) {
      r->Get(kFault)->SetNormalized(0);
      throw std::runtime_error(std::string("test fault in ") + kOpNames[op]);
    }
    if (auto [v, ok] = r->GetPlain(kFail); ok && static_cast<int>(v) == op) {
      return NewError(std::string("test failure in ") + kOpNames[op]);
    }
    return Error();
  }
  bool observe_;
};

class LifecyclePlugin final : public framework::Plugin {
 public:
  LifecyclePlugin(std::string id, std::string name, int layout)
      : id_(std::move(id)), name_(std::move(name)), layout_(layout) {}
  framework::Info GetInfo() override { return {id_, name_, "1.0.0", "Arvexo", "Fx"}; }
  std::unique_ptr<framework::Processor> CreateProcessor() override {
    switch (layout_) {
      case 0:
        return std::make_unique<LifecycleProcessor>(std::nullopt, true);
      case 1: {
        bus::Configuration c;
        c.AddAudioBus(bus::Input, 6, "Surround In")
            .AddAudioBus(bus::Input, 1, "Side", bus::Aux, false)
            .AddAudioBus(bus::Output, 2, "Main Out")
            .AddAudioBus(bus::Output, -1, "Broken Out", bus::Aux)
            .AddEventBus(bus::Input, "Notes In")
            .AddEventBus(bus::Output, "Notes Out");
        return std::make_unique<LifecycleProcessor>(c, true);
      }
      default:
        return nullptr;
    }
  }

 private:
  std::string id_, name_;
  int layout_;
};

// A processor whose bus set is none.
class NobusProcessor final : public framework::BaseProcessor {
 public:
  std::optional<bus::Configuration> GetBuses() override { return std::nullopt; }
  void ProcessAudio(process::Context&) override {}
};

class NobusPlugin final : public framework::Plugin {
 public:
  framework::Info GetInfo() override {
    return {"dev.arvexo.test.nobuses", "Arvexo Test No Buses", "1", "Arvexo", "Fx"};
  }
  std::unique_ptr<framework::Processor> CreateProcessor() override {
    return std::make_unique<NobusProcessor>();
  }
};

// A stereo processor that observes nothing: the cheapest path through the dispatch.
class PlainProcessor final : public framework::BaseProcessor {
 public:
  void ProcessAudio(process::Context&) override {}
};

class PlainPlugin final : public framework::Plugin {
 public:
  framework::Info GetInfo() override {
    return {"dev.arvexo.test.plain", "Arvexo Test Plain", "1", "Arvexo", "Fx"};
  }
  std::unique_ptr<framework::Processor> CreateProcessor() override {
    return std::make_unique<PlainProcessor>();
  }
};

}  // namespace

void AddLifecycleClasses(std::vector<framework::Plugin*>& out) {
  static LifecyclePlugin lifecycle("dev.arvexo.test.lifecycle", "Arvexo Test Lifecycle", 0);
  static LifecyclePlugin buses("dev.arvexo.test.buses", "Arvexo Test Buses", 1);
  static LifecyclePlugin none("dev.arvexo.test.null", "Arvexo Test Null", 2);
  // 62 ASCII bytes, then a three-byte character across the 63-byte limit of the name field.
  static LifecyclePlugin longName("dev.arvexo.test.longname",
                                  std::string(62, 'n') + "\xE2\x82\xAC" + "tail", 0);
  static NobusPlugin nobus;
  static PlainPlugin plain;
  out.insert(out.end(), {&lifecycle, &buses, &none, &longName, &nobus, &plain});
}

}  // namespace arvexo::testbundle
