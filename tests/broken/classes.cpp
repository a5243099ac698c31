// Deliberately broken plug-ins for the validator: each class breaks one rule a host relies
// on, so the check for that rule must fail on it while the others pass.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "arvexo/core/fault.h"
#include "arvexo/framework/param/builder.h"
#include "arvexo/framework/plugin/base_processor.h"
#include "arvexo/framework/plugin/editor.h"
#include "arvexo/framework/plugin/info.h"
#include "arvexo/framework/process/context.h"
#include "arvexo/product/product.h"

namespace arvexo::broken {
namespace {

enum class Fault {
  Alloc,
  Lock,
  NaN,
  State,
  Inputs,
  Blocks,
  Text,
  Flags,
  Crash,
  Hang,
  Defaults,
  StateInvalid,
  Rates,
  BigBlock,
  BusOrder,
  Editor
};

// An editor that accepts every attach but never puts a window into the host's.
class WindowlessEditor final : public framework::EditorView {
 public:
  bool SupportsPlatform(framework::EditorPlatform p) override {
    return p == framework::kPlatformX11;
  }
  Error Attach(framework::EditorPlatform, uintptr_t) override { return Error(); }
  ui::Size InitialSize() override { return {320, 200}; }
  Error Resize(ui::Size) override { return Error(); }
  void Remove() override {}
};

std::optional<bus::Configuration> busesFor(Fault f) {
  if (f != Fault::BusOrder) return std::nullopt;
  // A main input listed after an aux one: hosts take the first input as the main bus.
  bus::Configuration c;
  c.AddAudioBus(bus::Input, 2, "Side", bus::Aux)
      .AddAudioBus(bus::Input, 2, "Main In")
      .AddAudioBus(bus::Output, 2, "Main Out");
  return c;
}

// A stereo pass-through with a Gain parameter, and the one fault of its kind.
class BrokenProcessor final : public framework::BaseProcessor,
                              public framework::StatefulProcessor,
                              public framework::EditorProvider {
 public:
  explicit BrokenProcessor(Fault f)
      : BaseProcessor(busesFor(f)), fault_(f), serial_(nextSerial_.fetch_add(1)) {
    auto gain = param::New(0, "Gain").Default(0.5);
    if (f == Fault::Text) {
      // Shows the plain value, but reads a text back as twice that value.
      gain.Formatter([](double plain) { return std::to_string(plain); },
                     [](std::string_view text) -> Result<double> {
                       return Result<double>(2 * std::strtod(std::string(text).c_str(), nullptr));
                     });
    }
    if (f == Fault::Flags) gain.AddFlags(kReadOnlyFlag);  // automatable and read-only
    auto built = gain.Build();
    if (auto err = Parameters().Add(built); err) Panic(err.Message());
    // A value other than the declared default right after creation.
    if (f == Fault::Defaults) built->SetNormalized(0.9);
    if (f == Fault::Rates) {
      OnInitialize([](double rate, int32_t) -> Error {
        return rate > 100000 ? NewError("broken: no rates above 100 kHz") : Error();
      });
    }
  }

  std::unique_ptr<framework::EditorView> CreateEditor(framework::EditorContext) override {
    if (fault_ != Fault::Editor) return nullptr;
    return std::make_unique<WindowlessEditor>();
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
      case Fault::BigBlock:
        // Refuses blocks longer than it was ever tested with (the framework contains it).
        if (n > 4096) throw std::length_error("broken: block too long");
        break;
      case Fault::Hang:
        if (n == 16) {
          for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        break;
      default:
        break;
    }
    ctx.PassThrough();
    const float gain = static_cast<float>(ctx.Param(0));
    for (const auto& ch : ctx.Output) {
      for (auto& s : ch) s *= gain;
    }
    if (n <= 0 || ctx.Output.empty()) return;
    if (fault_ == Fault::NaN)
      ctx.Output[0][static_cast<size_t>(n) / 2] = std::numeric_limits<float>::quiet_NaN();
    if (fault_ == Fault::Inputs && !ctx.Input.empty()) ctx.Input[0][0] = 0.125f;
    if (fault_ == Fault::Blocks) {
      // A level that follows the block length.
      for (auto& s : ctx.Output[0]) s += static_cast<float>(n) * 1e-4f;
    }
  }

  Error SaveCustomState(Writer& w) override {
    // The broken one writes a number of its own instance: no other instance saves the same.
    const uint64_t v = fault_ == Fault::State          ? serial_
                       : fault_ == Fault::StateInvalid ? loaded_
                                                       : 7;
    uint8_t b[8];
    std::memcpy(b, &v, 8);
    return w.Write(b).err;
  }
  Error LoadCustomState(Reader& r) override {
    uint8_t b[8];
    IOResult res = ReadFull(r, b);
    // The broken one takes over what it read even when the load then fails.
    if (fault_ == Fault::StateInvalid && res.err && res.n > 0) loaded_ = 0x100 + res.n;
    return res.err;  // the value is not taken over
  }

 private:
  // The read-only bit of the host's parameter flags.
  static constexpr uint32_t kReadOnlyFlag = 1u << 1;
  Fault fault_;
  uint64_t serial_;
  std::unique_ptr<float[]> scratch_;
  uint64_t loaded_ = 7;
  std::mutex mu_;
  int64_t locked_ = 0;
  static inline std::atomic<uint64_t> nextSerial_{1};
};

class BrokenPlugin final : public framework::Plugin {
 public:
  BrokenPlugin(Fault f, std::string id, std::string name)
      : fault_(f), id_(std::move(id)), name_(std::move(name)) {}
  framework::Info GetInfo() override { return {id_, name_, "1.0.0", "Arvexo", "Fx"}; }
  std::unique_ptr<framework::Processor> CreateProcessor() override {
    return std::make_unique<BrokenProcessor>(fault_);
  }

