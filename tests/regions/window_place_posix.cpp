/*
 * Moves an X11 window through a display connection opened for each call; true means only that the
 * display opened, since protocol errors are ignored.
 */
#include <X11/Xlib.h>

#include <cstdint>

#include "window_place.h"

namespace regiontest {
namespace {
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }
}  // namespace

bool PlaceWindow(void* window, int32_t x, int32_t y) {
  Display* display = XOpenDisplay(nullptr);  // the test's own server (DISPLAY)
  if (display == nullptr) return false;
  XErrorHandler previous = XSetErrorHandler(IgnoreErrors);
  XMoveWindow(display, static_cast<Window>(reinterpret_cast<uintptr_t>(window)), x, y);
  // The round trip brings in any error while IgnoreErrors is still installed.
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return true;
}

}  // namespace regiontest
