// Live-view windows as a user sees them: their client area read back from the
// screen (so that what any renderer presented is in it, GDI's or Direct3D's),
// their class, title, visibility and outer size, and the calling thread's
// messages dispatched while a test waits.  Windows only.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// 24-bit pixels, 3 bytes each (blue, green, red), rows of width * 3 bytes
// without padding, top row first: the layout of the kit's frames.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;

  Picture() = default;
  Picture(int32_t w, int32_t h) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 3) {}
  bool Empty() const { return pixels.empty(); }
  // The pixel as 0xRRGGBB.
  uint32_t At(int32_t x, int32_t y) const;
  void Set(int32_t x, int32_t y, uint32_t rgb);
  friend bool operator==(const Picture&, const Picture&) = default;
};

// The first pixel (row by row) where the two differ, as "(x, y): 0x... != 0x...",
// or where their sizes differ; empty when they are equal.
std::string FirstDifference(const Picture& seen, const Picture& expected);

// width x height pixels from the top-left corner of the window's client area, as
// the screen shows them; empty when they cannot be read.
Picture ReadClientFromScreen(HWND window, int32_t width, int32_t height);

// Dispatches the calling thread's messages (Wine also copies what GDI drew to
// the display when a thread looks for messages) for about `duration`.
void PumpMessages(std::chrono::milliseconds duration);

// Dispatches messages and asks done() until it answers true or `limit` has
// passed; its last answer.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Reads width x height pixels of the client area from the screen until
// accept(picture) holds or `limit` has passed, dispatching messages meanwhile;
// the last picture read.  Test programs share one display: when a try fails,
// the window is raised above the others and draw() (when given) runs again,
// after the paint that uncovering the window brings (its class background) and
// with nothing covering it (another window clips what is drawn under it away).
Picture WaitForClient(HWND window, int32_t width, int32_t height,
                      const std::function<bool(const Picture&)>& accept,
                      std::chrono::milliseconds limit, const std::function<void()>& draw = {});

struct WindowFacts {
  std::string className;
  std::string title;
  bool visible = false;
  int32_t outerWidth = 0;  // the window's rectangle, frame included
  int32_t outerHeight = 0;
};
WindowFacts ReadWindowFacts(HWND window);

}  // namespace testsupport
