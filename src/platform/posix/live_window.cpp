// Live-view windows on X11, and the kit's server connections.
//
// Each own window has a connection of its own, found through a table by the
// window's id; ClientSize of any other window asks on one shared query
// connection.  Window calls are rare: each batch of requests ends with XSync,
// so that the result is final (and visible to other clients) when the call
// returns.
//
// Errors.  Xlib hands a protocol error to the process's error handler (by
// default: print and exit) from several paths, among them a flush of a full
// request buffer; an extension's XESetError hook is asked only on the reply
// path.  The per-display wire-to-error converters are asked on every path, so
// the kit's connections install one that drops the error for every code.  The
// I/O error handler is process-wide and its default exits before the
// per-display exit handler runs: the kit installs one, once, that returns for
// its own connections and passes every other display to the handler it
// replaced.  An application that installs its own later takes over for all.
//
// No XInitThreads: libX11 1.8 makes every display thread-safe by itself, and
// each of the kit's connections is used by one thread at a time in any case.
// What is shared between connections is libXext's lists of the connections
// of each extension: see ExtensionListLock.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Xlibint.h (XESetWireToError) defines min and max as macros: after the C++ headers.
#include <X11/Xatom.h>
#include <X11/Xlibint.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#undef min
#undef max

#include "platform/live_window.h"
#include "platform/posix/live_window_x11.h"

namespace platform {
namespace x11 {
namespace {

thread_local uint64_t t_errors = 0;

Bool DropError(Display*, XErrorEvent*, xError*) {
  ++t_errors;
  return False;  // not for the error handler
}

// The kit's open displays, for the I/O error handler.  Never held across an
// Xlib call.
std::mutex g_displaysMutex;
std::vector<Display*> g_displays;
XIOErrorHandler g_previousIoHandler = nullptr;
std::once_flag g_ioHandlerOnce;

bool IsKitDisplay(Display* display) {
  std::lock_guard<std::mutex> lock(g_displaysMutex);
  return std::find(g_displays.begin(), g_displays.end(), display) != g_displays.end();
}

int IoError(Display* display) {
  if (IsKitDisplay(display)) return 0;  // the connection's exit handler marks it lost
  return g_previousIoHandler != nullptr ? g_previousIoHandler(display) : 0;
}

std::mutex g_extensionListMutex;

}  // namespace

std::unique_lock<std::mutex> ExtensionListLock() {
  return std::unique_lock<std::mutex>(g_extensionListMutex);
}

uint64_t ErrorsSeen() { return t_errors; }

void Connection::Lost(Display*, void* self) {
  static_cast<Connection*>(self)->lost_.store(true, std::memory_order_relaxed);
}

bool Connection::Open() {
  Close();
  std::call_once(g_ioHandlerOnce, [] { g_previousIoHandler = XSetIOErrorHandler(IoError); });
  const auto lock = ExtensionListLock();
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  {
    std::lock_guard<std::mutex> displays(g_displaysMutex);
    g_displays.push_back(display);
  }
  for (int code = 1; code < 256; ++code) XESetWireToError(display, code, DropError);
  XSetIOErrorExitHandler(display, &Connection::Lost, this);
  lost_.store(false, std::memory_order_relaxed);
  display_ = display;
  // The connection joins MIT-SHM's list now (a surface asks for it later; the
  // answer is kept with the connection).
  XShmQueryExtension(display);
  return true;
}

void Connection::Close() {
  if (display_ == nullptr) return;
  if (lost_.load(std::memory_order_relaxed)) {
    // Once the server has gone, XCloseDisplay can wait for ever for the
    // display's lock, which the I/O error path left taken: the client side is
    // left as it is (it stays a kit display for the I/O error handler).
    display_ = nullptr;
    return;
  }
  {
    const auto lock = ExtensionListLock();
    XCloseDisplay(display_);
  }
  {
    std::lock_guard<std::mutex> lock(g_displaysMutex);
    g_displays.erase(std::remove(g_displays.begin(), g_displays.end(), display_), g_displays.end());
  }
  display_ = nullptr;
}

}  // namespace x11

namespace {

using x11::Connection;

Window WindowId(void* window) { return static_cast<Window>(reinterpret_cast<uintptr_t>(window)); }

// X11 sizes are 16-bit, and 0 is not one.
unsigned int WindowDimension(int32_t value) {
  return static_cast<unsigned int>(std::clamp<int32_t>(value, 1, 32767));
}

// _NET_WM_NAME is UTF-8: a title that is not is taken as Latin-1, as WM_NAME's
// STRING type is.
bool IsUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                            : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
    }
    i += length;
  }
  return true;
}

