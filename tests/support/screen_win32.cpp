/*
 * Copies a window's client area out of the screen with GDI and keeps the calling thread's message
 * queue moving while a test waits. The waits share one pattern: a deadline on the steady clock, a
 * round of dispatching, a check where there is one, then a short sleep that new input cuts off.
 * WaitForClient joins both halves, reading the screen again after each round until the caller's
 * predicate takes the picture.
 */
#include "support/screen_win32.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// Every waiting message but WM_QUIT, which stays for the caller to find.
void DispatchWaiting() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, WM_QUIT - 1, PM_REMOVE) ||
         PeekMessageA(&message, nullptr, WM_QUIT + 1, UINT_MAX, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// Waits for a message at most until the deadline (and at most 10 ms).
void WaitForMessage(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // A passed deadline gives a negative count, which as a DWORD would be a very long wait; the
  // clamp turns -5 into 0, leaves 4 and cuts 300 to 10.
  const DWORD wait = static_cast<DWORD>(std::clamp<int64_t>(left.count(), 0, 10));
  MsgWaitForMultipleObjects(0, nullptr, FALSE, wait, QS_ALLINPUT);
}

}  // namespace


Picture ReadClientFromScreen(HWND window, int32_t width, int32_t height) {
  POINT origin{0, 0};
  if (width < 1 || height < 1 || !ClientToScreen(window, &origin)) return {};
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return {};
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height makes the bitmap top-down, so row y in memory is row y of the screen and the
  // copy below needs no flip.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = memory != nullptr
                    ? CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0)
                    : nullptr;
  Picture picture;
  if (dib != nullptr && bits != nullptr) {
    HGDIOBJ previous = SelectObject(memory, dib);
    if (BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY)) {
      // GDI may batch its drawing; the flush completes the copy before the bits are read directly.
      GdiFlush();
      picture = Picture(width, height);
      // Bitmap rows are padded to a multiple of 4 bytes, the picture's are packed: a width of 5
      // gives 15 bytes a row and a stride of 16.
      const size_t rowBytes = static_cast<size_t>(width) * 3, stride = (rowBytes + 3) / 4 * 4;
      for (int32_t y = 0; y < height; ++y) {
        std::memcpy(&picture.pixels[y * rowBytes], static_cast<uint8_t*>(bits) + y * stride,
                    rowBytes);
      }
    }
    // DeleteObject fails on a bitmap that is still selected into a device context, so the old one
    // goes back first.
    SelectObject(memory, previous);
  }
  if (dib != nullptr) DeleteObject(dib);
  if (memory != nullptr) DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return picture;
}

void PumpMessages(std::chrono::milliseconds duration) {
  const auto deadline = Clock::now() + duration;
  do {
    DispatchWaiting();
    WaitForMessage(deadline);
  } while (Clock::now() < deadline);
  // Takes what arrived during the last wait.
  DispatchWaiting();
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    DispatchWaiting();
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    WaitForMessage(deadline);
  }
}

Picture WaitForClient(HWND window, int32_t width, int32_t height,
                      const std::function<bool(const Picture&)>& accept,
                      std::chrono::milliseconds limit, const std::function<void()>& draw) {
  // How long one try waits for what was drawn to reach the display.
  constexpr auto kTry = std::chrono::milliseconds(300);
  const auto deadline = Clock::now() + limit;
  Picture seen;
  for (bool first = true;; first = false) {
    if (!first) {
      SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    DispatchWaiting();
    if (draw) draw();
    // The last try is cut to the limit: with 1000 ms, tries end at about 300, 600, 900 and 1000
    // ms.
    const auto tryEnd = std::min(deadline, Clock::now() + kTry);
    for (;;) {
      DispatchWaiting();
      seen = ReadClientFromScreen(window, width, height);
      if (!seen.Empty() && accept(seen)) return seen;
      if (Clock::now() >= tryEnd) break;
      WaitForMessage(tryEnd);
    }
    if (Clock::now() >= deadline) return seen;
  }
}

WindowFacts ReadWindowFacts(HWND window) {
  WindowFacts facts;
  char text[256] = {};
  if (GetClassNameA(window, text, sizeof text) > 0) facts.className = text;
  text[0] = '\0';
  if (GetWindowTextA(window, text, sizeof text) > 0) facts.title = text;
  facts.visible = IsWindowVisible(window) != 0;
  RECT outer{};
  if (GetWindowRect(window, &outer)) {
    facts.outerWidth = outer.right - outer.left;
    facts.outerHeight = outer.bottom - outer.top;
  }
  return facts;
}

}  // namespace testsupport
