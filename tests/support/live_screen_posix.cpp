// The live screen on X11: an Xvfb of the test's own and a client connection.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <string>
#include <thread>

#include "support/live_screen.h"
#include "support/x_server_posix.h"

namespace testsupport {

struct LiveScreen::Impl {
  XServer server;
  // Null until the server has started. Declared after the server so that it is destroyed first,
  // while the server object still exists.
  std::unique_ptr<XClient> client;
};

namespace {

// The handle is the X window number itself, not an address, so window 0 (none) becomes a null
// pointer.
void* AsHandle(unsigned long window) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(window));
}
unsigned long AsWindow(void* handle) {
  return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(handle));
}

Shot ToShot(const Picture& picture) { return Shot{picture.width, picture.height, picture.pixels}; }

// Xlib's default handler ends the program on an error. A window can vanish between the listing and
// the query of its class; with this handler that query just fails.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// The top-level window whose WM_CLASS class is `className` (0: none).
unsigned long FindByClass(const std::string& className) {
  // A connection of its own, to the display that DISPLAY names, closed again before the return.
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 0;
  XErrorHandler previous = XSetErrorHandler(IgnoreErrors);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  unsigned long found = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
    for (unsigned int i = 0; i < count && found == 0; ++i) {
      XClassHint hint{};
      if (XGetClassHint(display, children[i], &hint) != 0) {
        if (hint.res_class != nullptr && className == hint.res_class) found = children[i];
        // Xlib allocates both strings for each window, so they are freed in every round, also
        // after a match.
        if (hint.res_name != nullptr) XFree(hint.res_name);
        if (hint.res_class != nullptr) XFree(hint.res_class);
      }
    }
    if (children != nullptr) XFree(children);
  }
  // The handler applies to the whole process. Waiting for the server's answers first lets late
  // errors reach the ignoring handler, not the restored one.
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return found;
}

}  // namespace

LiveScreen::LiveScreen() : impl_(std::make_unique<Impl>()) {
  if (impl_->server.Started()) impl_->client = std::make_unique<XClient>();
}
LiveScreen::~LiveScreen() = default;

// The other methods use the client without a check, so a test must see true here before it opens
// or resizes a window.
bool LiveScreen::Ready() const { return impl_->client != nullptr && impl_->client->Open(); }
std::string LiveScreen::Error() const {
  return impl_->server.Started() ? "no connection to the X server" : impl_->server.Error();
}

void* LiveScreen::OpenAppWindow(int32_t width, int32_t height) {
  return AsHandle(impl_->client->CreateWindow(width, height));
}

void LiveScreen::Resize(void* window, int32_t width, int32_t height) {
  impl_->client->Resize(AsWindow(window), width, height);
}

void* LiveScreen::FindOwnWindow(const std::string& className) { return AsHandle(FindByClass(className)); }

LiveWindowFacts LiveScreen::Facts(void* window) {
  const WindowFacts facts = ReadWindowFacts(AsWindow(window));
  LiveWindowFacts out;
  out.exists = facts.exists;
  out.className = facts.className;
  out.title = facts.title;
  out.shown = facts.mapped;
  out.outerWidth = facts.outerWidth;
  out.outerHeight = facts.outerHeight;
  return out;
}

Shot LiveScreen::WaitFor(void* window, int32_t width, int32_t height,
                         const std::function<bool(const Shot&)>& accept,
                         std::chrono::milliseconds limit) {
  // Each picture read is copied into a Shot before accept() sees it, so accept() never handles the
  // X11 side's own type.
  return ToShot(WaitForClient(
      AsWindow(window), width, height,
      [&](const Picture& picture) { return accept(ToShot(picture)); }, limit));
}

// Sleeping is enough here: unlike Windows, X has no message queue of the thread that must be
// served.
void LiveScreen::Pump(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace testsupport