std::string Utf8Title(const std::string& title) {
  if (IsUtf8(title)) return title;
  std::string utf8;
  for (const char c : title) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8 += c;
    } else {
      utf8 += static_cast<char>(0xC0 | byte >> 6);
      utf8 += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return utf8;
}

// The own windows, each with its connection.  Calls on a window's connection
// are made under the table's lock.
std::mutex g_windowsMutex;
std::map<Window, std::unique_ptr<Connection>> g_windows;

// The connection for questions about windows that are not the kit's.
std::mutex g_queryMutex;
Connection g_query;

int g_moduleToken = 0;

}  // namespace

ClassResult RegisterLiveWindowClass(const char*, void** module) {
  if (module != nullptr) *module = &g_moduleToken;
  return ClassResult::kOk;
}

bool UnregisterLiveWindowClass(const char*, void*) { return true; }

void* CreateLiveWindow(const char* className, const char* title, void*, int32_t outerWidth,
                       int32_t outerHeight) {
  auto connection = std::make_unique<Connection>();
  if (!connection->Open()) return nullptr;
  Display* display = connection->display();
  const int screen = DefaultScreen(display);

  // Without a window manager the outer size is the size plus twice the border.
  XSetWindowAttributes attributes{};
  attributes.background_pixel = BlackPixel(display, screen);
  attributes.event_mask = NoEventMask;
  const uint64_t errors = x11::ErrorsSeen();
  const Window window = XCreateWindow(
      display, RootWindow(display, screen), 0, 0, WindowDimension(outerWidth),
      WindowDimension(outerHeight), 0, CopyFromParent, InputOutput, CopyFromParent,
      CWBackPixel | CWEventMask, &attributes);
  XFlush(display);
  if (!connection->Usable()) return nullptr;

  std::string name = className != nullptr ? className : "";
  XClassHint hint{};
  hint.res_name = name.data();
  hint.res_class = name.data();
  XSetClassHint(display, window, &hint);
  XFlush(display);
  if (!connection->Usable()) return nullptr;

  const std::string text = title != nullptr ? title : "";
  XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<int>(text.size()));
  XFlush(display);
  if (!connection->Usable()) return nullptr;
  const std::string utf8 = Utf8Title(text);
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                  XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()),
                  static_cast<int>(utf8.size()));
  XSync(display, False);
  if (!connection->Usable() || x11::ErrorsSeen() != errors) return nullptr;  // closing destroys it

  std::lock_guard<std::mutex> lock(g_windowsMutex);
  g_windows[window] = std::move(connection);
  return reinterpret_cast<void*>(static_cast<uintptr_t>(window));
}

void ShowLiveWindow(void* window) {
  std::lock_guard<std::mutex> lock(g_windowsMutex);
  const auto found = g_windows.find(WindowId(window));
  if (found == g_windows.end() || !found->second->Usable()) return;
  Display* display = found->second->display();
  XMapWindow(display, found->first);
  XSync(display, False);
}

bool DestroyLiveWindow(void* window) {
  std::unique_ptr<Connection> connection;
  {
    std::lock_guard<std::mutex> lock(g_windowsMutex);
    const auto found = g_windows.find(WindowId(window));
    if (found == g_windows.end()) return false;
    connection = std::move(found->second);
    g_windows.erase(found);
  }
  bool destroyed = false;
  if (connection->Usable()) {
    Display* display = connection->display();
    const uint64_t errors = x11::ErrorsSeen();
    XUnmapWindow(display, WindowId(window));
    XDestroyWindow(display, WindowId(window));
    XSync(display, False);
    destroyed = connection->Usable() && x11::ErrorsSeen() == errors;
  }
  connection->Close();  // the server destroys what the connection still had
  return destroyed;
}

bool ClientSize(void* window, int32_t* width, int32_t* height) {
  if (window == nullptr || width == nullptr || height == nullptr) return false;
  const auto query = [&](Display* display) {
    Window root = 0;
    int x = 0, y = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    if (XGetGeometry(display, WindowId(window), &root, &x, &y, &w, &h, &border, &depth) == 0) {
      return false;
    }
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    return true;
  };
  {
    std::lock_guard<std::mutex> lock(g_windowsMutex);
    const auto found = g_windows.find(WindowId(window));
    if (found != g_windows.end()) {
      return found->second->Usable() && query(found->second->display());
    }
  }
  std::lock_guard<std::mutex> lock(g_queryMutex);
  if (!g_query.Usable() && !g_query.Open()) return false;  // a lost server: try a new one
  return query(g_query.display()) && g_query.Usable();
}

}  // namespace platform
