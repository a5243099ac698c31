// arvexo-host edit: opens a plug-in's editor in a top-level X11 window and runs the host's
// run loop until the window is closed or the time is up.
#include <chrono>
#include <cstdio>
#include <iostream>

#include "commands.h"
#include "editor_session.h"

namespace arvexo::host {

// Returns 1 when the view refuses to attach or leaves timers behind, otherwise 0. The editor is
// closed and the call counts are printed in both cases.
int EditCommand(const EditOptions& o, std::ostream& out) {
  EditorSession editor(o.bundle, o.className);
  const vst3::ViewRect r = editor.Size();
  const vst3::tresult attached = editor.Attach();
  int rc = 0;
  if (attached != vst3::kResultOk) {
    std::cerr << "arvexo-host: attached() failed with result " << attached << "\n";
    rc = 1;
  } else {
    char id[32];
    std::snprintf(id, sizeof id, "0x%x", editor.Window().id());
    out << "editor of \"" << editor.Name() << "\" open at " << (r.right - r.left) << "x"
        << (r.bottom - r.top) << " in window " << id << "; ";
    if (o.seconds > 0) {
      out << "running for " << o.seconds << " s\n" << std::flush;
    } else {
      out << "close the window to quit\n" << std::flush;
    }
    // RunUntil takes a limit in every case, so "until the window is closed" becomes a year of 24 *
    // 365 hours. A limit of 2.5 s becomes 2500 ms.
    auto limit = o.seconds > 0 ? std::chrono::milliseconds(static_cast<int64_t>(o.seconds * 1000))
                               : std::chrono::milliseconds(std::chrono::hours(24 * 365));
    editor.Loop().RunUntil([&] { return editor.Window().Closed(); }, limit);
  }
  // Closed before the counts are read, so a timer still registered below is one the view kept past
  // removed(). The handler, loop and frame belong to the session and stay usable, since Close only
  // lets go of the view.
  editor.Close();

  const ComponentHandler& handler = editor.Handler();
  RunLoop& loop = editor.Loop();
  out << "edits: " << handler.CallsOf("beginEdit").size() << " begin, "
      << handler.CallsOf("performEdit").size() << " perform, " << handler.CallsOf("endEdit").size()
      << " end; resize requests: " << editor.Frame().Resizes().size()
      << "; timers registered: " << loop.RegisterTimerCalls() << "\n";
  if (!loop.ActiveTimers().empty()) {
    std::cerr << "arvexo-host: " << loop.ActiveTimers().size()
              << " timers still registered after removed()\n";
    rc = 1;
  }
  return rc;
}

}  // namespace arvexo::host
