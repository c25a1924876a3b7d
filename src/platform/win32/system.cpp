// Message box and time.
#include "platform/platform.h"
#include "platform/win32/win32.h"

#include <mmsystem.h>

namespace platform {

void ShowMessageBox(const char* text, const char* caption) {
  MessageBoxA(nullptr, text, caption, MB_OK);
}

// The multimedia timer: milliseconds since the system started, wrapping at 2^32.
uint32_t TickMs() { return timeGetTime(); }

void SleepMs(uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace platform
