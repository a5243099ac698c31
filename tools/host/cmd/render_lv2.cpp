// render's LV2 adapter: the bundle through lilv, one instance of the chosen plug-in (by
// name or URI) at the file's rate with the block as its bounded length, parameters as its
// control input ports (the port index is the ID). LV2 applies a port's value at the start
// of a run, so a block with changes is run in pieces that end where a change begins.
#include <lilv/lilv.h>
#include <lv2/core/lv2.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "lv2host.h"
#include "render.h"
#include "render_target.h"

namespace arvexo::host::detail {

namespace {

[[noreturn]] void fail(const std::string& msg) { throw std::runtime_error(msg); }

struct ControlPort {
  uint32_t index = 0;
  std::string symbol, name;
  float min = 0, max = 1;
  bool integer = false;  // lv2:integer, lv2:enumeration or lv2:toggled
  std::vector<std::pair<float, std::string>> scalePoints;
};

struct Change {
  int32_t offset;
  uint32_t port;
  float value;
};

class Lv2Target final : public RenderTarget {
 public:
  // The plug-in is only described here, not instantiated, since the sample rate is not known until
  // Start. world_ is declared before instance_, so the instance is destroyed while the world still
  // exists.
  Lv2Target(std::unique_ptr<lv2host::World> world, std::string uri)
      : world_(std::move(world)), uri_(std::move(uri)) {
    describe();
    if (mainIn_.empty() || mainOut_.empty())
      fail("the plug-in needs an audio input and an audio output port");
  }

  // An LV2 audio port carries one channel, so the number of main ports is the channel count.
  int32_t InputChannels() const override { return static_cast<int32_t>(mainIn_.size()); }
  int32_t OutputChannels() const override { return static_cast<int32_t>(mainOut_.size()); }

  std::vector<RenderParam> Parameters() const override {
    std::vector<RenderParam> out;
    for (const auto& c : controls_) out.push_back({c.index, c.name, c.symbol});
    return out;
  }
  std::optional<double> ValueFromText(uint32_t id, const std::string& text) const override {
    const auto* c = find(id);
    if (!c) return std::nullopt;
    std::optional<float> plain;
    // Labels are tried before numbers, so a label that looks like a number stands for its scale
    // point's value. The match is exact, and of two equal labels the last one counts.
    for (const auto& [value, label] : c->scalePoints) {
      if (label == text) plain = value;
    }
    if (!plain) {
      // A number, with or without the unit after it ("90", "90°", "-6 dB").
      const char* begin = text.c_str();
      char* end = nullptr;
      const double v = std::strtod(begin, &end);
      if (end == begin || !std::isfinite(v)) return std::nullopt;
      plain = static_cast<float>(v);
    }
    // Left unclamped so that the caller can notice a value out of range. On a port from -24 to 0,
    // "-6 dB" parses as -6 and gives 18 / 24 = 0.75. An empty range gives 0.
    return c->max > c->min ? (static_cast<double>(*plain) - c->min) / (c->max - c->min) : 0.0;
  }
  std::optional<std::string> Text(uint32_t id, double normalized) const override {
    const auto* c = find(id);
    if (!c) return std::nullopt;
    const float v = plainValue(*c, normalized);
    // A label is shown only when the plain value equals its scale point exactly. Rounding in
    // plainValue helps here: on an integer port from 0 to 2, 0.4 gives 0.8, becomes 1 and finds
    // the label of 1.
    for (const auto& [value, label] : c->scalePoints) {
      if (value == v) return label;
    }
    char buf[32];
    // to_chars writes the shortest text that reads back as the same float, independent of the
    // locale. It adds no terminator, hence the string built from the end pointer.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, end);
  }
  bool Set(uint32_t id, double normalized) override {
    const auto* c = find(id);
    if (!c) return false;
    // There is no instance to write to yet, so the value waits in pending_ until Start.
    pending_.push_back({0, id, plainValue(*c, normalized)});
    return true;
  }

