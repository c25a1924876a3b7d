/*
 * Dispatches the thread's waiting messages, then sleeps until new input or the end of the wait,
 * and repeats until `milliseconds` have passed.
 */
#include <windows.h>

#include "window_pump.h"

namespace tool {

void PumpWindowMessages(int milliseconds) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    // Unsigned subtraction stays right when the tick count wraps around to 0.
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= static_cast<DWORD>(milliseconds)) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(milliseconds) - elapsed,
                              QS_ALLINPUT);
  }
}

}  // namespace tool
