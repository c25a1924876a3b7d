// The kit's own live-view windows: their class, registered under the kit's
// module, and windows of that class.
//
// Own windows belong to a thread of the kit's that does nothing but create,
// show and destroy them and take their messages.  Minimising or destroying a
// window from another thread than the one that created it waits until that
// thread takes the message, and the application's thread that started a
// camera may never take one again: a worker without a message loop, or a
// thread that waits at the camera's gate for the very Stop, Close or restart
// that destroys the window.  The kit's thread is never blocked on a camera,
// so every call on an own window returns.
#include <mutex>

#include "platform/live_window.h"
#include "platform/win32/win32.h"

namespace platform {
namespace {

constexpr char kKitModuleName[] = "VarnelSDK.dll";
constexpr char kWindowThreadClass[] = "VarnelSDK window thread";
constexpr UINT kRunTask = WM_APP + 0x56;  // lParam: the Task to run

// Paints nothing: the renderers draw into the client area themselves.  The
// window is one of the application's, so its destruction ends no message loop.
LRESULT CALLBACK LiveWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) return 0;
  return DefWindowProcA(window, message, wParam, lParam);
}

// A call to be made on the window thread.
struct Task {
  void (*call)(void* argument);
  void* argument;
};

LRESULT CALLBACK TaskWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunTask) {
    const Task* task = reinterpret_cast<const Task*>(lParam);
    task->call(task->argument);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

HINSTANCE ThisModule() {
  HMODULE self = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&TaskWindowProc), &self);
  return self;
}

// The window thread: a message-only window that runs the tasks sent to it,
// and a message loop for it and every own window.  Started on first use, it
// lasts as long as the process.  (Messages sent to a window are taken by any
// message loop of its thread, also the modal one of a window being moved, where
// messages posted to the thread would be lost.)
struct ThreadStart {
  HANDLE ready;
  HWND taskWindow;
};

DWORD WINAPI WindowThreadMain(LPVOID parameter) {
  auto* start = static_cast<ThreadStart*>(parameter);
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = TaskWindowProc;
  windowClass.hInstance = ThisModule();
  windowClass.lpszClassName = kWindowThreadClass;
  RegisterClassExA(&windowClass);  // (already registered: the window is still made)
  start->taskWindow = CreateWindowExA(0, kWindowThreadClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                      nullptr, windowClass.hInstance, nullptr);
  const bool running = start->taskWindow != nullptr;
  SetEvent(start->ready);  // `start` is not touched after this
  if (!running) return 1;
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}

std::mutex g_windowThreadMutex;
HWND g_taskWindow = nullptr;
DWORD g_windowThreadId = 0;

// The window thread's task window; null when the thread cannot be started.
HWND TaskWindow() {
  std::lock_guard<std::mutex> lock(g_windowThreadMutex);
  if (g_taskWindow != nullptr) return g_taskWindow;
  ThreadStart start{CreateEventA(nullptr, TRUE, FALSE, nullptr), nullptr};
  if (start.ready == nullptr) return nullptr;
  DWORD id = 0;
  const HANDLE thread = CreateThread(nullptr, 0, WindowThreadMain, &start, 0, &id);
  if (thread != nullptr) {
    WaitForSingleObject(start.ready, INFINITE);
    CloseHandle(thread);  // it runs on; nothing waits for its end
  }
  CloseHandle(start.ready);
  if (start.taskWindow != nullptr) {
    g_taskWindow = start.taskWindow;
    g_windowThreadId = id;
  }
  return g_taskWindow;
}

// Runs `body` on the window thread and waits for it; false when the thread
// cannot be started.  While it waits the calling thread still answers
// messages sent to its own windows.
template <typename Body>
bool OnWindowThread(Body&& body) {
  const HWND taskWindow = TaskWindow();
  if (taskWindow == nullptr) return false;
  if (GetCurrentThreadId() == g_windowThreadId) {
    body();
    return true;
  }
  Task task{[](void* argument) { (*static_cast<Body*>(argument))(); }, &body};
  SendMessageA(taskWindow, kRunTask, 0, reinterpret_cast<LPARAM>(&task));
  return true;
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
  HWND window = nullptr;
  OnWindowThread([&] {
    window = CreateWindowExA(0, className, title, WS_DLGFRAME, CW_USEDEFAULT, CW_USEDEFAULT,
                             outerWidth, outerHeight, nullptr, nullptr,
                             static_cast<HINSTANCE>(module), nullptr);
  });
  return window;
}

void ShowLiveWindow(void* window) {
  OnWindowThread([&] { ShowWindow(static_cast<HWND>(window), SW_SHOW); });
}

bool DestroyLiveWindow(void* window) {
  // Both steps run; either one failing is reported.
  bool minimised = false;
  bool destroyed = false;
  OnWindowThread([&] {
    minimised = CloseWindow(static_cast<HWND>(window)) != 0;
    destroyed = DestroyWindow(static_cast<HWND>(window)) != 0;
  });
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
