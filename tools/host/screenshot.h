// arvexo-host screenshot: opens a plug-in's editor in the host's window on the current
// display, lets it paint, and saves what the X server shows as a PNG file. The pieces
// (reading a window back from the server, writing the PNG) serve the editor tests too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace arvexo::host {

struct ScreenshotOptions {
  std::string bundle;
  std::string output;        // the PNG file to write
  std::string className;     // empty: the first audio class
  double scale = 0;          // > 0: setContentScaleFactor before attaching
  std::optional<int> angle;  // Kelvo-Swivet: turn the dial to this position (0..359) first
};

// What the X server shows of a window, children included, as packed 8-bit RGB rows.
struct WindowImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* At(int x, int y) const { return rgb.data() + 3 * (static_cast<size_t>(y) * width + x); }
};

// GetImage of the whole window, converted from its TrueColor visual. Throws
// std::runtime_error when the server refuses (a window that is not viewable or does not
// lie wholly on the screen) or the visual is not TrueColor.
WindowImage GrabWindow(xcb_connection_t* c, uint32_t window);

// Writes the image as an RGB PNG file; false when it cannot be written.
bool WritePNG(const std::string& path, const WindowImage& image);

// The window position that a Kelvo-Swivet editor of `width` x `height` window pixels
// (logical 245x269) reads as pointing from its dial centre toward `degrees`, clockwise
// from straight up; far out, so that the dial position is exactly `degrees`.
struct WindowPoint {
  int x = 0, y = 0;
};
WindowPoint KelvoDialPoint(int degrees, int width, int height);
// The dial centre in window pixels (a press there, at dial position 0, grabs the portrait).
WindowPoint KelvoDialCentre(int width, int height);

}  // namespace arvexo::host
