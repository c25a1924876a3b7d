// The kit's own live-view windows: their class, registered under the kit's
// module, and windows of that class.
#include "platform/live_window.h"
#include "platform/win32/win32.h"

namespace platform {
namespace {

constexpr char kKitModuleName[] = "VarnelSDK.dll";

// Paints nothing: the renderers draw into the client area themselves.  The
// window is one of the application's, so its destruction ends no message loop.
LRESULT CALLBACK LiveWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) return 0;
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

ClassResult RegisterLiveWindowClass(const char* className, void** module) {
  HMODULE kit = GetModuleHandleA(kKitModuleName);
  if (module != nullptr) *module = kit;
  if (kit == nullptr) return ClassResult::kNoModule;

  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;  // 48 on 32-bit Windows
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = LiveWindowProc;
  windowClass.hInstance = kit;
  windowClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_SCROLLBAR + 1);
  windowClass.lpszClassName = className;
  windowClass.hIconSm = LoadIconA(nullptr, IDI_APPLICATION);
  if (RegisterClassExA(&windowClass) == 0) {
    GetLastError();  // read and let go: the caller has one code for every reason
    return ClassResult::kRegisterFailed;
  }
  return ClassResult::kOk;
}

bool UnregisterLiveWindowClass(const char* className, void* module) {
  return UnregisterClassA(className, static_cast<HINSTANCE>(module)) != 0;
}

void* CreateLiveWindow(const char* className, const char* title, void* module, int32_t outerWidth,
                       int32_t outerHeight) {
  return CreateWindowExA(0, className, title, WS_DLGFRAME, CW_USEDEFAULT, CW_USEDEFAULT, outerWidth,
                         outerHeight, nullptr, nullptr, static_cast<HINSTANCE>(module), nullptr);
}

void ShowLiveWindow(void* window) { ShowWindow(static_cast<HWND>(window), SW_SHOW); }

bool DestroyLiveWindow(void* window) {
  // Both steps run; either one failing is reported.
  const bool minimised = CloseWindow(static_cast<HWND>(window)) != 0;
  const bool destroyed = DestroyWindow(static_cast<HWND>(window)) != 0;
  return minimised && destroyed;
}

bool ClientSize(void* window, int32_t* width, int32_t* height) {
  if (width == nullptr || height == nullptr) return false;
  RECT client{};
  if (GetClientRect(static_cast<HWND>(window), &client) == 0) return false;
  *width = client.right;
  *height = client.bottom;
  return true;
}

}  // namespace platform
