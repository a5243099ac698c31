// Reading a window back from the X server, saving it as PNG, and pointer events sent to a
// window as the server would deliver them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace arvexo::host {

// What the X server shows of a window, children included, as packed 8-bit RGB rows.
struct WindowImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* At(int x, int y) const {
    return rgb.data() + 3 * (static_cast<size_t>(y) * width + x);
  }
};

// GetImage of the whole window, converted from its TrueColor visual. Throws
// std::runtime_error when the server refuses (a window that is not viewable or does not
// lie wholly on the screen) or the visual is not TrueColor.
[[nodiscard]] WindowImage GrabWindow(xcb_connection_t* c, uint32_t window);

// Writes the image as an RGB PNG file; false when it cannot be written.
[[nodiscard]] bool WritePNG(const std::string& path, const WindowImage& image);

struct WindowPoint {
  int x = 0, y = 0;
};

// A button press, motion or button release of button 1 at a point of the window, sent to
// the clients that listen on it (SendEvent), with `state` as the modifier and button mask.
void SendPointer(xcb_connection_t* c, uint32_t window, uint8_t type, WindowPoint at,
                 uint16_t state);

}  // namespace arvexo::host
