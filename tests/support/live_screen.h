// The live view as a user sees it, the same on both window systems: a display
// of the test's own (Xvfb; under Wine the shared one), windows that stand in
// for the application's, the kit's own windows found by their class, and the
// pixels a window shows, read back from the screen.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// 3 bytes a pixel (blue, green, red), top row first, no padding.
struct Shot {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;
  bool Empty() const { return pixels.empty(); }
  const uint8_t* At(int32_t x, int32_t y) const {
    return pixels.data() + (static_cast<size_t>(y) * width + x) * 3;
  }
};

struct LiveWindowFacts {
  bool exists = false;
  std::string className;
  std::string title;
  bool shown = false;
  int32_t outerWidth = 0;
  int32_t outerHeight = 0;
};

class LiveScreen {
 public:
  LiveScreen();
  ~LiveScreen();
  LiveScreen(const LiveScreen&) = delete;
  LiveScreen& operator=(const LiveScreen&) = delete;

  // The display can be used; else Error() says why.
  bool Ready() const;
  std::string Error() const;

  // A shown window of the test's own with this client size (the
  // "application's" window), as the handle the kit takes; null on failure.
  void* OpenAppWindow(int32_t width, int32_t height);
  void Resize(void* window, int32_t width, int32_t height);
  // The kit's own window of that class, or null.
  void* FindOwnWindow(const std::string& className);
  LiveWindowFacts Facts(void* window);

  // Reads width x height pixels of the window's client area until accept()
  // holds or `limit` passes (dispatching the thread's messages meanwhile); the
  // last picture.
  Shot WaitFor(void* window, int32_t width, int32_t height,
               const std::function<bool(const Shot&)>& accept,
               std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Lets the window system run for a while (messages dispatched).
  void Pump(std::chrono::milliseconds duration);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace testsupport
