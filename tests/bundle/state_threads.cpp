// A processor for the state-under-load test. Every value anyone writes is a multiple of
// 1/8, and its custom chunk is eight equal bytes; the audio callback checks both on every
// call and reports anything else (a torn or invented value) as a "torn" trace line.
#include <atomic>
#include <cmath>

#include "arvexo/framework/param/builder.h"
#include "arvexo/framework/plugin/base_processor.h"
#include "arvexo/framework/plugin/info.h"
#include "classes.h"
#include "trace.h"

namespace arvexo::testbundle {
namespace {

constexpr uint32_t kParams = 4;  // IDs 0 ... 3
constexpr uint32_t kRename = 10;
constexpr uint32_t kProgramParam = 1000;

bool eighth(double v) { return v >= 0 && v <= 1 && std::floor(v * 8) == v * 8; }

class ThreadsProcessor final : public framework::BaseProcessor,
                               public framework::StatefulProcessor,
                               public framework::ProgramListChangeProcessor,
                               public framework::ControllerParameterProcessor {
 public:
  // The program parameter is not added here; this class only names its ID in FactoryPrograms and
  // reads it in ProcessAudio.
  ThreadsProcessor() {
    for (uint32_t id = 0; id < kParams; ++id)
      (void)Parameters().Add(param::New(id, "P" + std::to_string(id)).Build());
    (void)Parameters().Add(param::New(kRename, "Rename").Range(0, 1).Steps(1).Build());
  }

  // [audio thread]
  void ProcessAudio(process::Context&) override {
    auto* r = GetParameters();
    for (uint32_t id = 0; id < kParams; ++id) {
      double v = r->GetNormalized(id).first;
      if (!eighth(v)) Trace("torn parameter " + std::to_string(id) + " " + Fmt(v));
    }
    // Three programs spread over 0 to 1 give the steps 0, 0.5 and 1.
    double program = r->GetNormalized(kProgramParam).first;
    if (program != 0 && program != 0.5 && program != 1) Trace("torn program " + Fmt(program));
    // A single load, so that the comparison below works on one snapshot even while another thread
    // stores.
    uint64_t c = custom_.load();
    // The multiplication copies the low byte into all eight places, 0x07 giving
    // 0x0707070707070707, so one differing byte is enough to fail.
    if (c != (c & 0xFF) * 0x0101010101010101ull) Trace("torn custom");
  }

  Error SaveCustomState(Writer& w) override {
    uint64_t c = custom_.load();
    uint8_t b[8];
    // Least significant byte first, independent of the machine's byte order; LoadCustomState must
    // assemble in the same order.
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(c >> (8 * i));
    return w.Write(b).err;
  }
  // Builds the whole value locally and publishes it with one store. A read error returns earlier
  // and leaves custom_ as it was.
  Error LoadCustomState(Reader& r) override {
    uint8_t b[8];
    IOResult res = ReadFull(r, b);
    if (res.err) return res.err;
    uint64_t c = 0;
    // The byte is widened before the shift, since shifting a promoted int by 32 or more would be
    // undefined.
    for (int i = 0; i < 8; ++i) c |= uint64_t{b[i]} << (8 * i);
    custom_.store(c);
    return Error();
  }

  // Built anew on each call from the current Rename value, which is why a change of that parameter
  // has to trigger the notifier.
  framework::FactoryProgramList FactoryPrograms() override {
    bool renamed = GetParameters()->GetNormalized(kRename).first > 0.5;
    return {1, "Programs", kProgramParam, {"One", renamed ? "Two'" : "Two", "Three"}, 0};
  }
  // [UI or audio thread]
  void ApplyFactoryProgram(int32_t index) override {
    // Keeps both checked rules: index 2 sets parameter 0 to 0.25 and the chunk to eight bytes of
    // 03. The two stores are separate, which is fine because ProcessAudio checks each value on its
    // own.
    GetParameters()->Get(0)->SetNormalized(index / 8.0);
    custom_.store(static_cast<uint64_t>(index + 1) * 0x0101010101010101ull);
  }
  void SetProgramListChangeNotifier(std::function<void()> notify) override {
    notify_ = std::move(notify);
  }
  void ControllerParameterChanged(uint32_t id, double) override {
    if (id == kRename && notify_) notify_();
  }

 private:
  // Starts as eight equal bytes, so the audio check holds before any load. It is atomic because
  // state calls and audio may run at once.
  std::atomic<uint64_t> custom_{0x0707070707070707ull};
  std::function<void()> notify_;
};

class ThreadsPlugin final : public framework::Plugin {
 public:
  framework::Info GetInfo() override {
    return {"dev.arvexo.test.state.threads", "Arvexo Test State Threads", "1.0.0", "Arvexo", "Fx"};
  }
  std::unique_ptr<framework::Processor> CreateProcessor() override {
    return std::make_unique<ThreadsProcessor>();
  }
};

}  // namespace

void AddStateThreadClasses(std::vector<framework::Plugin*>& out) {
  static ThreadsPlugin p;
  out.push_back(&p);
}

}  // namespace arvexo::testbundle
