/*
 * Implements the editors that the view tests drive from outside: each call from the host side
 * writes a trace line, and key presses serve as remote commands. NewTestEditor picks the class
 * from the configuration. TestEditor holds the shared state, such as the timers' stop functions,
 * the optional native window and the one-shot flags; the derived classes add input, resizing or
 * scaling. OnKey passes a pressed key to command, which calls the editor context or its parameters
 * and traces the answer. Flags set by a command take effect later, in a timer tick or in Remove.
 */
#include "editor_view.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "arvexo/ui/native/window.h"
#include "trace.h"

namespace arvexo::testbundle {
namespace {

using framework::EditorContext;
using framework::EditorKey;
using framework::EditorPlatform;

std::string text(const Error& err) { return err ? err.Message() : "ok"; }

class TestEditor : public framework::EditorView {
 public:
  TestEditor(EditorContext ctx, EditorConfig cfg)
      : ctx_(std::move(ctx)), cfg_(cfg), size_(cfg.initial) {
    Trace("editor create");
  }
  ~TestEditor() override { Trace("editor destroyed"); }

  // [UI thread]
  bool SupportsPlatform(EditorPlatform p) override { return p == framework::kPlatformX11; }

  // The timers start before the parent is looked at, so an attach that is refused or throws has
  // already started them.
  Error Attach(EditorPlatform p, uintptr_t parent) override {
    Trace("editor attach " + std::to_string(parent));
    if (cfg_.timersOnAttach) {
      StartTimer(1'000'000, true);
      StartTimer(16'000'000, true);
    }
    if (parent == kParentRefuse) return NewError("test: attach refused");
    if (parent == kParentThrow) throw std::runtime_error("test fault in Attach");
    if (cfg_.window) {
      native::Options o;
      o.Size = size_;
      o.Title = "Arvexo Test Editor";
      o.Handler = [](native::Window&, const native::Event& e) {
        if (e.Kind == native::EventPointerDown) {
          Trace("editor pointer " + std::to_string(static_cast<int>(e.X)) + " " +
                std::to_string(static_cast<int>(e.Y)));
        }
        return false;
      };
      auto w = native::Open(p, parent, std::move(o));
      if (w.err) {
        Trace("editor open " + w.err.Message());
        return w.err;
      }
      // Stored before the pump timer is started, since its tick uses win_. If that timer is
      // refused the window is closed again, because nothing would pump its events.
      win_ = w.value;
      auto stop = ctx_.StartTimer(16'000'000, [this] {
        if (win_) win_->Pump(64);
      });
      if (stop.err) {
        win_->Close();
        win_.reset();
        return stop.err;
      }
      pumpStop_ = std::move(stop.value);
    }
    return Error();
  }

  ui::Size InitialSize() override {
    Trace("editor initialSize");
    return cfg_.initial;
  }

  Error Resize(ui::Size s) override {
    // A fixed-size editor still accepts the size it already has.
    if (!cfg_.resizable && s != size_) {
      Trace("editor resize " + std::to_string(s.Width) + " " + std::to_string(s.Height) +
            " refused");
      return NewError("test: fixed size");
    }
    // The window goes first: if it refuses, size_ keeps the old value and the error is passed on.
    if (win_) {
      if (auto err = win_->Resize(s); err) return err;
    }
    size_ = s;
    Trace("editor resize " + std::to_string(s.Width) + " " + std::to_string(s.Height) + " ok");
    return Error();
  }

  void Remove() override {
    Trace("editor remove");
    if (failRemove_) {
      // Cleared before the throw, so only one Remove fails and the next one runs the whole
      // clean-up.
      failRemove_ = false;
      throw std::runtime_error("test fault in Remove");
    }
    // Calls the host from inside Remove and traces the answers. A timer that does start is stopped
    // at once.
    if (cfg_.requestInRemove) {
      Trace("editor remove requestResize " +
            text(ctx_.RequestResize({size_.Width + 10, size_.Height + 10})));
      auto t = ctx_.StartTimer(16'000'000, [] {});
      Trace("editor remove timer " + text(t.err));
      if (t.value) t.value();
    }
    // Every callback Held is stale by now; calling them must not reach the host.
    for (auto& s : stops_) {
      if (s) s();
    }
    // Empties pumpStop_ before calling it, so a second Remove does not stop the timer twice. The
    // pump stops before the window it works on is closed.
    if (auto s = std::exchange(pumpStop_, nullptr)) s();
    if (win_) {
      win_->Close();
      win_.reset();
    }
  }

