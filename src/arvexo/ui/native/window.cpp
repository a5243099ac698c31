#include "arvexo/ui/native/window.h"

namespace arvexo::native {

Window::~Window() { Close(); }

bool Window::dispatch(const Event& e) {
  if (closed_ || !handler) return false;
  // A copy: the handler may replace itself or close the window while it runs.
  Handler h = handler;
  return h(*this, e);
}

Error Window::Resize(native::Size s) {
  if (closed_) return ErrClosed;
  // X11 sizes are 16-bit and rows are addressed with signed 16-bit coordinates.
  if (s.Width <= 0 || s.Height <= 0 || s.Width > 32767 || s.Height > 32767) {
    return NewError("native: invalid size");
  }
  return backend->resize(s);
}

native::Size Window::Size() { return closed_ ? native::Size{} : backend->size(); }

double Window::BackingScale() { return closed_ ? 1.0 : backend->backingScale(); }

native::Size Window::BackingSize() {
  if (closed_) return {};
  native::Size s = backend->size();
  double f = backend->backingScale();
  return {static_cast<int32_t>(s.Width * f + 0.5), static_cast<int32_t>(s.Height * f + 0.5)};
}

Error Window::Present(const RGBA& img) {
  if (closed_) return ErrClosed;
  return backend->present(img, img.Bounds);
}

int Window::Pump(int limit) {
  if (closed_) return 0;
  // Keeps this window alive even if a handler drops the last outside reference.
  std::shared_ptr<Window> self = weak_from_this().lock();
  return backend->pump(limit);
}

bool Window::Capture() { return closed_ ? false : backend->capture(); }

void Window::ReleaseCapture() {
  if (!closed_) backend->releaseCapture();
}

bool Window::Alive() { return !closed_ && backend && backend->alive(); }

void Window::Close() {
  if (closed_) return;
  closed_ = true;
  if (backend) backend->close();
}

}  // namespace arvexo::native
