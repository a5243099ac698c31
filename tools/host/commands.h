// The sub-commands of arvexo-host.
#pragma once

#include <iosfwd>
#include <string>

namespace arvexo::host {

int InfoCommand(const std::string& bundle, std::ostream& out);

struct RenderOptions;
int RenderCommand(const RenderOptions& options);

// validate: the checks of validate.h, each in a child process.
struct ValidateOptions;
int ValidateCommand(const ValidateOptions& options, std::ostream& out);

// edit: open a bundle's editor in a top-level X11 window and run the host's loop.
struct EditOptions {
  std::string bundle;
  std::string className;  // empty: the first audio class
  double seconds = 0;     // 0: until the window is closed
};
int EditCommand(const EditOptions& options, std::ostream& out);

// screenshot: open a bundle's editor on the current display and save what the X server
// shows as a PNG file (screenshot.h).
struct ScreenshotOptions;
int ScreenshotCommand(const ScreenshotOptions& options, std::ostream& out);
// end screenshot

}  // namespace arvexo::host
