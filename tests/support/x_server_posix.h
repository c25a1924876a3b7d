// An X server of the test's own (Xvfb) and what a test reads from it: windows'
// pixels, class, title, map state and geometry.  Linux only; nothing here
// needs GoogleTest, so that the benchmarks use it too.  Link X11::X11.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/picture.h"

struct _XDisplay;  // Xlib's Display

namespace testsupport {


// Xvfb on a display number that no other server uses (-displayfd), with
// -nolisten tcp and -noreset.  While it runs, DISPLAY names it for the whole
// process; the destructor ends it and gives DISPLAY its old value back.
class XServer {
 public:
  struct Options {
    int32_t width = 1280;
    int32_t height = 1024;
    bool sharedMemory = true;  // false: -extension MIT-SHM, a server without it
  };

  XServer() : XServer(Options{}) {}
  explicit XServer(const Options& options);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // The server accepts connections.  Otherwise Error() tells why.
  bool Started() const { return started_; }
  const std::string& Error() const { return error_; }
  // ":N"
  const std::string& Name() const { return name_; }
  // Ends the server now, as when it goes away under its clients (DISPLAY stays).
  void Kill();

 private:
  bool Start(const Options& options);

  int pid_ = -1;
  bool started_ = false;
  std::string error_;
  std::string name_;
  bool hadDisplay_ = false;
  std::string oldDisplay_;
};

struct WindowFacts {
  bool exists = false;
  std::string instanceName;   // WM_CLASS
  std::string className;
  std::string title;          // WM_NAME
  std::string titleType;      // its property type ("STRING")
  std::string utf8Title;      // _NET_WM_NAME
  std::string utf8TitleType;  // "UTF8_STRING"
  bool topLevel = false;      // a child of the root window
  bool inputOutput = false;
  bool mapped = false;        // IsViewable
  long eventMasks = -1;       // what all clients together select on it
  int32_t x = 0, y = 0;
  int32_t width = 0, height = 0;  // inside the border
  int32_t border = 0;
  int32_t outerWidth = 0, outerHeight = 0;  // with the border (no window manager)
};

// A connection of the test's own to $DISPLAY; its protocol errors are ignored
// (a window that is gone reads as not existing).  For windows that stand in
// for the application's, which live as long as the connection.
class XClient {
 public:
  XClient();
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  bool Open() const { return display_ != nullptr; }
  // A mapped top-level window at (0, 0) with a white background; depth 0: the
  // screen's, 32: of the screen's 32-bit TrueColor visual.  0 on failure.
  unsigned long CreateWindow(int32_t width, int32_t height, int depth = 0);
  bool DestroyWindow(unsigned long window);
  // Changes the window's size (what an application does to its own window).
  bool Resize(unsigned long window, int32_t width, int32_t height);

  WindowFacts Facts(unsigned long window);
  // width x height pixels of the window from (x, y), as XGetImage returns them
  // (the window must be mapped and on the screen); empty when they cannot be read.
  Picture Read(unsigned long window, int32_t x, int32_t y, int32_t width, int32_t height);

 private:
  ::_XDisplay* display_ = nullptr;
};

// The same, each on a connection of its own for the call.
WindowFacts ReadWindowFacts(unsigned long window);
Picture ReadClient(unsigned long window, int32_t width, int32_t height);

// Reads width x height pixels from the window's top-left corner until
// accept(picture) holds or `limit` has passed, running draw() (when given)
// before each try; the last picture read.
Picture WaitForClient(unsigned long window, int32_t width, int32_t height,
                      const std::function<bool(const Picture&)>& accept,
                      std::chrono::milliseconds limit, const std::function<void()>& draw = {});

}  // namespace testsupport
