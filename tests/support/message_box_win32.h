// Message boxes of a test's own process or of a child, found on the desktop,
// read through their windows and closed with their OK button.  Windows only.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>

namespace testsupport {

struct MessageBoxContent {
  std::string text;     // the static control that holds the message
  int buttons = 0;      // visible buttons
  bool ok = false;      // one of them is OK (IDOK)
  HWND owner = nullptr;
};

// Waits at most `limit` for a visible message box (dialog class "#32770") with that
// caption, of the process `process` (0: of any process); null when none came.
HWND WaitForMessageBox(const std::string& caption, DWORD process, std::chrono::milliseconds limit);

MessageBoxContent ReadMessageBox(HWND box);

// Presses OK and waits at most `limit` until the box is gone; true when it went.
bool PressOk(HWND box, std::chrono::milliseconds limit);

}  // namespace testsupport
