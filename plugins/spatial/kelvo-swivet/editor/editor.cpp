/*
 * Draws a portrait turned to the dial position and turns pointer input into edits of the Angle
 * parameter. A left press opens a gesture in begin(), Tick() repeats step() every 50 ms, and once
 * the pointer is inside the portrait's box, moves set the position directly until finish() closes
 * the gesture. position_ drives both the picture and the value sent. Calls into the kit can
 * re-enter this object, so gesture state is set before them and checked again after.
 */
#include "editor/editor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "editor/artwork.h"

namespace arvexo::kelvo {

namespace {

// Nearest integer, ties to even (the default rounding mode).
int roundEven(double v) { return static_cast<int>(std::nearbyint(v)); }

bool inCanvas(Point p) {
  return p.X >= 0 && p.X < kLogicalWidth && p.Y >= 0 && p.Y < kLogicalHeight;
}

}  // namespace

// The arctangent gives the angle from the vertical and the signs of dx and dy pick the quadrant:
// 10 right and 10 up gives 45, 10 right and 10 down gives 180 - 45 = 135. Straight up gives 360,
// which the final modulo turns into 0.
int kelvoDialPosition(Point p) {
  int dx = p.X - kelvoCenter.X;
  int dy = kelvoCenter.Y - p.Y;
  if (dx == 0 && dy == 0) return 0;
  // On the centre's row the ratio is dx itself, so those points give 90..135 and
  // 225..270 depending on their distance.
  double ratio =
      dy == 0 ? static_cast<double>(dx) : static_cast<double>(dx) / static_cast<double>(dy);
  int t = roundEven(std::atan(ratio) * 180 / std::numbers::pi);
  int m = std::abs(t);
  int angle;
  if (dx > 0 && dy > 0) {
    angle = t;
  } else if (dx >= 0 && dy <= 0) {
    angle = 180 - m;
  } else if (dx <= 0 && dy > 0) {
    angle = 360 - m;
  } else {
    angle = 180 + m;
  }
  return (angle + 360) % 360;
}

// Both divisions truncate: 90 stays 90 in the first, then 90 * 359 = 32310 gives 89.
int kelvoPointerAngle(int position) {
  // 0 and 1 both give 0, 2..358 give position - 1 and 359 gives 359: 358 never occurs.
  int a = (position * 360 / 359) * 359;
  return (a / 360) % 360;
}

// The portrait's middle lies 10 pixels from kelvoCenter in the direction of the angle, so it
// swings round the centre. At 0 degrees the middle is (122, 124) and the box is [24, 220) x [13,
// 235).
Rect kelvoPointerRect(int angle) {
  double rad = angle * std::numbers::pi / 180;
  double s = std::sin(rad), c = std::cos(rad);
  int cx = roundEven(10 * s + kelvoCenter.X);
  int cy = roundEven(kelvoCenter.Y - 10 * c);
  int w = static_cast<int>(std::ceil(kPortraitHeight * std::abs(s) + kPortraitWidth * std::abs(c)));
  int h = static_cast<int>(std::ceil(kPortraitWidth * std::abs(s) + kPortraitHeight * std::abs(c)));
  // Even sides halve exactly, so the middle that paintKelvo() derives from the box is cx, cy
  // again.
  w += w % 2;
  h += h % 2;
  Rect r{cx - w / 2, cy - h / 2, 0, 0};
  r.Right = r.Left + w;
  r.Bottom = r.Top + h;
  if (r.Left > r.Right) std::swap(r.Left, r.Right);
  if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
  return r;
}

void paintKelvo(pixfmt::RGBA& surface, int position, bool translucent) {
  const pixfmt::RGBA& backdrop = kelvoBackdrop();
  const pixfmt::RGBA& portrait = kelvoPortrait();
  int sw = surface.Width(), sh = surface.Height();

  int copyW = std::min(sw, backdrop.Width());
  for (int y = 0; y < std::min(sh, backdrop.Height()); ++y) {
    std::memcpy(surface.At(0, y), backdrop.At(0, y), 4 * static_cast<size_t>(copyW));
  }

  int a = kelvoPointerAngle(position);
  Rect r = kelvoPointerRect(a);
  double rad = a * std::numbers::pi / 180;
  // Fixed-Point factors: the turn is integer arithmetic per pixel.
  int sin8 = roundEven(256 * std::sin(rad));
  int cos8 = roundEven(256 * std::cos(rad));
  int mx = r.Left + (r.Right - r.Left) / 2;
  int my = r.Top + (r.Bottom - r.Top) / 2;

  int x0 = std::max(r.Left, 0), x1 = std::min(r.Right, sw);
  int y0 = std::max(r.Top, 0), y1 = std::min(r.Bottom, sh);
  for (int y = y0; y < y1; ++y) {
    uint8_t* row = surface.At(0, y);
    for (int x = x0; x < x1; ++x) {
      int px, py;
      if (a != 0) {
        int dx = x - mx, dy = my - y - 1;
        // Each target pixel is turned back to its source pixel, which leaves no holes. At 90
        // degrees sin8 is 256 and cos8 is 0, so dx = 50, dy = 0 gives u = 0, v = 50: column 97,
        // row 60.
        int u = (dx * cos8 - dy * sin8) / 256;
        int v = (dx * sin8 + dy * cos8) / 256;
        // These limits keep px in 1..193 and py in 0..220, inside the portrait.
        if (std::abs(u) > 96 || std::abs(v) > 110) continue;
        px = u + 97;
        py = 110 - v;
      } else {
        px = x - r.Left;
        py = y - r.Top;
      }
      if (px > kPortraitWidth - 1 || py > kPortraitHeight - 1) continue;
      const uint8_t* p = portrait.At(px, py);
      if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;  // the cut-out
      uint8_t* d = row + 4 * static_cast<size_t>(x);
      if (!translucent) {
        std::memcpy(d, p, 4);
      } else {
        // The weights add up to 255 and the extra 255 keeps white over white at 255; 200 over 100
        // gives 170. The alpha byte stays the backdrop's.
        for (int k = 0; k < 3; ++k)
          d[k] = static_cast<uint8_t>((180 * p[k] + 75 * d[k] + 255) >> 8);
      }
    }
  }
}

SwivetEditor::SwivetEditor(std::atomic<bool>& edited,
                           std::shared_ptr<framework::EditorParameters> params, Clock clock)
    : source_(edited), clock_(std::move(clock)) {
  drag_.Params = std::move(params);
}

ui::Size SwivetEditor::LogicalSize() { return {kLogicalWidth, kLogicalHeight}; }

void SwivetEditor::Paint(editorkit::Frame& frame) {
  pixfmt::RGBA& out = frame.RGBA;
  bool direct = out.Bounds == pixfmt::Rect{0, 0, kLogicalWidth, kLogicalHeight};
  if (direct) {
    paintKelvo(out, position_, dragging_);
    return;
  }
  if (frame_.Pix.empty()) frame_ = pixfmt::RGBA::New(kLogicalWidth, kLogicalHeight);
  paintKelvo(frame_, position_, dragging_);

  // Nearest-neighbour scaling onto the whole frame.
  int w = out.Width(), h = out.Height();
  if (w <= 0 || h <= 0) return;
  // The column table depends on the width alone, so other repaints reuse it. At w = 490 the last
  // column, 489, maps to 244, the canvas's last.
  if (static_cast<int>(columns_.size()) != w) {
    columns_.resize(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x)
      columns_[x] = static_cast<int>(static_cast<int64_t>(x) * kLogicalWidth / w);
  }
  for (int y = 0; y < h; ++y) {
    const uint8_t* src =
        frame_.At(0, static_cast<int>(static_cast<int64_t>(y) * kLogicalHeight / h));
    uint8_t* dst = out.At(0, y);
    for (int x = 0; x < w; ++x)
      std::memcpy(dst + 4 * static_cast<size_t>(x), src + 4 * columns_[x], 4);
  }
}

void SwivetEditor::Attached(editorkit::Kit& kit) {
  position_ = 0;
  attached_ = true;
  // The first editor shown marks the instance as edited, and the project dirty once.
  bool expected = false;
  // If another thread sets the flag between the load and the exchange, the exchange fails and
  // MarkDirty is not called here.
  if (!source_.load() && source_.compare_exchange_strong(expected, true)) {
    (void)kit.Context().MarkDirty();  // a host that cannot be told still gets the edited state
  }
}

void SwivetEditor::Detached(editorkit::Kit& kit) {
  // Cleared first, so that finish() ends the edit but skips releasing the capture and repainting.
  attached_ = false;
  finish(kit);
}

bool SwivetEditor::Event(editorkit::Kit& kit, const native::Event& e) {
  if (!attached_) return false;
  Point p{static_cast<int>(e.X), static_cast<int>(e.Y)};
  switch (e.Kind) {
    case native::EventPointerDown:
      if (e.Button == native::ButtonLeft && !held_ && !ending_) return begin(kit, p);
      return false;
    case native::EventPointerUp:
      if (e.Button != native::ButtonLeft || !held_) return false;
      finish(kit);
      return true;
    case native::EventPointerMove:
    case native::EventPointerEnter:
      if (!held_) return false;
      if (p == pointer_) return true;
      pointer_ = p;
      if (dragging_) {
        setPosition(kit, kelvoDialPosition(p));
      } else if (!inCanvas(p)) {
        repeatAt_.reset();  // paused until the pointer comes back
      } else if (!repeatAt_) {
        repeatAt_ = clock_() + kelvoStepPeriod;
      }
      return true;
    case native::EventPointerLeave:
      if (held_ && !dragging_) {
        // A point off the canvas, so the next move inside it differs from pointer_ and starts the
        // timer again.
        pointer_ = {-1, -1};
        repeatAt_.reset();
      }
      return false;
    case native::EventFocusOut:
    case native::EventCaptureLost:
      finish(kit);
      return false;
    default:
      return false;
  }
}

void SwivetEditor::Tick(editorkit::Kit& kit) {
  if (!held_ || !repeatAt_) return;
  auto now = clock_();
  if (now < *repeatAt_) return;
  // At most one step per tick; the schedule stays on the 50 ms grid.
  auto late = (now - *repeatAt_) % kelvoStepPeriod;
  // A step due at 100 ms but ticked at 130 is 30 late, so the next is due at 150. This is set
  // before step(), which clears it when direct dragging starts.
  repeatAt_ = now + (kelvoStepPeriod - late);
  step(kit);
}

bool SwivetEditor::begin(editorkit::Kit& kit, Point p) {
  uint64_t g = ++gesture_;
  held_ = true;
  pointer_ = p;
  // Each call below may end the gesture (a lost capture, a detach) or start another.
  bool captured = kit.Capture();
  if (!captured || !attached_ || !held_ || gesture_ != g) {
    if (gesture_ == g) finish(kit);
    return false;
  }
  if (drag_.Begin(0, p.X, p.Y)) {
    if (gesture_ == g) finish(kit);
    return false;
  }
  // The first step comes with the press itself, without waiting for the timer.
  if (attached_ && held_ && gesture_ == g) {
    repeatAt_ = clock_() + kelvoStepPeriod;
    step(kit);
  }
  return true;
}

void SwivetEditor::step(editorkit::Kit& kit) {
  Rect r = kelvoPointerRect(kelvoPointerAngle(position_));
  // The test uses the turned box, not the visible pixels, so pressing a cut-out part of it also
  // starts direct dragging.
  if (r.Left <= pointer_.X && pointer_.X < r.Right - 1 && r.Top <= pointer_.Y &&
      pointer_.Y < r.Bottom - 1) {
    // On the portrait: from now on it follows the pointer.
    dragging_ = true;
    repeatAt_.reset();
    kit.Invalidate();
    return;
  }
  // By number, never across 0: from 10 toward 350 the dial counts up.
  int target = kelvoDialPosition(pointer_);
  if (target < position_) {
    setPosition(kit, position_ - 1);
  } else if (target > position_) {
    setPosition(kit, position_ + 1);
  }
}

void SwivetEditor::setPosition(editorkit::Kit& kit, int p) {
  if (p == position_ || !drag_.Active()) return;
  position_ = p;
  kit.Invalidate();
  // Position 90 is sent as 0.25, and 359 as about 0.997.
  drag_.Set(p / 360.0);
}

void SwivetEditor::finish(editorkit::Kit& kit) {
  if (ending_ || !held_) return;
  // While this is set, a nested finish() returns at once and Event() refuses a new press, so
  // events raised by the calls below cannot disturb the ending.
  ending_ = true;
  uint64_t g = gesture_;
  held_ = false;
  dragging_ = false;
  repeatAt_.reset();
  if (drag_.Active()) drag_.End();
  if (attached_ && gesture_ == g) {
    kit.ReleaseCapture();
    kit.Invalidate();
  }
  ending_ = false;
}

editorkit::Options kelvoEditorOptions() {
  editorkit::Options o;
  o.Title = "Kelvo Swivet";
  o.Scalable = true;
  o.BackingResolution = true;
  return o;
}

std::unique_ptr<framework::EditorView> NewEditor(framework::EditorContext ctx,
                                                 std::atomic<bool>& edited) {
  auto content = std::make_shared<SwivetEditor>(edited, ctx.Parameters);
  return editorkit::New(std::move(ctx), std::move(content), kelvoEditorOptions());
}

}  // namespace arvexo::kelvo
