// Processors for the processing tests. The recorders report what every ProcessAudio call
// sees through the trace channel (block length, channel views, bus views, transport,
// parameter values, input events) and write each output sample as its input plus the
// current value of parameter A, so a test can tell from the audio alone which value was
// in effect at each sample. A list parameter makes them queue output notes. The quiet
// pass-through processor traces nothing and allocates nothing, for the allocation test and
// the benchmarks.
#include <cmath>
#include <string>

#include "arvexo/framework/param/builder.h"
#include "arvexo/framework/plugin/base_processor.h"
#include "arvexo/framework/plugin/info.h"
#include "arvexo/framework/process/context.h"
#include "classes.h"
#include "trace.h"

namespace arvexo::testbundle {
namespace {

using framework::HostCall;
using process::Context;

// Parameter IDs shared by the recorders (the tests use the same numbers).
constexpr uint32_t kParamA = 1;
constexpr uint32_t kParamB = 2;
constexpr uint32_t kParamEmit = 3;       // 0 none, 1 echo input notes, 2 the filter set
constexpr uint32_t kParamEchoShift = 4;  // plain -1000 .. 1000: added to echoed offsets
constexpr uint32_t kParamFail = 5;       // 0 none, 1 Initialize, 2 SetProcessing fail
constexpr uint32_t kParamWide = 6;       // range 0 .. 360, for plain values

// The values match the plain values of the Emit and Fail parameters, whose ranges run from 0 to 2
// in two steps, so a plain value cast to int compares directly with them.
enum Emit : int { EmitNone = 0, EmitEcho = 1, EmitFilterSet = 2 };
enum Fail : int { FailNone = 0, FailInitialize = 1, FailSetProcessing = 2 };

// Joins the sizes with commas and no trailing separator: two channels of 64 samples give "64,64",
// and an empty list gives an empty string.
std::string channelLengths(std::span<const process::Channel> list) {
  std::string s;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) s += ',';
    s += std::to_string(list[i].size());
  }
  return s;
}

// The first sample of each channel: the tests fill inputs with absolute sample numbers,
// so these show where each view starts.
std::string firstSamples(std::span<const process::Channel> list) {
  std::string s;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) s += ',';
    // An empty view has no element 0 to read, so it shows as "-" and the channels after it keep
    // their place in the list.
    s += list[i].empty() ? "-" : Fmt(list[i][0]);
  }
  return s;
}

