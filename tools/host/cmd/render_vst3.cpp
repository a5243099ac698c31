// render's VST 3 adapter: the module, one instance of the chosen class with its edit
// controller, and process calls in offline mode with the changes as parameter queues.
#include <algorithm>
#include <stdexcept>

#include "application.h"
#include "instance.h"
#include "module.h"
#include "process_data.h"
#include "render.h"
#include "render_target.h"

namespace arvexo::host::detail {

namespace {

[[noreturn]] void fail(const std::string& msg) { throw std::runtime_error(msg); }

// Calls come in a fixed order: Open, then parameter queries and Set, then Start, then for each
// block NextBlock, Input and AddChange, Process and Output, and Stop at the end. The block buffers
// exist only from Start on, so the per-block methods dereference a null pointer before it.
class Vst3Target final : public RenderTarget {
 public:
  Vst3Target(std::unique_ptr<Module> module, const ClassId& cid)
      : module_(std::move(module)), inst_(*module_, cid) {}

  // Must succeed before InputChannels or OutputChannels is used, as they index the first bus
  // without a check; an empty list is refused here. A missing controller is fatal only when
  // needsParameters is set.
  void Open(bool needsParameters) {
    if (!inst_.processor()) fail("the plug-in has no audio processor");
    if (auto err = inst_.Initialize(HostApplication()))
      fail("the plug-in failed to initialize: " + err.Message());
    if (!inst_.controller() && needsParameters)
      fail("the plug-in has no edit controller for its parameters");
    // The main audio buses carry the file's channels.
    auto buses = inst_.ScanBuses();
    if (!buses.ok()) fail("the plug-in's buses: " + buses.err.Message());
    // Each bus keeps its place in the list, and a negative count becomes 0, so reported counts of
    // 2 and -1 are stored as 2 and 0.
    for (const auto& b : buses.value.audioIn) inCh_.push_back(std::max(0, b.channelCount));
    for (const auto& b : buses.value.audioOut) outCh_.push_back(std::max(0, b.channelCount));
    if (inCh_.empty() || outCh_.empty())
      fail("the plug-in needs an audio input and an audio output bus");
  }

  int32_t InputChannels() const override { return inCh_[0]; }
  int32_t OutputChannels() const override { return outCh_[0]; }

  std::vector<RenderParam> Parameters() const override {
    std::vector<RenderParam> out;
    for (const auto& p : inst_.Parameters()) out.push_back({p.id, p.title, p.shortTitle});
    return out;
  }
  std::optional<double> ValueFromText(uint32_t id, const std::string& text) const override {
    return inst_.ParamValueFromText(id, text);
  }
  std::optional<std::string> Text(uint32_t id, double normalized) const override {
    return inst_.ParamText(id, normalized);
  }
  // A missing controller needs no test here: Call answers kNotImplemented for a null interface,
  // which makes this return false.
  bool Set(uint32_t id, double normalized) override {
    return Call(inst_.controller(), &vst3::IEditControllerVtbl::setParamNormalized, id,
                normalized) == vst3::kResultOk;
  }

  // The block is built only after the plug-in has accepted the rate and size. It gets the channel
  // counts of all the buses, not just the main one, though Input and Output reach bus 0 alone.
  void Start(double rate, int32_t block) override {
    if (auto err = inst_.Start(rate, block, vst3::kOffline))
      fail("the plug-in refused to start processing: " + err.Message());
    block_ = std::make_unique<ProcessBlock>(block, inCh_, outCh_);
  }
  void NextBlock() override { block_->NextBlock(); }
  float* Input(size_t channel) override { return block_->in.Channel(0, channel); }
  const float* Output(size_t channel) const override { return block_->out.Channel(0, channel); }
  void AddChange(uint32_t id, int32_t offset, double normalized) override {
    block_->changes.AddPoint(id, offset, normalized);
  }
  // The position, rate and sample count are written into the block before Data() is asked for the
  // structure handed to the plug-in. Any result other than kResultOk counts as a failed call.
  bool Process(int32_t n, int64_t position, double rate) override {
    block_->context.projectTimeSamples = position;
    block_->context.sampleRate = rate;
    block_->numSamples = n;
    vst3::ProcessData* d = block_->Data();
    d->processMode = vst3::kOffline;
    return Call(inst_.processor(), &vst3::IAudioProcessorVtbl::process, d) == vst3::kResultOk;
  }
  // Also terminates the instance, which only Open initialises, so this ends the target's use
  // rather than pausing it. Both results are dropped, and a failure here does not reach the
  // caller.
  void Stop() override {
    (void)inst_.Stop();
    (void)inst_.Terminate();
  }

 private:
  // Declared before inst_ because the constructor builds the instance from *module_, and because
  // members are destroyed in reverse: the instance goes first, while its module is still loaded.
  std::unique_ptr<Module> module_;
  Instance inst_;
  std::vector<int32_t> inCh_, outCh_;
  std::unique_ptr<ProcessBlock> block_;
};

}  // namespace

std::unique_ptr<RenderTarget> OpenVst3(const RenderOptions& o, bool needsParameters) {
  auto module = Module::Load(o.bundle);
  auto chosen = ChooseClass(module->Describe(), o.className);
  if (!chosen) {
    fail(o.className.empty() ? o.bundle + " has no audio module class"
                             : "no class named \"" + o.className + "\" in " + o.bundle);
  }
  auto target = std::make_unique<Vst3Target>(std::move(module), chosen->cid);
  target->Open(needsParameters);
  return target;
}

}  // namespace arvexo::host::detail
