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

#include "support/picture.h"

namespace testsupport {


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
