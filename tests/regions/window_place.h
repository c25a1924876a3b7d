// Moves a top-level window of the screen (the kit's own live-view windows
// appear wherever the window system puts them, on X11 all at the corner), so
// that a test can read several of them back side by side.
#pragma once

#include <cstdint>

namespace regiontest {

// Moves the window's top-left corner to (x, y) of the screen; false when that
// fails.  The window keeps its size and stacking.
bool PlaceWindow(void* window, int32_t x, int32_t y);

}  // namespace regiontest
