// The sub-commands of arvexo-host. Each returns the process's exit code; errors are thrown
// as std::runtime_error (UsageError for option values) for main to report.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "arguments.h"

namespace arvexo::host {

// info: the factory, its classes, buses and parameters; for a .clap file or a .lv2 bundle
// the same as far as the format carries it (info_clap.cpp, info_lv2.cpp).
int InfoCommand(const std::string& bundle, std::ostream& out);
int ClapInfoCommand(const std::string& path, std::ostream& out);
int Lv2InfoCommand(const std::string& path, std::ostream& out);

// render: render.h.
struct RenderOptions;
int RenderCommand(const RenderOptions& options);

// edit: open a bundle's editor in a top-level X11 window and run the host's loop.
struct EditOptions {
  std::string bundle;
  std::string className;  // empty: the first audio class
  double seconds = 0;     // 0: until the window is closed
};
int EditCommand(const EditOptions& options, std::ostream& out);

// screenshot: open a bundle's editor on the current display, optionally drag the pointer
// across it, and save what the X server shows as a PNG file.
struct ScreenshotOptions {
  std::string bundle;
  std::string output;              // the PNG file to write
  std::string className;           // empty: the first audio class
  double scale = 0;                // > 0: setContentScaleFactor before attaching
  std::vector<PointerDrag> drags;  // in the editor window's pixels, one after another
};
int ScreenshotCommand(const ScreenshotOptions& options, std::ostream& out);

}  // namespace arvexo::host