// The constructor arguments fix the bus set and the output event capacity, while the Emit, Echo
// Shift and Fail parameters steer behaviour at run time. ProcessAudio reports what it was given
// first, then writes audio, then lets emit queue events.
class RecorderProcessor final : public framework::BaseProcessor,
                                public framework::AutomationParameterProcessor,
                                public framework::ProcessingStateProcessor,
                                public framework::OutputEventCapacityProvider,
                                public framework::HostCallObserver {
 public:
  // An empty `buses` and `noBuses` are different cases: the first leaves the answer to
  // BaseProcessor, while the second makes GetBuses return no set at all, whatever the base holds.
  RecorderProcessor(std::optional<bus::Configuration> buses, bool noBuses, int outputCapacity)
      : BaseProcessor(std::move(buses)), noBuses_(noBuses), outputCapacity_(outputCapacity) {
    (void)Parameters().Add(
        param::New(kParamA, "A").Build(), param::New(kParamB, "B").Build(),
        param::New(kParamEmit, "Emit").Range(0, 2).Steps(2).Build(),
        param::New(kParamEchoShift, "Echo Shift").Range(-1000, 1000).Default(0).Build(),
        param::New(kParamFail, "Fail").Range(0, 2).Steps(2).Build(),
        param::New(kParamWide, "Wide").Range(0, 360).Build());
  }

  std::optional<bus::Configuration> GetBuses() override {
    if (noBuses_) return std::nullopt;
    return BaseProcessor::GetBuses();
  }

  Error Initialize(double rate, int32_t block) override {
    Trace("initialize " + Fmt(rate) + " " + std::to_string(block));
    // The call is traced before this check, so a refused call still shows in the trace. The base
    // class is not initialized in that case.
    if (fail() == FailInitialize) return NewError("test failure in Initialize");
    return BaseProcessor::Initialize(rate, block);
  }

  Error SetProcessing(bool on) override {
    Trace(std::string("setProcessing ") + (on ? "1" : "0"));
    // Fail holds one choice at a time, so a processor set to fail here gets through Initialize,
    // and the other way round.
    if (fail() == FailSetProcessing) return NewError("test failure in SetProcessing");
    return Error();
  }

  // The answer is the constructor's number and does not scale with the block size, which is only
  // traced.
  int OutputEventCapacity(int32_t maxBlockSize) override {
    Trace("outputEventCapacity " + std::to_string(maxBlockSize));
    return outputCapacity_;
  }

  // Only reports the change. The audio takes its value of A from the context in ProcessAudio, not
  // from this call.
  void AutomationParameterChanged(uint32_t id, double value) override {
    Trace("automation " + std::to_string(id) + " " + Fmt(value));
  }

  void ObserveHostCall(const HostCall& c) override {
    const std::string_view m = c.Method;
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // Calls on other interfaces leave no line in the trace.
    if (m.rfind("IAudioProcessor.", 0) != 0) return;
    Trace("observe " + std::string(m) + " " + std::to_string(c.Int[0]) + " " +
          std::to_string(c.Int[1]) + " " + std::to_string(c.Int[2]) + " " + Fmt(c.Float));
  }

  // All tracing of the input comes before the output loop, so the reported first samples are those
  // handed in even if an input and an output view share memory.
  void ProcessAudio(Context& ctx) override {
    const int64_t n = ctx.NumSamples();
    Trace("audio n=" + std::to_string(n) + " rate=" + Fmt(ctx.SampleRate) +
          " in=" + channelLengths(ctx.Input) + " out=" + channelLengths(ctx.Output) +
          " first=" + firstSamples(ctx.Input) + " A=" + Fmt(ctx.Param(kParamA)) + " B=" +
          Fmt(ctx.Param(kParamB)) + " cap=" + std::to_string(ctx.ParameterChangeCapacity()) +
          " work=" + std::to_string(ctx.WorkBuffer().size()) +
          " coalesced=" + std::to_string(ctx.CoalescedParameterChanges()) +
          " dropped=" + std::to_string(ctx.DroppedParameterChanges()));
    // The bus views are a pointer that may be null, and that case gets its own trace line so that
    // it differs from a set with no buses in it.
    if (ctx.Buses) {
      std::string s = "buses";
      for (const auto& b : ctx.Buses->InputBuses) {
        // A two-channel bus of 64 samples that starts at sample 128 reads " in:Main
        // In=64,64@128,128".
        s += " in:" + b.BusInfo.Name + "=" + channelLengths(b.Channels) + "@" +
             firstSamples(b.Channels);
      }
      // Output buses list lengths only, because nothing has been written to them yet at this
      // point.
      for (const auto& b : ctx.Buses->OutputBuses)
        s += " out:" + b.BusInfo.Name + "=" + channelLengths(b.Channels);
      Trace(s);
    } else {
      Trace("buses none");
    }
    const auto& t = ctx.Transport;
    Trace("transport play=" + std::to_string(t.IsPlaying) +
          " rec=" + std::to_string(t.IsRecording) + " cyc=" + std::to_string(t.IsCycling) +
          " tempo=" + Fmt(t.Tempo) + " sig=" + std::to_string(t.TimeSigNumerator) + "/" +
          std::to_string(t.TimeSigDenominator) + " ptm=" + Fmt(t.ProjectTimeMusic) +
          " bar=" + Fmt(t.BarPositionMusic) + " cycle=" + Fmt(t.CycleStartMusic) + ".." +
          Fmt(t.CycleEndMusic) + " pts=" + std::to_string(t.ProjectTimeSamples) +
          " cts=" + std::to_string(t.ContinuousTimeSamples) +
          " clock=" + std::to_string(t.SamplesToNextClock) + " has=" + std::to_string(t.HasTempo) +
          std::to_string(t.HasTimeSignature) + std::to_string(t.HasMusicalTime) +
          std::to_string(t.HasBarPosition) + std::to_string(t.HasCycle) +
          std::to_string(t.HasContinuousTime));
    ctx.ForEachInputEvent([](const midi::Event& e) { Trace("event " + e.String()); });

    // A is read once per call, so one value covers each sample written here: an input of 10 with A
    // at 0.5 gives 10.5.
    const float a = static_cast<float>(ctx.Param(kParamA));
    for (size_t c = 0; c < ctx.Output.size(); ++c) {
      process::Channel out = ctx.Output[c];
      // An output channel without an input partner gets an empty view. The length test below then
      // picks 0 for each sample, so the channel carries A alone instead of reading past the input.
      process::Channel in = c < ctx.Input.size() ? ctx.Input[c] : process::Channel();
      for (size_t i = 0; i < out.size(); ++i) out[i] = (i < in.size() ? in[i] : 0.0f) + a;
    }
    emit(ctx);
  }

 private:
  // The constructor registers the parameter, so the found flag in the pair's second member is not
  // looked at.
  int fail() { return static_cast<int>(Parameters().GetPlain(kParamFail).first); }

  // Runs once per ProcessAudio call, so a block processed in several chunks queues its events once
  // per chunk. With EmitNone neither branch is taken and nothing is queued.
  void emit(Context& ctx) {
    const int mode = static_cast<int>(Parameters().GetPlain(kParamEmit).first);
    if (mode == EmitEcho) {
      // Rounding matters because a plain value computed from a normalized one can land just beside
      // the whole number: 4.9999 must shift by 5, where a bare cast would give 4.
      const auto shift =
          static_cast<int32_t>(std::lround(Parameters().GetPlain(kParamEchoShift).first));
      // The input events are copied before any output is added, so the context is not changed
      // while it is being walked. The vector may allocate.
      std::vector<midi::Event> in;
      ctx.ForEachInputEvent([&](const midi::Event& e) { in.push_back(e); });
      // The shifted offset is passed on without clamping, so an event at offset 2 with a shift of
      // -5 goes out at -3.
      for (const auto& e : in) ctx.AddOutputEvent(e.ShiftOffset(shift));
    } else if (mode == EmitFilterSet) {
      const auto n = static_cast<int32_t>(ctx.NumSamples());
      auto on = [&](uint8_t ch, uint8_t note, uint8_t vel, int32_t off) {
        midi::Event e = midi::NewNoteOn(ch, note, vel);
        e.Offset = off;
        ctx.AddOutputEvent(e);
      };
      // Each of these five notes breaks one bound by a single step and keeps its other fields in
      // range, given a chunk of at least two samples. A note that gets through therefore points to
      // the bound that was not checked.
      on(16, 60, 100, 1);  // channel above 15
      on(0, 128, 100, 1);  // note 128
      on(0, 60, 128, 1);   // velocity 128
      on(0, 61, 100, n);   // at the chunk's length
      on(0, 62, 100, -1);  // before the chunk
      // The data bytes are in range, so in a chunk of three samples or more only the event's type
      // sets it apart from the valid notes.
      midi::Event cc;
      cc.Type = midi::EventType::ControlChange;
      cc.Data1 = 7;
      cc.Data2 = 100;
      cc.Offset = 2;
      ctx.AddOutputEvent(cc);
      // Velocity 127 is the highest valid value. Offset 5 lies inside the chunk only if that has
      // at least six samples, so shorter chunks make this note invalid too.
      on(0, 60, 127, 5);  // the one valid note-on
      // Channel 15 and note 127 sit on their upper limits, the counterpart of the values one step
      // above them that were queued before.
      midi::Event off = midi::NewNoteOff(15, 127, 0);
      off.Offset = n - 1;  // the one valid note-off, on the last sample
      ctx.AddOutputEvent(off);
    }
  }

  bool noBuses_;
  int outputCapacity_;
};

