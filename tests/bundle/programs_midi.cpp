// Processors that map MIDI controllers to parameters. Each reports the questions it is
// asked, so tests see which ones reach it.
#include "arvexo/framework/param/builder.h"
#include "arvexo/framework/plugin/base_processor.h"
#include "arvexo/framework/plugin/info.h"
#include "classes.h"
#include "trace.h"

namespace arvexo::testbundle {
namespace {

// Controller 7 answers "no parameter" (0xFFFFFFFF), 8 is not mapped, 9 maps to an ID that
// is not registered, 129 (pitch bend) to parameter 2, everything else to parameter 1.
class MappingProcessor final : public framework::BaseProcessor,
                               public framework::MIDIControllerMapper {
 public:
  MappingProcessor(std::optional<bus::Configuration> buses, bool hasBuses)
      : BaseProcessor(std::move(buses)), buses_(hasBuses) {
    (void)Parameters().Add(param::New(1, "Mod").Build(), param::New(2, "Bend").Build());
  }
  std::optional<bus::Configuration> GetBuses() override {
    if (!buses_) return std::nullopt;
    return BaseProcessor::GetBuses();
  }
  void ProcessAudio(process::Context&) override {}
  framework::MIDIAssignment MIDIControllerAssignment(int32_t busIndex, int16_t channel,
                                                     int16_t controller) override {
    Trace("map " + std::to_string(busIndex) + " " + std::to_string(channel) + " " +
          std::to_string(controller));
    switch (controller) {
      case 7:
        return {0xFFFFFFFFu, true};
      case 8:
        return {0, false};
      case 9:
        return {555, true};
      case 129:
        return {2, true};
      default:
        return {1, true};
    }
  }

 private:
  bool buses_;
};

class MappingPlugin final : public framework::Plugin {
 public:
  MappingPlugin(std::string id, std::string name, int layout)
      : id_(std::move(id)), name_(std::move(name)), layout_(layout) {}
  framework::Info GetInfo() override { return {id_, name_, "1.0.0", "Arvexo", "Instrument"}; }
  std::unique_ptr<framework::Processor> CreateProcessor() override {
    switch (layout_) {
      case 0: {  // stereo audio and one event input
        bus::Configuration c = bus::Stereo();
        c.AddEventBus(bus::Input, "MIDI In");
        return std::make_unique<MappingProcessor>(c, true);
      }
      case 1:
        return std::make_unique<MappingProcessor>(bus::Stereo(), true);  // no event input
      default:
        return std::make_unique<MappingProcessor>(std::nullopt, false);  // no bus set
    }
  }

 private:
  std::string id_, name_;
  int layout_;
};

}  // namespace

void AddMIDIMappingClasses(std::vector<framework::Plugin*>& out) {
  static MappingPlugin withEvents("dev.arvexo.test.midimap", "Arvexo Test MIDI Map", 0);
  static MappingPlugin noEvents("dev.arvexo.test.midimap.noevents",
                                "Arvexo Test MIDI Map No Events", 1);
  static MappingPlugin noBuses("dev.arvexo.test.midimap.nobuses", "Arvexo Test MIDI Map No Buses",
                               2);
  out.insert(out.end(), {&withEvents, &noEvents, &noBuses});
}

}  // namespace arvexo::testbundle