  void Start(double rate, int32_t block) override {
    lv2host::Features features;
    features.maxBlock = block;
    instance_ = lv2host::Instance::TryCreate(*world_, uri_, rate, features);
    if (!instance_) fail("the plug-in refused to instantiate");
    // Queued settings reach the ports before activation, in the order they were made, so the last
    // one for a port stays. The queue is then emptied because the same vector collects the changes
    // of each block.
    for (const auto& c : pending_) instance_->Control(symbolOf(c.port)) = c.value;
    pending_.clear();
    instance_->Activate();
    const auto frames = static_cast<size_t>(block);
    in_.assign(mainIn_.size(), std::vector<float>(frames));
    out_.assign(mainOut_.size(), std::vector<float>(frames));
  }
  void NextBlock() override { pending_.clear(); }
  float* Input(size_t channel) override { return in_[channel].data(); }
  const float* Output(size_t channel) const override { return out_[channel].data(); }
  void AddChange(uint32_t id, int32_t offset, double normalized) override {
    if (const auto* c = find(id)) pending_.push_back({offset, id, plainValue(*c, normalized)});
  }
  bool Process(int32_t n, int64_t, double) override {
    // The splitting loop needs ascending offsets. Stability keeps changes at the same offset in
    // the order they were added, so the last one takes effect.
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const Change& a, const Change& b) { return a.offset < b.offset; });
    size_t next = 0;
    // With n = 512 and changes at 0 and 200, the first value is written and frames 0 to 199 run,
    // then the second is written and frames 200 to 511 run. Each pass first consumes the changes
    // due at or before at, so the next one lies later and every piece has at least one frame.
    for (int32_t at = 0; at < n;) {
      for (; next < pending_.size() && pending_[next].offset <= at; ++next)
        instance_->Control(symbolOf(pending_[next].port)) = pending_[next].value;
      const int32_t end = next < pending_.size() ? std::min(n, pending_[next].offset) : n;
      const auto len = static_cast<size_t>(end - at);
      // Each run starts at the beginning of the instance's port buffers, so a piece is copied from
      // position at to their start, and its result is copied back to position at.
      for (size_t c = 0; c < mainIn_.size(); ++c)
        std::copy_n(in_[c].data() + at, len, instance_->Audio(mainIn_[c]));
      instance_->Run(static_cast<uint32_t>(len));
      for (size_t c = 0; c < mainOut_.size(); ++c)
        std::copy_n(instance_->Audio(mainOut_[c]), len, out_[c].data() + at);
      at = end;
    }
    pending_.clear();
    return true;
  }
  void Stop() override {
    if (instance_) instance_->Deactivate();
    instance_.reset();
  }