class RecorderPlugin final : public framework::Plugin {
 public:
  enum Layout { Stereo, Multi, Notes, NoBuses };
  RecorderPlugin(std::string id, std::string name, Layout layout)
      : id_(std::move(id)), name_(std::move(name)), layout_(layout) {}
  framework::Info GetInfo() override { return {id_, name_, "1.0.0", "Arvexo", "Fx"}; }
  std::unique_ptr<framework::Processor> CreateProcessor() override {
    switch (layout_) {
      case Stereo:
        // No configuration is passed and noBuses is false, so BaseProcessor decides the bus set.
        return std::make_unique<RecorderProcessor>(std::nullopt, false, 0);
      case Multi: {
        bus::Configuration c;
        c.AddAudioBus(bus::Input, 2, "Main In")
            .AddAudioBus(bus::Input, 1, "Side In", bus::Aux)
            .AddAudioBus(bus::Output, 2, "Main Out")
            .AddAudioBus(bus::Output, 1, "Aux Out", bus::Aux)
            .AddEventBus(bus::Input, "Notes In")
            .AddEventBus(bus::Output, "Notes Out");
        return std::make_unique<RecorderProcessor>(c, false, 0);
      }
      case Notes: {
        bus::Configuration c;
        // No audio input is declared, and two event outputs are.
        c.AddAudioBus(bus::Output, 2, "Main Out")
            .AddEventBus(bus::Input, "Notes In")
            .AddEventBus(bus::Output, "Notes Out")
            .AddEventBus(bus::Output, "More Notes");
        // This is the one layout with a nonzero output event capacity.
        return std::make_unique<RecorderProcessor>(c, false, 300);
      }
      case NoBuses:
        return std::make_unique<RecorderProcessor>(std::nullopt, true, 0);
    }
    // Each enumerator returns inside the switch, so this is reached only by a value outside the
    // enum.
    return nullptr;
  }

