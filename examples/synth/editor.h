// The synthesizer's editor, built with the editor kit: four sliders (Volume, Cutoff, Attack,
// Release). Dragging a slider edits its parameter inside one host edit gesture; changes
// from the host (automation, programs) show on the next timer tick.
#pragma once

#include <arvexo/arvexo.h>

#include <array>
#include <cstdint>
#include <memory>

namespace example::synth {

inline constexpr int kEditorWidth = 280;
inline constexpr int kEditorHeight = 200;

// The slider under a logical point, or -1; and the value at a logical height.
int SliderAt(double x, double y);
double SliderValueAt(double y);

class SynthEditor final : public arvexo::editorkit::Content, public arvexo::editorkit::Ticker {
 public:
  static constexpr std::array<uint32_t, 4> kSliders = {0, 1, 2, 3};  // parameter IDs, left to right

  explicit SynthEditor(std::shared_ptr<arvexo::framework::EditorParameters> params);

  bool Event(arvexo::editorkit::Kit& kit, const arvexo::native::Event& e) override;
  arvexo::ui::Size LogicalSize() override { return {kEditorWidth, kEditorHeight}; }
  void Paint(arvexo::editorkit::Frame& frame) override;
  void Tick(arvexo::editorkit::Kit& kit) override;

  // The normalised values the editor shows.
  const std::array<double, 4>& Shown() const { return shown_; }

 private:
  std::shared_ptr<arvexo::framework::EditorParameters> params_;
  arvexo::editorkit::ParamDrag drag_;
  std::array<double, 4> shown_{};
};

std::unique_ptr<arvexo::framework::EditorView> NewEditor(arvexo::framework::EditorContext ctx);

}  // namespace example::synth
