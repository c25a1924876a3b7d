/*
 * Moves a window with SetWindowPos, whose flags make it ignore the zero size and null insert-after
 * handle.
 */
#include <windows.h>

#include <cstdint>

#include "window_place.h"

namespace regiontest {

bool PlaceWindow(void* window, int32_t x, int32_t y) {
  return SetWindowPos(static_cast<HWND>(window), nullptr, x, y, 0, 0,
                      SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) != 0;
}

}  // namespace regiontest
