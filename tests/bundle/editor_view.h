// A test editor that reports every call through the trace channel ("editor ..." lines) and
// takes commands from the host's key calls, so tests drive the editor's side of the view
// protocol through the ABI alone.
//
// Commands (onKeyDown; the key character selects, keyCode and modifiers are arguments):
//   't' start a timer with interval kTimerIntervals[modifiers & 0xFF] (modifiers & 0x100:
//       with an empty tick function); each started timer gets the next number, from 0
//   's' call the stop callback of timer keyCode (-1: every one Held, stale ones included)
//   'r' RequestResize(keyCode, modifiers)
//   'b' / 'e' BeginEdit / EndEdit of parameter keyCode
//   'p' PerformEdit(keyCode, v): v = modifiers / 1000; -1 NaN, -2 +Inf, -3 -0.5
//   'n' Normalized(keyCode); 'v' Plain(keyCode) and Text(keyCode)
//   'd' MarkDirty()
//   'S' timer keyCode stops itself on its next tick
//   'f' the next tick throws; 'F' the next Remove throws; 'x' this key call throws
// Any other key is not handled. A parent of kParentRefuse makes Attach fail and one of
// kParentThrow makes it throw, both after the attach-time timers have started.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "arvexo/framework/plugin/editor.h"

namespace arvexo::testbundle {

inline constexpr int64_t kTimerIntervals[] = {1, 1'000'000, 16'000'000, 16'000'001,
                                              0, -1,        INT64_MAX};
inline constexpr uintptr_t kParentRefuse = 0xFA11;
inline constexpr uintptr_t kParentThrow = 0xFA17;

struct EditorConfig {
  ui::Size initial{300, 200};
  bool input = true;             // implements EditorInput
  bool resizable = false;        // implements ResizableEditor; Resize accepts any size
  bool scalable = false;         // implements ScalableEditor (0.5 to 4)
  bool timersOnAttach = false;   // Attach starts timers at 1 ms and 16 ms
  bool window = false;           // Attach opens a real X11 child window and pumps it at 16 ms
  bool requestInRemove = false;  // Remove asks for a resize and a timer and reports the answers
};

std::unique_ptr<framework::EditorView> NewTestEditor(framework::EditorContext ctx,
                                                     EditorConfig cfg);

}  // namespace arvexo::testbundle