 private:
  void describe() {
    LilvWorld* w = world_->get();
    const LilvPlugin* p = world_->Plugin(uri_);
    auto uri = [w](const char* u) { return lilv_new_uri(w, u); };
    LilvNode *audio = uri(LV2_CORE__AudioPort), *control = uri(LV2_CORE__ControlPort),
             *input = uri(LV2_CORE__InputPort), *sideChain = uri(LV2_CORE_PREFIX "isSideChain"),
             *integer = uri(LV2_CORE__integer), *enumeration = uri(LV2_CORE__enumeration),
             *toggled = uri(LV2_CORE__toggled);
    std::vector<float> mins(lilv_plugin_get_num_ports(p)), maxs(mins.size());
    lilv_plugin_get_port_ranges_float(p, mins.data(), maxs.data(), nullptr);
    for (uint32_t i = 0; i < mins.size(); ++i) {
      const LilvPort* port = lilv_plugin_get_port_by_index(p, i);
      const bool in = lilv_port_is_a(p, port, input);
      if (lilv_port_is_a(p, port, audio)) {
        if (!lilv_port_has_property(p, port, sideChain)) (in ? mainIn_ : mainOut_).push_back(i);
        continue;
      }
      // Control outputs and ports of other kinds are passed over. The ID stays the port's index in
      // the plug-in, so the IDs in controls_ may have gaps.
      if (!in || !lilv_port_is_a(p, port, control)) continue;
      ControlPort c;
      c.index = i;
      c.symbol = lilv_node_as_string(lilv_port_get_symbol(p, port));
      // lilv hands over ownership of the name node, which is freed once its text is copied; the
      // symbol node above belongs to the port and must not be freed. A port without a name goes by
      // its symbol.
      LilvNode* name = lilv_port_get_name(p, port);
      c.name = name ? lilv_node_as_string(name) : c.symbol;
      lilv_node_free(name);
      // lilv reports a missing bound as NaN. A port that declares only a maximum of 10 thus gets
      // the range 0 to 10.
      c.min = std::isnan(mins[i]) ? 0.0f : mins[i];
      c.max = std::isnan(maxs[i]) ? 1.0f : maxs[i];
      c.integer = lilv_port_has_property(p, port, integer) ||
                  lilv_port_has_property(p, port, enumeration) ||
                  lilv_port_has_property(p, port, toggled);
      if (LilvScalePoints* points = lilv_port_get_scale_points(p, port)) {
        LILV_FOREACH(scale_points, k, points) {
          const LilvScalePoint* sp = lilv_scale_points_get(points, k);
          c.scalePoints.emplace_back(lilv_node_as_float(lilv_scale_point_get_value(sp)),
                                     lilv_node_as_string(lilv_scale_point_get_label(sp)));
        }
        lilv_scale_points_free(points);
      }
      controls_.push_back(std::move(c));
    }
    for (LilvNode* n : {audio, control, input, sideChain, integer, enumeration, toggled})
      lilv_node_free(n);
  }
  const ControlPort* find(uint32_t id) const {
    auto it = std::find_if(controls_.begin(), controls_.end(),
                           [id](const ControlPort& c) { return c.index == id; });
    return it == controls_.end() ? nullptr : &*it;
  }
  // Needs an ID that find knows, as the result is not tested for null. Set and AddChange look the
  // port up before they queue a change.
  const std::string& symbolOf(uint32_t id) const { return find(id)->symbol; }
  static float plainValue(const ControlPort& c, double normalized) {
    // Computed in double and narrowed at the end. On an integer port from 0 to 4, 0.3 gives 1.2
    // and is rounded to 1.
    const double v = c.min + normalized * (static_cast<double>(c.max) - c.min);
    return static_cast<float>(c.integer ? std::round(v) : v);
  }

  std::unique_ptr<lv2host::World> world_;
  std::string uri_;
  std::vector<uint32_t> mainIn_, mainOut_;
  std::vector<ControlPort> controls_;
  std::vector<Change> pending_;
  std::unique_ptr<lv2host::Instance> instance_;
  std::vector<std::vector<float>> in_, out_;
};

}  // namespace

std::unique_ptr<RenderTarget> OpenLv2(const RenderOptions& o) {
  auto world = std::make_unique<lv2host::World>(o.bundle);
  std::string chosen;
  for (const auto& uri : world->PluginURIs()) {
    // The name node belongs to the caller, so the match is worked out first and the node freed
    // before the loop can break. An empty class name matches the first URI; otherwise the URI or
    // the name must be equal to it.
    LilvNode* name = lilv_plugin_get_name(world->Plugin(uri));
    const bool match = o.className.empty() || uri == o.className ||
                       (name && o.className == lilv_node_as_string(name));
    lilv_node_free(name);
    if (match) {
      chosen = uri;
      break;
    }
  }
  if (chosen.empty()) fail("no plug-in named \"" + o.className + "\" in " + o.bundle);
  return std::make_unique<Lv2Target>(std::move(world), chosen);
}

}  // namespace arvexo::host::detail