 private:
  Fault fault_;
  std::string id_, name_;
};

// A class the factory lists but cannot create.
class NullPlugin final : public framework::Plugin {
 public:
  framework::Info GetInfo() override {
    return {"dev.arvexo.broken.null", "Broken Null", "1.0.0", "Arvexo", "Fx"};
  }
  std::unique_ptr<framework::Processor> CreateProcessor() override { return nullptr; }
};

}  // namespace

// The broken classes as a product, registered by the start-up that arvexo_add_plugin
// generates (see CMakeLists.txt). Never destroyed: the class list keeps pointing at them.
const product::Product& Product() {
  static const auto& product = *[] {
    static BrokenPlugin alloc(Fault::Alloc, "dev.arvexo.broken.alloc", "Broken Alloc");
    static BrokenPlugin lock(Fault::Lock, "dev.arvexo.broken.lock", "Broken Lock");
    static BrokenPlugin nan(Fault::NaN, "dev.arvexo.broken.nan", "Broken NaN");
    static BrokenPlugin state(Fault::State, "dev.arvexo.broken.state", "Broken State");
    static BrokenPlugin inputs(Fault::Inputs, "dev.arvexo.broken.inputs", "Broken Inputs");
    static BrokenPlugin blocks(Fault::Blocks, "dev.arvexo.broken.blocks", "Broken Blocks");
    static BrokenPlugin text(Fault::Text, "dev.arvexo.broken.text", "Broken Text");
    static BrokenPlugin flags(Fault::Flags, "dev.arvexo.broken.flags", "Broken Flags");
    static BrokenPlugin crash(Fault::Crash, "dev.arvexo.broken.crash", "Broken Crash");
    static BrokenPlugin hang(Fault::Hang, "dev.arvexo.broken.hang", "Broken Hang");
    static BrokenPlugin defaults(Fault::Defaults, "dev.arvexo.broken.defaults", "Broken Defaults");
    static BrokenPlugin stateInvalid(Fault::StateInvalid, "dev.arvexo.broken.stateinvalid",
                                     "Broken State Invalid");
    static BrokenPlugin rates(Fault::Rates, "dev.arvexo.broken.rates", "Broken Rates");
    static BrokenPlugin bigBlock(Fault::BigBlock, "dev.arvexo.broken.bigblock", "Broken Big Block");
    static BrokenPlugin busOrder(Fault::BusOrder, "dev.arvexo.broken.busorder", "Broken Bus Order");
    static BrokenPlugin editor(Fault::Editor, "dev.arvexo.broken.editor", "Broken Editor");
    static NullPlugin none;
    std::vector<framework::Plugin*> all = {
        &alloc, &lock,     &nan,          &state, &inputs,   &blocks,   &text,   &flags, &crash,
        &hang,  &defaults, &stateInvalid, &rates, &bigBlock, &busOrder, &editor, &none};
    return new product::Product{"Arvexo-Broken", {}, std::move(all)};
  }();
  return product;
}

}  // namespace arvexo::broken