 protected:
  // The key commands; true when the key was one.
  bool command(EditorKey k) {
    framework::EditorParameters& params = *ctx_.Parameters;
    // A negative code wraps around: -1 becomes 4294967295, an ID that no parameter of these
    // classes has.
    uint32_t id = static_cast<uint32_t>(k.Code);
    switch (k.Character) {
      case 't': {
        // The low eight bits pick the interval and bit 0x100 leaves out the tick function: 0x102
        // starts interval 2 without one. An index beyond the table is not a command.
        size_t i = static_cast<size_t>(k.Modifiers & 0xFF);
        if (i >= std::size(kTimerIntervals)) return false;
        StartTimer(kTimerIntervals[i], (k.Modifiers & 0x100) == 0);
        return true;
      }
      case 's':
        // A negative code calls every stop function, otherwise the code is a timer number. The
        // functions stay in stops_, so the same timer can be stopped again on purpose and later
        // numbers do not shift.
        if (k.Code < 0) {
          for (auto& s : stops_) {
            if (s) s();
          }
        } else if (static_cast<size_t>(k.Code) < stops_.size() && stops_[k.Code]) {
          stops_[k.Code]();
        }
        Trace("editor stop " + std::to_string(k.Code));
        return true;
      case 'r':
        // Code and modifiers carry the width and height.
        Trace("editor requestResize " + std::to_string(k.Code) + " " + std::to_string(k.Modifiers) +
              " " + text(ctx_.RequestResize({k.Code, k.Modifiers})));
        return true;
      case 'b':
        Trace("editor begin " + std::to_string(id) + " " + text(params.BeginEdit(id)));
        return true;
      case 'e':
        Trace("editor end " + std::to_string(id) + " " + text(params.EndEdit(id)));
        return true;
      case 'p': {
        // Modifiers are thousandths, so 250 performs 0.25. The values -1, -2 and -3 stand for NaN,
        // infinity and -0.5, to send the host side values outside the normal range.
        double v = k.Modifiers / 1000.0;
        if (k.Modifiers == -1) v = std::numeric_limits<double>::quiet_NaN();
        if (k.Modifiers == -2) v = std::numeric_limits<double>::infinity();
        if (k.Modifiers == -3) v = -0.5;
        Trace("editor perform " + std::to_string(id) + " " + Fmt(v) + " " +
              text(params.PerformEdit(id, v)));
        return true;
      }
      case 'n': {
        std::optional<double> v = params.Normalized(id);
        // The last field tells a missing parameter, traced as 0 with "0", from a real value of 0,
        // traced with "1".
        Trace("editor normalized " + std::to_string(id) + " " + Fmt(v.value_or(0)) + " " +
              (v ? "1" : "0"));
        return true;
      }
      case 'v': {
        std::optional<double> v = params.Plain(id);
        std::optional<std::string> t = params.Text(id);
        Trace("editor plain " + std::to_string(id) + " " + (v ? Fmt(*v) : "-"));
        Trace("editor text " + std::to_string(id) + " " + (t ? "\"" + *t + "\"" : "-"));
        return true;
      }
      case 'd':
        Trace("editor dirty " + text(ctx_.MarkDirty()));
        return true;
      case 'f':
        // Only arms the fault; the next tick to run throws, whichever timer it belongs to.
        failTick_ = true;
        return true;
      case 'S':
        selfStop_ = k.Code;
        return true;
      case 'F':
        failRemove_ = true;
        return true;
      case 'x':
        throw std::runtime_error("test fault in OnKey");
      default:
        return false;
    }
  }

