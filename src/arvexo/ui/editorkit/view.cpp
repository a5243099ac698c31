// The kit's EditorView: window, timer, sizing, scaling, event routing and painting.
//
// Every step that calls out to the content or the host may remove or re-attach the view
// (a callback that calls Remove or Attach). `gen` counts attachments and removals; each
// such step compares it afterwards and stops when it changed.
#include <algorithm>
#include <cmath>
#include <limits>

#include "arvexo/core/fault.h"
#include "arvexo/ui/editorkit/editorkit.h"

namespace arvexo::editorkit {

namespace {

// Rounds half away from zero into the int32 range (a huge product cannot overflow).
int32_t roundSide(double v) {
  double r = std::round(v);
  if (!(r < static_cast<double>(std::numeric_limits<int32_t>::max())))
    return std::numeric_limits<int32_t>::max();
  if (r < static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

bool isPointer(native::EventKind k) {
  return k >= native::EventPointerDown && k <= native::EventWheel;
}

}  // namespace

class view : public framework::EditorView,
             public framework::EditorInput,
             public framework::ScalableEditor {
 public:
  view(EditorContext ctx, std::shared_ptr<Content> c, Options o)
      : ctx_(std::move(ctx)), content_(std::move(c)), opts_(std::move(o)), kit_(this) {
    if (opts_.Tick <= 0) opts_.Tick = defaultTick;
    if (opts_.MinScale <= 0) opts_.MinScale = defaultMinScale;
    if (opts_.MaxScale <= 0) opts_.MaxScale = defaultMaxScale;
    attacher_ = dynamic_cast<Attacher*>(content_.get());
    ticker_ = dynamic_cast<Ticker*>(content_.get());
    hostKeys_ = dynamic_cast<HostKeys*>(content_.get());
    size_ = target_ = content_->LogicalSize();
  }

  // The window's handler and the timer refer to this object: close both first.
  ~view() override { Remove(); }

  // [UI thread, any state]
  bool SupportsPlatform(EditorPlatform p) override {
    if (!native::Supports(p)) return false;
    if (opts_.Platforms.empty()) return true;
    return std::find(opts_.Platforms.begin(), opts_.Platforms.end(), p) != opts_.Platforms.end();
  }

  // [UI thread, detached]
  Error Attach(EditorPlatform p, uintptr_t parent) override {
    if (!SupportsPlatform(p) || parent == 0 || win_) return ErrInvalidAttachment;
    uint64_t g = ++gen_;

    native::Options wo;
    wo.Size = size_;
    wo.Title = opts_.Title;
    wo.Input = opts_.Input;
    wo.Handler = [this](native::Window& w, const native::Event& e) { return handle(w, e); };
    wo.X11Passive = false;
    auto opened = native::Open(p, parent, std::move(wo));
    if (opened.err) return opened.err;
    win_ = std::move(opened.value);

    // On X11 the editor cannot run without the host's timer: it pumps the window.
    auto timer = ctx_.StartTimer(opts_.Tick, [this] { tick(); });
    if (gen_ != g) {
      if (timer.value) timer.value();
      return ErrRemovedDuringTimer;
    }
    if (timer.err) {
      Remove();
      return timer.err;
    }
    stop_ = std::move(timer.value);

    if (target_ != size_) {
      ui::Size asked = target_;
      Error err = ctx_.RequestResize(asked);
      if (err && gen_ == g && target_ == asked) target_ = size_;
    }
    if (gen_ != g) return ErrRemovedDuringAttach;

    if (win_->Closed() || !win_->Alive()) {
      Remove();
      return ErrParentDestroyed;
    }
    if (attacher_) {
      attacher_->Attached(kit_);
      if (gen_ != g) return ErrRemovedDuringAttach;
    }
    dirty_ = true;
    flush();
    return {};
  }

  // [UI thread, any state] asked once, at creation
  ui::Size InitialSize() override { return target_; }

  // [UI thread, any state]
  Error Resize(ui::Size s) override {
    if (s.Width <= 0 || s.Height <= 0) return ErrInvalidSize;
    if (!opts_.Constrain && s != target_) return ErrFixedSize;
    if (win_) {
      if (Error err = win_->Resize(s); err) return err;
    }
    size_ = s;
    if (opts_.Constrain) target_ = s;
    dirty_ = true;
    flush();
    return {};
  }

  // [UI thread] nothing when no window is open.
  void Remove() override {
    if (!win_) return;
    EditorContext::StopFunc stop = std::move(stop_);
    ++gen_;
    std::shared_ptr<native::Window> w = std::move(win_);
    win_ = nullptr;
    stop_ = nullptr;
    frame_ = Frame{};
    if (stop) stop();
    if (!w->Closed()) w->Close();
    if (attacher_) attacher_->Detached(kit_);
  }

  // [UI thread, attached]
  void OnFocus(bool focused) override {
    if (!win_) return;
    native::Event e;
    e.Kind = focused ? native::EventFocusIn : native::EventFocusOut;
    handle(*win_, e);
  }

  // [UI thread, attached]
  bool OnKey(EditorKey key, bool down) override {
    if (!hostKeys_ || !win_) return false;
    bool used = hostKeys_->HostKey(kit_, key, down);
    flush();
    return used;
  }

  // [UI thread, attached] the host's wheel, at the last pointer position.
  bool OnWheel(float distance) override {
    if (!win_) return false;
    native::Event e;
    e.Kind = native::EventWheel;
    e.X = pointerX_;
    e.Y = pointerY_;
    e.WheelY = distance;
    return handle(*win_, e);
  }

  // [UI thread, any state]
  Error SetScaleFactor(float factor) override {
    double f = factor;
    if (!opts_.Scalable) return f == 1 ? Error{} : ErrScalingUnsupported;
    if (std::isnan(f) || f < opts_.MinScale || f > opts_.MaxScale) return ErrScaleOutOfRange;

    ui::Size logical = content_->LogicalSize();
    ui::Size oldTarget = target_;
    double oldScale = scale_;
    uint64_t g = gen_;
    ui::Size wanted{roundSide(logical.Width * f), roundSide(logical.Height * f)};
    target_ = wanted;
    scale_ = f;
    // Without a window only the initial size changes; with one, the host answers with
    // Resize, which paints.
    if (win_ && target_ != size_) {
      if (Error err = ctx_.RequestResize(target_); err) {
        if (gen_ == g && target_ == wanted && scale_ == f) {
          target_ = oldTarget;
          scale_ = oldScale;
        }
        return err;
      }
    }
    return {};
  }

 private:
  friend class Kit;
  friend class ResizableView;

  // The window's event handler. [UI thread]
  bool handle(native::Window& w, const native::Event& in) {
    if (&w != win_.get()) return false;  // an older window's event
    native::Event e = in;
    if (isPointer(e.Kind)) {
      pointerX_ = static_cast<int>(e.X);
      pointerY_ = static_cast<int>(e.Y);
    }
    if (size_.Width > 0 && size_.Height > 0) {
      ui::Size logical = content_->LogicalSize();
      e.X = logical.Width * e.X / size_.Width;
      e.Y = logical.Height * e.Y / size_.Height;
    }
    uint64_t g = gen_;
    switch (e.Kind) {
      case native::EventDestroyed:
        content_->Event(kit_, e);
        if (gen_ == g) Remove();
        return true;
      case native::EventBackingChanged:
        dirty_ = true;
        break;
      default:
        break;
    }
    bool used = content_->Event(kit_, e);
    if (gen_ == g) flush();
    return used;
  }

  // The host timer. [UI thread]
  void tick() {
    if (!win_) return;
    uint64_t g = gen_;
    std::shared_ptr<native::Window> w = win_;  // a handler may remove the view meanwhile
    if (!w->Closed()) w->Pump(pumpBatch);
    if (gen_ != g) return;
    if (ticker_) {
      ticker_->Tick(kit_);
      if (gen_ != g) return;
    }
    flush();
  }

  // Paints and presents a frame when one is due.
  void flush() {
    if (!dirty_ || !win_) return;
    dirty_ = false;
    ui::Size px = opts_.BackingResolution ? win_->BackingSize() : win_->Size();
    if (px.Width <= 0 || px.Height <= 0) return;
    // The frame is taken out while the content paints, so that a Remove from inside
    // Paint cannot free the image under it.
    Frame frame = std::move(frame_);
    frame_ = Frame{};
    if (frame.RGBA.Width() != px.Width || frame.RGBA.Height() != px.Height ||
        frame.RGBA.Bounds.X0 != 0 || frame.RGBA.Bounds.Y0 != 0) {
      frame.RGBA = pixfmt::RGBA::New(px.Width, px.Height);
    }
    frame.Logical = content_->LogicalSize();
    frame.ScaleX = static_cast<double>(px.Width) / frame.Logical.Width;
    frame.ScaleY = static_cast<double>(px.Height) / frame.Logical.Height;
    uint64_t g = gen_;
    content_->Paint(frame);
    if (gen_ != g) return;
    frame_ = std::move(frame);
    if (win_ && !win_->Closed())
      (void)win_->Present(frame_.RGBA);  // a failed present shows nothing new
  }

  EditorContext ctx_;
  std::shared_ptr<Content> content_;
  Options opts_;
  Kit kit_;
  std::shared_ptr<native::Window> win_;
  EditorContext::StopFunc stop_;
  uint64_t gen_ = 0;
  bool dirty_ = false;
  double scale_ = 1;
  ui::Size size_;
  ui::Size target_;
  Frame frame_;
  int pointerX_ = 0;
  int pointerY_ = 0;

  Attacher* attacher_ = nullptr;
  Ticker* ticker_ = nullptr;
  HostKeys* hostKeys_ = nullptr;
};

// The same view, resizable within the content's constraint.
class ResizableView final : public view, public framework::ResizableEditor {
 public:
  using view::view;
  // [UI thread, any state]
  ui::Size ConstrainSize(ui::Size s) override {
    ui::Size c = opts_.Constrain(s);
    c.Width = std::max(c.Width, 1);
    c.Height = std::max(c.Height, 1);
    return c;
  }
};

const EditorContext& Kit::Context() const { return v_->ctx_; }

void Kit::Invalidate() { v_->dirty_ = true; }

bool Kit::Capture() { return v_->win_ ? v_->win_->Capture() : false; }

void Kit::ReleaseCapture() {
  if (v_->win_) v_->win_->ReleaseCapture();
}

std::unique_ptr<framework::EditorView> New(EditorContext ctx, std::shared_ptr<Content> c,
                                           Options o) {
  if (!c) Panic("editorkit: New without content");
  if (o.Constrain)
    return std::make_unique<ResizableView>(std::move(ctx), std::move(c), std::move(o));
  return std::make_unique<view>(std::move(ctx), std::move(c), std::move(o));
}

}  // namespace arvexo::editorkit
