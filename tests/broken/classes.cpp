// Deliberately broken plug-ins for the validator: each class breaks one rule a host relies
// on, so the check for that rule must fail on it while the others pass.
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <csignal>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "arvexo/core/fault.h"
#include "arvexo/framework/param/builder.h"
#include "arvexo/framework/plugin/base_processor.h"
#include "arvexo/framework/plugin/info.h"
#include "arvexo/framework/process/context.h"
#include "arvexo/plugin/classes.h"

namespace arvexo::broken {
namespace {

enum class Fault { Alloc, Lock, NaN, State, Inputs, Blocks, Text, Flags, Crash, Hang };

// A stereo pass-through with a Gain parameter, and the one fault of its kind.
class brokenProcessor final : public framework::BaseProcessor, public framework::StatefulProcessor {
 public:
  explicit brokenProcessor(Fault f) : fault_(f), serial_(nextSerial_.fetch_add(1)) {
    auto gain = param::New(0, "Gain").Default(0.5);
    if (f == Fault::Text) {
      // Shows the plain value, but reads a text back as twice that value.
      gain.Formatter([](double plain) { return std::to_string(plain); },
                     [](std::string_view text) -> Result<double> {
                       return Result<double>(2 * std::strtod(std::string(text).c_str(), nullptr));
                     });
    }
    if (f == Fault::Flags) gain.AddFlags(kReadOnlyFlag);  // automatable and read-only
    if (auto err = Parameters().Add(gain.Build()); err) Panic(err.Message());
  }

  // [audio thread]
  void ProcessAudio(process::Context& ctx) override {
    const int64_t n = ctx.NumSamples();
    switch (fault_) {
      case Fault::Alloc:
        // A new scratch buffer per call: the heap on the audio thread.
        scratch_.reset(new float[static_cast<size_t>(n) + 1]);
        break;
      case Fault::Lock: {
        // A lock the UI thread could hold: the audio thread would wait for it.
        std::lock_guard lock(mu_);
        ++locked_;
        break;
      }
      case Fault::Crash:
        if (n == 16) std::raise(SIGSEGV);
        break;
      case Fault::Hang:
        if (n == 16) {
          for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        break;
      default: break;
    }
    ctx.PassThrough();
    const float gain = static_cast<float>(ctx.Param(0));
    for (const auto& ch : ctx.Output) {
      for (auto& s : ch) s *= gain;
    }
    if (n <= 0 || ctx.Output.empty()) return;
    if (fault_ == Fault::NaN) ctx.Output[0][static_cast<size_t>(n) / 2] = std::numeric_limits<float>::quiet_NaN();
    if (fault_ == Fault::Inputs && !ctx.Input.empty()) ctx.Input[0][0] = 0.125f;
    if (fault_ == Fault::Blocks) {
      // A level that follows the block length.
      for (auto& s : ctx.Output[0]) s += static_cast<float>(n) * 1e-4f;
    }
  }

  Error SaveCustomState(Writer& w) override {
    // The broken one writes a number of its own instance: no other instance saves the same.
    const uint64_t v = fault_ == Fault::State ? serial_ : 7;
    uint8_t b[8];
    std::memcpy(b, &v, 8);
    return w.Write(b).err;
  }
  Error LoadCustomState(Reader& r) override {
    uint8_t b[8];
    IOResult res = ReadFull(r, b);
    return res.err;  // the value is not taken over
  }

 private:
  // The read-only bit of the host's parameter flags.
  static constexpr uint32_t kReadOnlyFlag = 1u << 1;
  Fault fault_;
  uint64_t serial_;
  std::unique_ptr<float[]> scratch_;
  std::mutex mu_;
  int64_t locked_ = 0;
  static inline std::atomic<uint64_t> nextSerial_{1};
};

class brokenPlugin final : public framework::Plugin {
 public:
  brokenPlugin(Fault f, std::string id, std::string name) : fault_(f), id_(std::move(id)), name_(std::move(name)) {}
  framework::Info GetInfo() override { return {id_, name_, "1.0.0", "Arvexo", "Fx"}; }
  std::unique_ptr<framework::Processor> CreateProcessor() override { return std::make_unique<brokenProcessor>(fault_); }

 private:
  Fault fault_;
  std::string id_, name_;
};

struct startup {
  startup() {
    static brokenPlugin alloc(Fault::Alloc, "dev.arvexo.broken.alloc", "Broken Alloc");
    static brokenPlugin lock(Fault::Lock, "dev.arvexo.broken.lock", "Broken Lock");
    static brokenPlugin nan(Fault::NaN, "dev.arvexo.broken.nan", "Broken NaN");
    static brokenPlugin state(Fault::State, "dev.arvexo.broken.state", "Broken State");
    static brokenPlugin inputs(Fault::Inputs, "dev.arvexo.broken.inputs", "Broken Inputs");
    static brokenPlugin blocks(Fault::Blocks, "dev.arvexo.broken.blocks", "Broken Blocks");
    static brokenPlugin text(Fault::Text, "dev.arvexo.broken.text", "Broken Text");
    static brokenPlugin flags(Fault::Flags, "dev.arvexo.broken.flags", "Broken Flags");
    static brokenPlugin crash(Fault::Crash, "dev.arvexo.broken.crash", "Broken Crash");
    static brokenPlugin hang(Fault::Hang, "dev.arvexo.broken.hang", "Broken Hang");
    std::vector<framework::Plugin*> all = {&alloc, &lock, &nan, &state, &inputs, &blocks, &text, &flags, &crash, &hang};
    if (auto err = plugin::RegisterClasses(all); err) Log("arvexo: " + err.Message() + "\n");
    plugin::MarkStartupComplete();
  }
} gStartup;

}  // namespace
}  // namespace arvexo::broken
