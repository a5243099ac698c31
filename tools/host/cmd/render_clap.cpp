// render's CLAP adapter: the library, one initialised plug-in of the chosen ID (or name),
// parameters through params.flush before activation, and process calls with the changes
// as parameter value events. Normalised values map linearly onto the plain range, rounded
// for stepped parameters.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "host.h"
#include "library.h"
#include "plugin.h"
#include "render.h"
#include "render_target.h"

namespace arvexo::host::detail {

namespace {

using namespace arvexo::clap;

[[noreturn]] void fail(const std::string& msg) { throw std::runtime_error(msg); }

class ClapTarget final : public RenderTarget {
 public:
  // Members are built in declaration order, so lib_ holds the library before plugin_ is created
  // from it, and on destruction the plug-in goes first. Moving the fields around would break both.
  // Ports and parameters are queried only after Init has succeeded.
  ClapTarget(std::unique_ptr<claphost::Library> lib, const std::string& id)
      : lib_(std::move(lib)), plugin_(*lib_, host_, id) {
    if (!plugin_.Init()) fail("the plug-in failed to initialize");
    for (const auto& p : plugin_.AudioPorts(true)) inCh_.push_back(p.channels);
    for (const auto& p : plugin_.AudioPorts(false)) outCh_.push_back(p.channels);
    if (inCh_.empty() || outCh_.empty())
      fail("the plug-in needs an audio input and an audio output port");
    params_ = plugin_.Params();
  }

  int32_t InputChannels() const override { return static_cast<int32_t>(inCh_[0]); }
  int32_t OutputChannels() const override { return static_cast<int32_t>(outCh_[0]); }

  std::vector<RenderParam> Parameters() const override {
    std::vector<RenderParam> out;
    for (const auto& p : params_) out.push_back({p.id, p.name, p.name});
    return out;
  }
  std::optional<double> ValueFromText(uint32_t id, const std::string& text) const override {
    const auto* p = find(id);
    auto plain = p ? plugin_.TextToValue(id, text) : std::nullopt;
    if (!plain) return std::nullopt;
    // The inverse of plain, deliberately left unclamped so that the caller can see an excess: 270
    // on a range of 0 to 180 gives 1.5. An empty range gives 0 instead of a division by zero.
    return p->max > p->min ? (*plain - p->min) / (p->max - p->min) : 0.0;
  }
  std::optional<std::string> Text(uint32_t id, double normalized) const override {
    const auto* p = find(id);
    return p ? plugin_.ValueToText(id, plain(*p, normalized)) : std::nullopt;
  }
  bool Set(uint32_t id, double normalized) override {
    const auto* p = find(id);
    if (!p || (p->flags & CLAP_PARAM_IS_READONLY)) return false;
    // Each setting is flushed on its own as one event at time 0, so a later setting of the same
    // parameter follows an earlier one. What the plug-in sends back is dropped.
    claphost::InputEvents in;
    claphost::OutputEvents out;
    in.ParamValue(0, id, plain(*p, normalized));
    plugin_.Flush(in, out);
    return true;
  }

  void Start(double rate, int32_t block) override {
    // Offline mode is requested before activation and is optional: a plug-in that lacks the
    // extension or refuses the mode is rendered all the same.
    if (const auto* r = plugin_.Extension<clap_plugin_render>(CLAP_EXT_RENDER))
      (void)r->set(plugin_.get(), CLAP_RENDER_OFFLINE);
    const auto frames = static_cast<uint32_t>(block);
    // The minimum is 1 because the final block holds whatever is left: 1000 frames in blocks of
    // 512 end with one of 488.
    if (!plugin_.Activate(rate, 1, frames) || !plugin_.StartProcessing())
      fail("the plug-in refused to start processing");
    call_ = std::make_unique<claphost::ProcessCall>(frames, inCh_, outCh_);
  }
  // Events left over from the previous block would otherwise be sent again at their old offsets.
  void NextBlock() override { call_->inEvents.Clear(); }
  float* Input(size_t channel) override { return call_->in.Channel(0, channel); }
  const float* Output(size_t channel) const override { return call_->out.Channel(0, channel); }
  void AddChange(uint32_t id, int32_t offset, double normalized) override {
    if (const auto* p = find(id))
      call_->inEvents.ParamValue(static_cast<uint32_t>(offset), id, plain(*p, normalized));
  }
  bool Process(int32_t n, int64_t position, double) override {
    call_->steadyTime = position;
    return plugin_.Process(call_->Record(static_cast<uint32_t>(n))) != CLAP_PROCESS_ERROR;
  }
  void Stop() override {
    // CLAP wants processing stopped before the plug-in is deactivated. The two tests skip whatever
    // is not in effect.
    if (plugin_.processing()) plugin_.StopProcessing();
    if (plugin_.active()) plugin_.Deactivate();
  }

 private:
  const claphost::ParamInfo* find(uint32_t id) const {
    auto it = std::find_if(params_.begin(), params_.end(),
                           [id](const claphost::ParamInfo& p) { return p.id == id; });
    return it == params_.end() ? nullptr : &*it;
  }
  static double plain(const claphost::ParamInfo& p, double normalized) {
    const double v = p.min + normalized * (p.max - p.min);
    // A stepped parameter takes whole values only: on a range of 0 to 3, a normalised 0.5 gives
    // 1.5 and is rounded to 2.
    return (p.flags & CLAP_PARAM_IS_STEPPED) ? std::round(v) : v;
  }

  std::unique_ptr<claphost::Library> lib_;
  claphost::Host host_;
  claphost::Plugin plugin_;
  std::vector<uint32_t> inCh_, outCh_;
  std::vector<claphost::ParamInfo> params_;
  std::unique_ptr<claphost::ProcessCall> call_;
};

}  // namespace

std::unique_ptr<RenderTarget> OpenClap(const RenderOptions& o) {
  auto lib = claphost::Library::Load(o.bundle);
  std::string id;
  for (const auto& d : lib->Describe()) {
    // Without a class name the first descriptor is taken, otherwise the first whose name or ID
    // matches exactly. The ID is kept in either case, as the plug-in is created by it.
    if (o.className.empty() ? true : d.name == o.className || d.id == o.className) {
      id = d.id;
      break;
    }
  }
  if (id.empty()) {
    fail(o.className.empty() ? o.bundle + " has no plug-in"
                             : "no plug-in named \"" + o.className + "\" in " + o.bundle);
  }
  return std::make_unique<ClapTarget>(std::move(lib), id);
}

}  // namespace arvexo::host::detail
