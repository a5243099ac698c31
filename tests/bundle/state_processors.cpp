// Processors for the state tests. "Plain" holds parameters 0 and 5 and no custom data;
// "Custom" adds a five-byte custom chunk whose behaviour a list parameter chooses, a
// latency that follows a parameter, and reports every call through the trace channel;
// "EditorState" keeps raw editor bytes of its own.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "arvexo/framework/param/builder.h"
#include "arvexo/framework/plugin/base_processor.h"
#include "arvexo/framework/plugin/info.h"
#include "classes.h"
#include "trace.h"

namespace arvexo::testbundle {
namespace {

using framework::HostCall;

// Writes two lowercase digits per byte with no separator, so ED 17 gives "ed17" and an empty span
// an empty string. The four-byte buffer holds both digits and the terminator.
std::string hex(std::span<const uint8_t> b) {
  std::string s;
  char buf[4];
  for (uint8_t c : b) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    s += buf;
  }
  return s;
}

// Reports the state calls the host makes, with their byte counts.
class StateObserver : public framework::HostCallObserver {
 public:
  // Filters by a case-sensitive part of the method name, so calls that contain neither "State" nor
  // "Latency" leave no trace line.
  void ObserveHostCall(const HostCall& c) override {
    std::string_view m = c.Method;
    if (m.find("State") == std::string_view::npos && m.find("Latency") == std::string_view::npos)
      return;
    Trace("observe " + std::string(m) + " " + std::to_string(c.Int[0]));
  }
};

// Parameters 0 (default 0.25) and 5 (default 1.0): saves exactly the format's example.
class PlainProcessor final : public framework::BaseProcessor, public StateObserver {
 public:
  PlainProcessor() {
    (void)Parameters().Add(param::New(0, "Zero").Default(0.25).Build(),
                           param::New(5, "Five").Default(1.0).Build());
  }
  void ProcessAudio(process::Context&) override {}
};

// The enumerators must keep the same numbers as the choice options of kMode, because mode() casts
// the parameter's plain value straight to this numbering: plain value 3 is ReadTwo, 4 is Throw.
enum CustomMode : int { Normal = 0, FailSave, FailLoad, ReadTwo, Throw };

class CustomProcessor final : public framework::BaseProcessor,
                              public framework::StatefulProcessor,
                              public framework::LatencyChangeProcessor,
                              public framework::ControllerParameterProcessor,
                              public StateObserver {
 public:
  static constexpr uint32_t kGain = 0, kLatency = 7, kMode = 100;

  CustomProcessor() {
    std::vector<param::ChoiceOption> modes = {{0, "Normal", {}},
                                              {1, "FailSave", {}},
                                              {2, "FailLoad", {}},
                                              {3, "ReadTwo", {}},
                                              {4, "Throw", {}}};
    (void)Parameters().Add(param::New(kGain, "Gain").Default(0.5).Build(),
                           param::New(kLatency, "Latency").Range(0, 1000).Steps(1000).Build(),
                           param::Choice(kMode, "Custom", modes).Build());
  }

  // The latency is the parameter itself, read anew on each call and truncated to whole samples;
  // nothing is cached that could disagree with it.
  int32_t GetLatencySamples() override {
    return static_cast<int32_t>(GetParameters()->GetPlain(kLatency).first);
  }
  void ProcessAudio(process::Context&) override {}

  // The mode is checked before anything is traced or written, so a save that fails or throws
  // leaves neither a "saveCustom" line nor bytes. Throw leaves by exception instead of an Error,
  // which exercises the caller's other failure path.
  Error SaveCustomState(Writer& w) override {
    if (mode() == FailSave) return NewError("test: custom save failed");
    if (mode() == Throw) throw std::runtime_error("test: custom save threw");
    // With the initial chunk the line reads "saveCustom 6b656c766f".
    Trace("saveCustom " + hex(chunk_));
    return w.Write(chunk_).err;
  }
  // Collects the bytes in a local vector and touches chunk_ only after the loop has ended without
  // an error, so a failed load keeps the previous chunk.
  Error LoadCustomState(Reader& r) override {
    if (mode() == FailLoad) return NewError("test: custom load failed");
    std::vector<uint8_t> got;
    uint8_t buf[64];
    // With SIZE_MAX the size limit is out of reach in practice, and the loop ends by end of data
    // or by an error.
    const size_t limit = mode() == ReadTwo ? 2 : SIZE_MAX;
    while (got.size() < limit) {
      // Asks for no more than is still allowed: in ReadTwo mode the first request is 2 bytes, and
      // if just one arrives the next request is 1. The rest of the stream stays unread.
      size_t want = std::min(sizeof buf, limit - got.size());
      IOResult res = r.Read(std::span<uint8_t>(buf, want));
      // Bytes are taken before the error is looked at, because a read may deliver its last bytes
      // together with ErrEOF.
      got.insert(got.end(), buf, buf + res.n);
      if (res.err == ErrEOF) break;
      if (res.err) return res.err;
    }
    Trace("loadCustom " + hex(got));
    // ReadTwo reports the two bytes it got but keeps the old chunk, so a later save still writes a
    // whole one.
    if (mode() != ReadTwo) chunk_ = got;
    return Error();
  }

  void SetLatencyChangeNotifier(std::function<void()> notify) override {
    notify_ = std::move(notify);
  }
  // Passes on changes of the latency parameter only, and only once a notifier is set; calling an
  // empty std::function would throw. The new value is ignored here since GetLatencySamples reads
  // it from the registry.
  void ControllerParameterChanged(uint32_t id, double) override {
    if (id == kLatency && notify_) notify_();
  }

 private:
  // Read from the parameter on each call, so a mode change takes effect at the next save or load.
  int mode() { return static_cast<int>(GetParameters()->GetPlain(kMode).first); }

  std::vector<uint8_t> chunk_ = {'k', 'e', 'l', 'v', 'o'};
  std::function<void()> notify_;
};

// Editor state of its own: the controller's state methods carry these raw bytes.
class EditorStateProcessor final : public framework::BaseProcessor,
                                   public framework::EditorStateProvider,
                                   public StateObserver {
 public:
  EditorStateProcessor() { (void)Parameters().Add(param::New(1, "One").Default(0.5).Build()); }
  void ProcessAudio(process::Context&) override {}

  // Fails before tracing or writing, as the custom save does. With the initial bytes the line
  // reads "saveEditor ed17".
  Error SaveEditorState(Writer& w) override {
    if (failing()) return NewError("test: editor save failed");
    Trace("saveEditor " + hex(bytes_));
    return w.Write(bytes_).err;
  }
  // Reads to the end of the data and replaces bytes_ as the last step, so neither a forced failure
  // nor a read error changes the editor state held so far.
  Error LoadEditorState(Reader& r) override {
    if (failing()) return NewError("test: editor load failed");
    std::vector<uint8_t> got;
    uint8_t buf[64];
    for (;;) {
      // Each round takes up to 64 bytes; a longer state needs several rounds, which the insert
      // below joins in order.
      IOResult res = r.Read(buf);
      got.insert(got.end(), buf, buf + res.n);
      if (res.err == ErrEOF) break;
      if (res.err) return res.err;
    }
    Trace("loadEditor " + hex(got));
    bytes_ = std::move(got);
    return Error();
  }

 private:
  // Parameter 1 at 1.0 makes both editor-state calls fail.
  bool failing() { return GetParameters()->GetNormalized(1).first == 1.0; }
  std::vector<uint8_t> bytes_ = {0xED, 0x17};
};

// A processor without a parameter registry.
class NoRegistryProcessor final : public framework::Processor {
 public:
  std::optional<bus::Configuration> GetBuses() override { return bus::Stereo(); }
  int32_t GetLatencySamples() override { return 0; }
  // Callers get null here, while the other processors in this bundle use their registry without a
  // check.
  param::Registry* GetParameters() override { return nullptr; }
  int32_t GetTailSamples() override { return 0; }
  Error Initialize(double, int32_t) override { return Error(); }
  void ProcessAudio(process::Context&) override {}
  Error SetActive(bool) override { return Error(); }
};

// Wraps one processor type as a plug-in class. P must derive from framework::Processor and be
// default-constructible; each CreateProcessor call makes a new one, so instances share no chunk or
// editor bytes.
template <typename P>
class StatePlugin final : public framework::Plugin {
 public:
  StatePlugin(std::string id, std::string name) : id_(std::move(id)), name_(std::move(name)) {}
  framework::Info GetInfo() override { return {id_, name_, "1.0.0", "Arvexo", "Fx"}; }
  std::unique_ptr<framework::Processor> CreateProcessor() override { return std::make_unique<P>(); }

 private:
  std::string id_, name_;
};

}  // namespace

void AddStateThreadClasses(std::vector<framework::Plugin*>& out);  // state_threads.cpp

// The vector receives plain pointers to function-local statics: they are built on the first call,
// stay valid until the program exits, and must not be deleted by the receiver. Another call would
// append the same pointers again.
void AddStateClasses(std::vector<framework::Plugin*>& out) {
  static StatePlugin<PlainProcessor> plain("dev.arvexo.test.state.plain",
                                           "Arvexo Test State Plain");
  static StatePlugin<CustomProcessor> custom("dev.arvexo.test.state.custom",
                                             "Arvexo Test State Custom");
  static StatePlugin<EditorStateProcessor> editor("dev.arvexo.test.state.editor",
                                                  "Arvexo Test State Editor");
  static StatePlugin<NoRegistryProcessor> none("dev.arvexo.test.state.noregistry",
                                               "Arvexo Test State No Registry");
  out.insert(out.end(), {&plain, &custom, &editor, &none});
  AddStateThreadClasses(out);
}

}  // namespace arvexo::testbundle
