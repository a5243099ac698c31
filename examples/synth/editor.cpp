/*
 * Hit-testing, dragging and drawing share one logical coordinate system and the same two helpers,
 * so what is painted is also what can be grabbed. Pointer events edit a parameter through drag_
 * and copy its value into shown_. Tick copies host values into shown_ as well, and Paint draws
 * from that array alone, so a change to it needs an Invalidate to become visible.
 */
#include "editor.h"

#include <algorithm>
#include <cmath>

namespace example::synth {

using namespace arvexo;

namespace {

constexpr int kMargin = 20;
constexpr int kSliderWidth = 40;
// Integer division drops the remainder: (280 - 40 - 160) / 3 gives 26, so the sliders start at 20,
// 86, 152 and 218, and the right margin is 22 rather than 20.
constexpr int kSliderGap = (kEditorWidth - 2 * kMargin - 4 * kSliderWidth) / 3;
constexpr int kTop = 20;
constexpr int kBottom = kEditorHeight - 20;

struct Colour {
  uint8_t r, g, b;
};
constexpr Colour kBackground{0x1E, 0x22, 0x2A};
constexpr Colour kTrack{0x39, 0x40, 0x4C};
constexpr Colour kFill{0x4F, 0xB3, 0xA9};
constexpr Colour kActive{0xF2, 0xC1, 0x4E};

int sliderLeft(int index) { return kMargin + index * (kSliderWidth + kSliderGap); }

}  // namespace

int SliderAt(double x, double y) {
  if (y < kTop || y >= kBottom) return -1;
  for (int i = 0; i < 4; ++i) {
    if (x >= sliderLeft(i) && x < sliderLeft(i) + kSliderWidth) return i;
  }
  return -1;
}

// The y axis points down, so the value falls as y grows: y = 100 gives (180 - 100) / 160 = 0.5.
// The clamp matters during a drag, when the pointer may leave the track.
double SliderValueAt(double y) { return std::clamp((kBottom - y) / (kBottom - kTop), 0.0, 1.0); }

SynthEditor::SynthEditor(std::shared_ptr<framework::EditorParameters> params)
    : params_(std::move(params)) {
  drag_.Params = params_;
  for (size_t i = 0; i < kSliders.size(); ++i)
    shown_[i] = params_->Normalized(kSliders[i]).value_or(0);
}

bool SynthEditor::Event(editorkit::Kit& kit, const native::Event& e) {
  switch (e.Kind) {
    case native::EventPointerDown: {
      const int i = SliderAt(e.X, e.Y);
      if (e.Button != native::ButtonLeft || i < 0) return false;
      // A true result means the drag did not start, so the pointer is not captured and shown_
      // stays as it was.
      if (drag_.Begin(kSliders[static_cast<size_t>(i)], e.X, e.Y)) return false;
      kit.Capture();
      drag_.Set(SliderValueAt(e.Y));
      shown_[static_cast<size_t>(i)] = drag_.Value();
      kit.Invalidate();
      return true;
    }
    case native::EventPointerMove:
      if (!drag_.Active()) return false;
      drag_.Set(SliderValueAt(e.Y));
      for (size_t i = 0; i < kSliders.size(); ++i) {
        if (kSliders[i] == drag_.ID()) shown_[i] = drag_.Value();
      }
      kit.Invalidate();
      return true;
    case native::EventPointerUp:
    case native::EventCaptureLost:
    case native::EventFocusOut:
      if (!drag_.Active()) return false;
      drag_.End();
      kit.ReleaseCapture();
      kit.Invalidate();
      // A lost capture or focus ends the drag too, but only the button release is reported as
      // handled.
      return e.Kind == native::EventPointerUp;
    default:
      return false;
  }
}

void SynthEditor::Tick(editorkit::Kit& kit) {
  // Follow the host: automation and program changes move the sliders.
  bool changed = false;
  for (size_t i = 0; i < kSliders.size(); ++i) {
    const double v = params_->Normalized(kSliders[i]).value_or(0);
    if (v != shown_[i]) {
      shown_[i] = v;
      changed = true;
    }
  }
  if (changed) kit.Invalidate();
}

void SynthEditor::Paint(editorkit::Frame& frame) {
  pixfmt::RGBA& img = frame.RGBA;
  const double sx = frame.ScaleX > 0 ? frame.ScaleX : 1, sy = frame.ScaleY > 0 ? frame.ScaleY : 1;
  for (int y = 0; y < img.Height(); ++y) {
    uint8_t* row = img.At(0, y);
    // Sampling at the pixel's centre: at scale 2, row 0 maps to logical 0.25.
    const double ly = (y + 0.5) / sy;
    for (int x = 0; x < img.Width(); ++x) {
      const double lx = (x + 0.5) / sx;
      Colour c = kBackground;
      const int i = SliderAt(lx, ly);
      if (i >= 0) {
        const bool active = drag_.Active() && drag_.ID() == kSliders[static_cast<size_t>(i)];
        c = SliderValueAt(ly) <= shown_[static_cast<size_t>(i)] ? (active ? kActive : kFill)
                                                                : kTrack;
      }
      uint8_t* p = row + 4 * static_cast<size_t>(x);
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = 0xFF;
    }
  }
}

std::unique_ptr<framework::EditorView> NewEditor(framework::EditorContext ctx) {
  // Reads ctx.Parameters before ctx is moved from below.
  auto content = std::make_shared<SynthEditor>(ctx.Parameters);
  editorkit::Options o;
  o.Title = "Arvexo Synth";
  o.Scalable = true;
  return editorkit::New(std::move(ctx), std::move(content), o);
}

}  // namespace example::synth
