// The live-view part of a region channel: the kit's own window, the renderer
// joined to the target window, and the display mode.
//
// Threads: A = application thread (start, stop, region and display-mode
// exports, renderer change), P = the camera's processing thread (draws).  The
// renderers and the display mode are guarded by `drawMutex`: P holds it for one
// draw, A for setting up, releasing or changing them, so a release never
// overlaps a draw and a draw never sees half a rectangle.  The accelerated
// renderer's release also waits, for a bounded time, until P's draw is over
// (acceleratedDrawing; see display/accelerated_renderer.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "util/text_buffer.h"

namespace platform {
class Surface;
}

namespace kit {

struct AcceleratedRenderer;

struct DisplayRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

struct ChannelDisplay {
  ChannelDisplay() = default;
  ~ChannelDisplay();  // lets the renderer and the own window go
  ChannelDisplay(const ChannelDisplay&) = delete;
  ChannelDisplay& operator=(const ChannelDisplay&) = delete;

  // A only.
  void* moduleHandle = nullptr;  // module the own window's class is registered under
  void* ownWindow = nullptr;     // live-view window created by the kit
  bool ownsWindow = false;       // the target window is ownWindow
  bool prepared = false;         // PrepareDisplay has completed
  std::unique_ptr<char[]> windowClassName = std::make_unique<char[]>(kTextBufferSize);
  std::unique_ptr<char[]> windowTitle = std::make_unique<char[]>(kTitleBufferSize);

  // A and P, under drawMutex.
  std::mutex drawMutex;
  int32_t displayMode = 0;  // 0 one to one, 1 stretched, 2 part
  DisplayRect displayRect;  // mode 1: the client area; mode 2: the part shown
  platform::Surface* surface = nullptr;  // the GDI-style renderer, while set up
  AcceleratedRenderer* accelerated = nullptr;  // render mode 1, from set-up to release

  // P sets it for the length of a render-mode-1 draw (also while it waits for
  // drawMutex); A's release of that renderer waits for it to clear.
  std::atomic<bool> acceleratedDrawing{false};
};

}  // namespace kit