 private:
  std::string id_, name_;
  Layout layout_;
};

// Copies input to output and echoes each input note to the note output: the common
// process path with buses, changes and events, and no tracing.
class PassProcessor final : public framework::BaseProcessor,
                            public framework::AutomationParameterProcessor {
 public:
  explicit PassProcessor(bus::Configuration c) : BaseProcessor(std::move(c)) {
    // Registers IDs 0 to 127 as "P0" to "P127". The strings and parameters are built here, which
    // keeps that allocation out of ProcessAudio.
    for (uint32_t id = 0; id < 128; ++id) {
      (void)Parameters().Add(param::New(id, "P" + std::to_string(id)).Build());
    }
  }
  void ProcessAudio(Context& ctx) override {
    ctx.PassThrough();
    // Events are buffered before any is added to the output. Once 64 are held, the index stays at
    // 63 and later events overwrite the last slot: of 70 events, the first 63 and the 70th are
    // echoed.
    ctx.ForEachInputEvent([&](const midi::Event& e) { pending_[count_ < 64 ? count_++ : 63] = e; });
    for (int i = 0; i < count_; ++i) ctx.AddOutputEvent(pending_[i]);
    // Without this reset the next call would echo the same events again.
    count_ = 0;
  }
  void AutomationParameterChanged(uint32_t, double v) override { last_ = v; }

 private:
  // A fixed member array, so that buffering events needs no heap memory during processing.
  midi::Event pending_[64];
  int count_ = 0;
  double last_ = 0;
};

class PassPlugin final : public framework::Plugin {
 public:
  framework::Info GetInfo() override {
    return {"dev.arvexo.test.pass", "Arvexo Test Pass", "1.0.0", "Arvexo", "Fx"};
  }
  std::unique_ptr<framework::Processor> CreateProcessor() override {
    bus::Configuration c = bus::Stereo();
    c.AddEventBus(bus::Input, "Notes In").AddEventBus(bus::Output, "Notes Out");
    return std::make_unique<PassProcessor>(c);
  }
};

}  // namespace

// The plugins are function statics: they are built on the first call and live until the program
// ends, so the raw pointers in `out` stay valid and must not be deleted. A second call would
// append the same pointers again.
void AddProcessClasses(std::vector<framework::Plugin*>& out) {
  static RecorderPlugin stereo("dev.arvexo.test.recorder", "Arvexo Test Recorder",
                               RecorderPlugin::Stereo);
  static RecorderPlugin multi("dev.arvexo.test.recorder.multi", "Arvexo Test Recorder Multi",
                              RecorderPlugin::Multi);
  static RecorderPlugin notes("dev.arvexo.test.recorder.notes", "Arvexo Test Recorder Notes",
                              RecorderPlugin::Notes);
  static RecorderPlugin nobuses("dev.arvexo.test.recorder.nobuses", "Arvexo Test Recorder No Buses",
                                RecorderPlugin::NoBuses);
  static PassPlugin pass;
  out.insert(out.end(), {&stereo, &multi, &notes, &nobuses, &pass});
}

}  // namespace arvexo::testbundle