 private:
  // Starts a timer; a started one gets the next number (its index in stops_), which its
  // ticks and the 's' command use.
  void StartTimer(int64_t interval, bool withTick) {
    // The number is the index the stop function will get. A refused timer is not stored, so its
    // number goes to the next one that starts: after timers 0 and 1 and a refusal, the next is 2.
    int n = static_cast<int>(stops_.size());
    EditorContext::TickFunc tick;
    if (withTick) {
      tick = [this, n] {
        Trace("editor tick " + std::to_string(n));
        if (selfStop_ == n) {
          // Reset before stopping, so the timer stops itself once. The trace after the call shows
          // that the tick still runs to its end.
          selfStop_ = -1;
          stops_[static_cast<size_t>(n)]();
          Trace("editor tick " + std::to_string(n) + " stopped itself");
        }
        if (failTick_) {
          // Cleared before the throw, so a single tick fails and later ones run normally.
          failTick_ = false;
          throw std::runtime_error("test fault in tick");
        }
      };
    }
    auto r = ctx_.StartTimer(interval, std::move(tick));
    Trace("editor timer " + (r.err ? std::string("-") : std::to_string(n)) + " " +
          std::to_string(interval) + " " + text(r.err));
    if (!r.err) stops_.push_back(std::move(r.value));
  }

  EditorContext ctx_;
  EditorConfig cfg_;
  ui::Size size_;
  std::vector<EditorContext::StopFunc> stops_;
  EditorContext::StopFunc pumpStop_;
  std::shared_ptr<native::Window> win_;
  bool failTick_ = false;
  // -1 means no timer, as numbers start at 0.
  int selfStop_ = -1;
  bool failRemove_ = false;
};

class InputEditor : public TestEditor, public framework::EditorInput {
 public:
  using TestEditor::TestEditor;
  void OnFocus(bool focused) override {
    Trace(std::string("editor focus ") + (focused ? "1" : "0"));
  }
  bool OnKey(EditorKey k, bool down) override {
    Trace(std::string("editor key ") + (down ? "down " : "up ") + std::to_string(k.Character) +
          " " + std::to_string(k.Code) + " " + std::to_string(k.Modifiers));
    // Releasing a key is traced but runs no command and is reported as not handled.
    return down && command(k);
  }
  bool OnWheel(float distance) override {
    Trace("editor wheel " + Fmt(distance));
    // Only a positive distance counts as handled, so tests can see both answers.
    return distance > 0;
  }
};

class ResizableEditor final : public InputEditor, public framework::ResizableEditor {
 public:
  using InputEditor::InputEditor;
  // Keeps the width in 100 ... 4000 and the height in 80 ... 3000: 50 x 5000 becomes 100 x 3000.
  ui::Size ConstrainSize(ui::Size s) override {
    Trace("editor constrain " + std::to_string(s.Width) + " " + std::to_string(s.Height));
    // Sizes that are not positive come back as they are, so the bridge's own check is seen.
    if (s.Width <= 0 || s.Height <= 0) return s;
    return {std::clamp(s.Width, 100, 4000), std::clamp(s.Height, 80, 3000)};
  }
};

class ScalableEditor final : public InputEditor, public framework::ScalableEditor {
 public:
  using InputEditor::InputEditor;
  Error SetScaleFactor(float f) override {
    Trace("editor scale " + Fmt(f));
    // Both ends are allowed: 0.5 and 4 are accepted, 0.25 is refused.
    if (f < 0.5f || f > 4.0f) return NewError("test: scale out of range");
    return Error();
  }
};

}  // namespace

// The first match wins: resizable before scalable, so an editor is never both. These two take
// input whatever cfg.input says; it only decides between InputEditor and the bare TestEditor.
std::unique_ptr<framework::EditorView> NewTestEditor(EditorContext ctx, EditorConfig cfg) {
  if (cfg.resizable) return std::make_unique<ResizableEditor>(std::move(ctx), cfg);
  if (cfg.scalable) return std::make_unique<ScalableEditor>(std::move(ctx), cfg);
  if (cfg.input) return std::make_unique<InputEditor>(std::move(ctx), cfg);
  return std::make_unique<TestEditor>(std::move(ctx), cfg);
}

}  // namespace arvexo::testbundle
