// The live screen under Windows: the display Wine draws on, read back from
// the screen.
#include <windows.h>

#include <cstdint>
#include <string>

#include "support/live_screen.h"
#include "support/screen_win32.h"

namespace testsupport {

struct LiveScreen::Impl {
  // Filled by OpenAppWindow only; the kit's windows found by class are not in it.
  std::vector<HWND> windows;  // the test's own, destroyed at the end
};

namespace {

constexpr const char* kTestClass = "LiveScreen test window";

Shot ToShot(const Picture& picture) { return Shot{picture.width, picture.height, picture.pixels}; }

void RegisterTestClass() {
  // A static initializer runs once per process, however many windows or screens a test makes;
  // registering the same class name a second time would fail.
  static const bool registered = [] {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    // The default window procedure erases the client area with this brush, so an untouched window
    // shows plain white.
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = kTestClass;
    return RegisterClassExA(&wc) != 0;
  }();
  (void)registered;
}

}  // namespace

LiveScreen::LiveScreen() : impl_(std::make_unique<Impl>()) {}
LiveScreen::~LiveScreen() {
  // Windows lets only the thread that created a window destroy it, so the screen must end on the
  // thread that called OpenAppWindow.
  for (HWND window : impl_->windows) DestroyWindow(window);
}

bool LiveScreen::Ready() const { return GetDC(nullptr) != nullptr; }
std::string LiveScreen::Error() const { return "no screen to read back"; }

void* LiveScreen::OpenAppWindow(int32_t width, int32_t height) {
  RegisterTestClass();
  RECT rect{0, 0, width, height};
  // A popup without a border has no frame, so the outer size stays the client size: 320 x 240
  // asked gives a window of 320 x 240.
  AdjustWindowRectEx(&rect, WS_POPUP, FALSE, 0);
  HWND window = CreateWindowExA(0, kTestClass, "application window", WS_POPUP | WS_VISIBLE, 0, 0,
                                rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  if (window != nullptr) impl_->windows.push_back(window);
  // Gives the new window time to handle its first messages before the caller looks at it.
  PumpMessages(std::chrono::milliseconds(50));
  return window;
}

void LiveScreen::Resize(void* window, int32_t width, int32_t height) {
  // Sets the outer size, which equals the client size only for windows without a frame. The
  // position 0, 0 is ignored because of SWP_NOMOVE.
  SetWindowPos(static_cast<HWND>(window), nullptr, 0, 0, width, height,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  PumpMessages(std::chrono::milliseconds(50));
}

// Test programs run side by side on one display: only this process's windows count.
void* LiveScreen::FindOwnWindow(const std::string& className) {
  struct Search {
    const std::string* name;
    HWND found;
  } search{&className, nullptr};
  // EnumWindows takes a plain function, so the callback is a static member of a local struct and
  // gets the search through the LPARAM.
  struct Visit {
    static BOOL CALLBACK Window(HWND window, LPARAM param) {
      auto* s = reinterpret_cast<Search*>(param);
      DWORD process = 0;
      GetWindowThreadProcessId(window, &process);
      char name[256] = {};
      if (process == GetCurrentProcessId() && GetClassNameA(window, name, sizeof name) > 0 &&
          *s->name == name) {
        s->found = window;
        // FALSE ends the enumeration, so the first match in the system's order is the one
        // returned.
        return FALSE;
      }
      return TRUE;
    }
  };
  EnumWindows(Visit::Window, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

LiveWindowFacts LiveScreen::Facts(void* window) {
  LiveWindowFacts out;
  HWND handle = static_cast<HWND>(window);
  out.exists = handle != nullptr && IsWindow(handle);
  // For a null or destroyed window the other fields keep their defaults: empty names, not shown,
  // sizes 0.
  if (!out.exists) return out;
  const WindowFacts facts = ReadWindowFacts(handle);
  out.className = facts.className;
  out.title = facts.title;
  out.shown = facts.visible;
  out.outerWidth = facts.outerWidth;
  out.outerHeight = facts.outerHeight;
  return out;
}

Shot LiveScreen::WaitFor(void* window, int32_t width, int32_t height,
                         const std::function<bool(const Shot&)>& accept,
                         std::chrono::milliseconds limit) {
  // The window's pictures are converted one by one for accept(), and the last one read is returned
  // whether or not it was accepted.
  return ToShot(WaitForClient(
      static_cast<HWND>(window), width, height,
      [&](const Picture& picture) { return accept(ToShot(picture)); }, limit));
}

void LiveScreen::Pump(std::chrono::milliseconds duration) { PumpMessages(duration); }

}  // namespace testsupport
