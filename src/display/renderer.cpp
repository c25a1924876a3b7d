// The GDI-style renderer (render mode 0): a 24-bit surface of the channel's
// image size, joined to the target window, copied out one to one, stretched or
// in part by the display mode.  Render mode 1 goes to the accelerated renderer
// (display/accelerated_renderer.h).
#include "VarnelSDK.h"
#include "display/accelerated_renderer.h"
#include "display/live_view.h"
#include "platform/live_window.h"
#include "sensor/roi_channel.h"

namespace kit {
namespace {

constexpr int32_t kGdiRenderer = 0;
constexpr int32_t kAcceleratedRenderer = 1;

// Mode 1's rectangle: the window's client area, and nearest-neighbour stretching.
bool CaptureStretchArea(ChannelDisplay& live, void* window, platform::Surface* surface) {
  int32_t width = 0;
  int32_t height = 0;
  if (!platform::ClientSize(window, &width, &height)) return false;
  if (surface == nullptr || !platform::SetNearestStretch(surface)) return false;
  live.displayRect = DisplayRect{0, 0, width, height};
  return true;
}

}  // namespace

int32_t InitRenderer(RoiChannel& channel, void* window, int32_t clear, int32_t width,
                     int32_t height, int32_t renderMode) {
  if (renderMode == kAcceleratedRenderer) {
    return InitAcceleratedRenderer(channel, window, width, height);
  }
  if (renderMode != kGdiRenderer) return VARNEL_ERR_NOT_OPEN;
  ChannelDisplay& live = channel.live;
  platform::Surface* surface = platform::CreateSurface(window, width, height);
  if (surface == nullptr) return VARNEL_ERR_NOT_OPEN;
  platform::Surface* previous = nullptr;
  {
    std::lock_guard<std::mutex> lock(live.drawMutex);
    if (live.displayMode == 1 && !CaptureStretchArea(live, window, surface)) {
      platform::DestroySurface(surface);
      return VARNEL_ERR_NOT_OPEN;
    }
    previous = live.surface;
    live.surface = surface;
  }
  platform::DestroySurface(previous);  // a renderer set up twice keeps only the new one
  if (clear == 1) platform::FillBlack(surface, width, height);
  return 0;
}

void DrawFrame(RoiChannel& channel, const FrameView& frame, int32_t renderMode) {
  if (renderMode == kAcceleratedRenderer) {
    DrawAccelerated(channel, frame);
    return;
  }
  if (renderMode != kGdiRenderer || frame.height > kMaxDrawnRows) return;
  ChannelDisplay& live = channel.live;
  std::lock_guard<std::mutex> lock(live.drawMutex);
  if (live.surface == nullptr || frame.pixels == nullptr) return;
  platform::CopyIn(live.surface, frame.pixels, frame.width, frame.height);
  const DisplayRect& r = live.displayRect;
  switch (live.displayMode) {
    case 0:
      platform::CopyOut(live.surface, 0, 0, frame.width, frame.height);
      break;
    case 1:
      platform::StretchOut(live.surface, r.right, r.bottom, frame.width, frame.height);
      break;
    case 2:
      platform::CopyOut(live.surface, r.left, r.top, r.right - r.left, r.bottom - r.top);
      break;
    default:
      break;
  }
}

void ReleaseRenderer(RoiChannel& channel, void* window, int32_t width, int32_t height,
                     int32_t renderMode) {
  (void)window;  // the surface knows its window
  if (renderMode == kAcceleratedRenderer) {
    ReleaseAcceleratedRenderer(channel);
    return;
  }
  if (renderMode != kGdiRenderer) return;
  ChannelDisplay& live = channel.live;
  platform::Surface* surface = nullptr;
  {
    std::lock_guard<std::mutex> lock(live.drawMutex);
    surface = live.surface;
    live.surface = nullptr;
  }
  if (surface == nullptr) return;  // already let go with its own window
  platform::FillBlack(surface, width, height);
  platform::DestroySurface(surface);
}

ChannelDisplay::~ChannelDisplay() {
  DeleteAcceleratedRenderer(accelerated);  // before the window it draws into
  platform::DestroySurface(surface);
  if (ownWindow != nullptr) platform::DestroyLiveWindow(ownWindow);
  if (moduleHandle != nullptr) platform::UnregisterLiveWindowClass(windowClassName.get(), moduleHandle);
}

}  // namespace kit
