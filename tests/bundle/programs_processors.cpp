// Processors with factory programs. Each reports the programs it is told to apply through
// the trace channel. "Live" renames its programs when its Rename parameter is set; the
// "Bad" classes offer program lists that instance creation must refuse.
#include "arvexo/framework/param/builder.h"
#include "arvexo/framework/plugin/base_processor.h"
#include "arvexo/framework/plugin/info.h"
#include "classes.h"
#include "trace.h"

namespace arvexo::testbundle {
namespace {

constexpr uint32_t kGain = 0;
constexpr uint32_t kRename = 1;
// No processor here registers this ID. It appears only as the ParameterID of the program lists.
constexpr uint32_t kProgramParam = 1000;

// The base for each list in this file. Indexes count from 0, so the default of 1 selects "B".
framework::FactoryProgramList basicList() {
  return {7, "Factory Presets", kProgramParam, {"A", "B", "C"}, 1};
}

// The virtual base keeps a single FactoryProgramProvider in a derived class that also reaches it
// virtually through another interface.
class ProgramsProcessor : public framework::BaseProcessor,
                          public virtual framework::FactoryProgramProvider {
 public:
  explicit ProgramsProcessor(framework::FactoryProgramList list) : list_(std::move(list)) {
    (void)Parameters().Add(param::New(kGain, "Gain").Build());
  }
  void ProcessAudio(process::Context&) override {}
  framework::FactoryProgramList FactoryPrograms() override { return list_; }
  // [UI or audio thread]
  void ApplyFactoryProgram(int32_t index) override {
    // The gain is read before it is overwritten, so the trace shows the value left by whatever
    // came before this call.
    Trace("apply " + std::to_string(index) + " gain " +
          Fmt(GetParameters()->GetNormalized(kGain).first));
    // Dividing by 10.0 keeps the fraction and gives each program its own gain: index 0 sets 0, 1
    // sets 0.1 and 2 sets 0.2.
    GetParameters()->Get(kGain)->SetNormalized(index / 10.0);
  }

 protected:
  framework::FactoryProgramList list_;
};

// Renames its programs when Rename is set: 0 A B C, 1 A D C, 2 four names, 3 an empty name.
class LiveProgramsProcessor final : public ProgramsProcessor,
                                    public framework::ProgramListChangeProcessor,
                                    public framework::ControllerParameterProcessor {
 public:
  LiveProgramsProcessor() : ProgramsProcessor(basicList()) {
    (void)Parameters().Add(param::New(kRename, "Rename").Range(0, 3).Steps(3).Build());
  }
  // Starts from a fresh copy of the stored list on each call, so setting Rename back to 0 brings
  // A, B, C back. Only the names change; the list ID, parameter ID and default index stay as they
  // were.
  framework::FactoryProgramList FactoryPrograms() override {
    framework::FactoryProgramList l = list_;
    switch (static_cast<int>(GetParameters()->GetPlain(kRename).first)) {
      case 1:
        l.Names = {"A", "D", "C"};
        break;
      case 2:
        // The one case that changes the number of programs, from three to four.
        l.Names = {"A", "B", "C", "D"};
        break;
      case 3:
        l.Names = {"A", "", "C"};
        break;
      default:
        break;
    }
    return l;
  }
  void SetProgramListChangeNotifier(std::function<void()> notify) override {
    notify_ = std::move(notify);
  }
  void ControllerParameterChanged(uint32_t id, double) override {
    // The notifier carries no data; the new names come from calling FactoryPrograms again. The
    // test for an empty function is needed because a change can arrive before a notifier is set,
    // and calling an empty std::function throws.
    if (id == kRename && notify_) notify_();
  }

 private:
  std::function<void()> notify_;
};

class ProgramsPlugin final : public framework::Plugin {
 public:
  ProgramsPlugin(std::string id, std::string name, framework::FactoryProgramList list,
                 bool live = false)
      : id_(std::move(id)), name_(std::move(name)), list_(std::move(list)), live_(live) {}
  framework::Info GetInfo() override { return {id_, name_, "1.0.0", "Arvexo", "Fx"}; }
  std::unique_ptr<framework::Processor> CreateProcessor() override {
    // The live processor builds its own basicList(), so the list given to this plugin is not used
    // in this case.
    if (live_) return std::make_unique<LiveProgramsProcessor>();
    return std::make_unique<ProgramsProcessor>(list_);
  }

 private:
  std::string id_, name_;
  framework::FactoryProgramList list_;
  bool live_;
};

// Applies one change to a fresh basic list, so the variants never affect each other. The plain
// function pointer accepts only lambdas without captures.
framework::FactoryProgramList with(void (*change)(framework::FactoryProgramList&)) {
  auto l = basicList();
  change(l);
  return l;
}

}  // namespace

void AddMIDIMappingClasses(std::vector<framework::Plugin*>& out);  // programs_midi.cpp

// The static plugins outlive the call, which keeps the pointers added to `out` valid. The nine
// program classes come first and the MIDI mapping classes follow them.
void AddProgramClasses(std::vector<framework::Plugin*>& out) {
  static ProgramsPlugin basic("dev.arvexo.test.programs", "Arvexo Test Programs", basicList());
  static ProgramsPlugin live("dev.arvexo.test.programs.live", "Arvexo Test Programs Live",
                             basicList(), true);
  // The default index moves to 0 along with the names, since the basic list's 1 would lie past the
  // single entry.
  static ProgramsPlugin single(
      "dev.arvexo.test.programs.single", "Arvexo Test Programs Single",
      with([](framework::FactoryProgramList& l) { l.Names = {"Only"}, l.DefaultIndex = 0; }));
  // Three names have indexes 0 to 2, so 3 is the first value out of range.
  static ProgramsPlugin badDefault(
      "dev.arvexo.test.programs.baddefault", "Arvexo Test Programs Bad Default",
      with([](framework::FactoryProgramList& l) { l.DefaultIndex = 3; }));
  static ProgramsPlugin badID("dev.arvexo.test.programs.badid", "Arvexo Test Programs Bad ID",
                              with([](framework::FactoryProgramList& l) { l.ID = -1; }));
  static ProgramsPlugin badName("dev.arvexo.test.programs.badname", "Arvexo Test Programs Bad Name",
                                with([](framework::FactoryProgramList& l) {
                                  // With the default at 0 it points to "A", which leaves the empty
                                  // second name as the only thing wrong.
                                  l.Names = {"A", ""}, l.DefaultIndex = 0;
                                }));
  static ProgramsPlugin badList("dev.arvexo.test.programs.badlist", "Arvexo Test Programs Bad List",
                                with([](framework::FactoryProgramList& l) { l.Name.clear(); }));
  static ProgramsPlugin empty(
      "dev.arvexo.test.programs.empty", "Arvexo Test Programs Empty",
      with([](framework::FactoryProgramList& l) { l.Names.clear(), l.DefaultIndex = 0; }));
  // ProgramsProcessor already registers kGain in its constructor, so the list's parameter ID
  // collides with it.
  static ProgramsPlugin duplicate(
      "dev.arvexo.test.programs.duplicate", "Arvexo Test Programs Duplicate",
      with([](framework::FactoryProgramList& l) { l.ParameterID = kGain; }));
  out.insert(out.end(),
             {&basic, &live, &single, &badDefault, &badID, &badName, &badList, &empty, &duplicate});
  AddMIDIMappingClasses(out);
}

}  // namespace arvexo::testbundle
