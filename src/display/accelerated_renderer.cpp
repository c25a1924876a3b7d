// Render mode 1.  The release's wait and drawMutex do two different jobs:
// drawMutex makes every use of the device exclusive (a draw holds it for its
// length, the set-up and the release take it to change the record), so no
// release ever overlaps a draw; the wait through acceleratedDrawing bounds how
// long the application's thread waits for a draw before it gives up, leaving
// the renderer in place, instead of blocking behind a draw that hangs.  A draw
// that starts after the wait is waited for by the mutex, and then finds no
// renderer.
#include "display/accelerated_renderer.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "VarnelSDK.h"
#include "display/convert_rows.h"
#include "platform/accelerated.h"
#include "platform/platform.h"
#include "sensor/roi_channel.h"

namespace kit {

int32_t InitDevice(AcceleratedRenderer& renderer, void* window, int32_t width, int32_t height) {
  if (renderer.device != nullptr &&
      (renderer.window != window || renderer.width != width || renderer.height != height)) {
    // A device kept from an abandoned release presents into its own window
    // with its own back-buffer size: one for this window and size replaces it.
    ReleaseDevice(renderer);
  }
  renderer.window = window;
  renderer.width = width;
  renderer.height = height;
  if (renderer.device != nullptr) return platform::kAcceleratedOk;
  return platform::CreateAcceleratedDevice(window, width, height, &renderer.device);
}

int32_t ClearWindow(AcceleratedRenderer& renderer, int32_t red, int32_t green, int32_t blue) {
  if (renderer.device == nullptr) return platform::kAcceleratedPointer;
  const auto byte = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
  return platform::ClearAccelerated(renderer.device, byte(red), byte(green), byte(blue));
}

int32_t UploadFrame(AcceleratedRenderer& renderer, const uint8_t* pixels, int32_t frameWidth,
                    int32_t frameHeight) {
  if (pixels == nullptr || renderer.device == nullptr) return platform::kAcceleratedPointer;
  platform::LockedBuffer locked;
  const int32_t status = platform::LockBackBuffer(renderer.device, &locked);
  if (status < 0) return status;
  const int32_t width = std::min({frameWidth, renderer.width, locked.width});
  const int32_t rows = std::min({frameHeight, renderer.height, locked.height});
  const int32_t pitchInPixels = locked.pitch / 4;
  // Rows of the frame are frameWidth pixels long whatever part is shown.
  if (width == frameWidth) {
    ConvertRows(locked.bits, pixels, width, rows, pitchInPixels);
  } else {
    for (int32_t y = 0; y < rows && width > 0; ++y) {
      ConvertRows(locked.bits + static_cast<size_t>(y) * static_cast<size_t>(locked.pitch),
                  pixels + static_cast<size_t>(y) * static_cast<size_t>(frameWidth) * 3, width, 1,
                  pitchInPixels);
    }
  }
  return platform::UnlockBackBuffer(renderer.device);
}

int32_t PresentFrame(AcceleratedRenderer& renderer, const uint8_t* pixels, int32_t frameWidth,
                     int32_t frameHeight) {
  if (renderer.device == nullptr) return platform::kAcceleratedPointer;
  if (renderer.height == 0) return platform::kAcceleratedFail;
  int32_t status = platform::CheckAccelerated(renderer.device);
  if (status < 0) return status;
  status = UploadFrame(renderer, pixels, frameWidth, frameHeight);
  if (status < 0) return status;
  return platform::PresentAccelerated(renderer.device);
}

void ReleaseDevice(AcceleratedRenderer& renderer) {
  platform::DestroyAcceleratedDevice(renderer.device);
  renderer.device = nullptr;
}

int32_t InitAcceleratedRenderer(RoiChannel& channel, void* window, int32_t width, int32_t height) {
  ChannelDisplay& live = channel.live;
  std::lock_guard<std::mutex> lock(live.drawMutex);
  if (live.accelerated == nullptr) {
    live.accelerated = new (std::nothrow) AcceleratedRenderer;
    if (live.accelerated == nullptr) return VARNEL_ERR_RENDERER;
  }
  int32_t status = InitDevice(*live.accelerated, window, width, height);
  if (status >= 0) status = ClearWindow(*live.accelerated, 0, 0, 0);
  return status < 0 ? VARNEL_ERR_RENDERER : VARNEL_OK;
}

void DrawAccelerated(RoiChannel& channel, const FrameView& frame) {
  ChannelDisplay& live = channel.live;
  live.acceleratedDrawing.store(true);
  {
    std::lock_guard<std::mutex> lock(live.drawMutex);
    if (live.accelerated != nullptr) {
      PresentFrame(*live.accelerated, frame.pixels, frame.width, frame.height);  // not examined
    }
  }
  live.acceleratedDrawing.store(false);
}

bool ReleaseAcceleratedRenderer(RoiChannel& channel) {
  ChannelDisplay& live = channel.live;
  // Nothing to wait for without a renderer.  (Only tried: a draw holds the
  // mutex for as long as it runs.)
  if (live.drawMutex.try_lock()) {
    const bool none = live.accelerated == nullptr;
    live.drawMutex.unlock();
    if (none) return true;
  }
  for (int32_t pauses = 0; live.acceleratedDrawing.load();) {
    platform::SleepMs(1);
    if (++pauses >= kReleaseDrawPauses && live.acceleratedDrawing.load()) return false;
  }
  platform::SleepMs(kReleaseSettleMs);
  AcceleratedRenderer* renderer = nullptr;
  {
    std::lock_guard<std::mutex> lock(live.drawMutex);
    renderer = live.accelerated;
    live.accelerated = nullptr;
  }
  DeleteAcceleratedRenderer(renderer);
  return true;
}

void DeleteAcceleratedRenderer(AcceleratedRenderer* renderer) {
  if (renderer == nullptr) return;
  ReleaseDevice(*renderer);
  delete renderer;
}

}  // namespace kit
