// What render drives, whatever the plug-in's format: one instance with a main audio input
// and output, parameters in normalised values (0..1) with their texts, and block-by-block
// processing with sample-accurate changes. One adapter per format (render_vst3.cpp,
// render_clap.cpp, render_lv2.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace arvexo::host {

struct RenderOptions;

namespace detail {

struct RenderParam {
  uint32_t id = 0;
  std::string title, shortTitle;
};

class RenderTarget {
 public:
  virtual ~RenderTarget() = default;

  [[nodiscard]] virtual int32_t InputChannels() const = 0;
  [[nodiscard]] virtual int32_t OutputChannels() const = 0;
  [[nodiscard]] virtual std::vector<RenderParam> Parameters() const = 0;
  [[nodiscard]] virtual std::optional<double> ValueFromText(uint32_t id,
                                                            const std::string& text) const = 0;
  [[nodiscard]] virtual std::optional<std::string> Text(uint32_t id, double normalized) const = 0;
  // Before Start; false when the plug-in refuses the value.
  [[nodiscard]] virtual bool Set(uint32_t id, double normalized) = 0;

  // Throws std::runtime_error when the plug-in refuses to process.
  virtual void Start(double rate, int32_t block) = 0;
  // The next block begins: input channels to fill, no changes queued.
  virtual void NextBlock() = 0;
  [[nodiscard]] virtual float* Input(size_t channel) = 0;
  [[nodiscard]] virtual const float* Output(size_t channel) const = 0;
  // A change at a sample offset of the coming block.
  virtual void AddChange(uint32_t id, int32_t offset, double normalized) = 0;
  // One block of n samples at `position` of the file; false when the call failed.
  [[nodiscard]] virtual bool Process(int32_t n, int64_t position, double rate) = 0;
  virtual void Stop() = 0;
};

// Load the plug-in the options name and make an instance ready for its parameters; each
// throws std::runtime_error with a message for the user. `needsParameters`: settings or
// automation were asked for.
std::unique_ptr<RenderTarget> OpenVst3(const RenderOptions& o, bool needsParameters);
std::unique_ptr<RenderTarget> OpenClap(const RenderOptions& o);
std::unique_ptr<RenderTarget> OpenLv2(const RenderOptions& o);

}  // namespace detail
}  // namespace arvexo::host
