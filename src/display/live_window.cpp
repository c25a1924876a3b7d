// The kit's own live-view window of a channel.
#include "VarnelSDK.h"
#include "display/accelerated_renderer.h"
#include "display/live_view.h"
#include "platform/live_window.h"
#include "sensor/roi_channel.h"

namespace kit {

int32_t RegisterAndCreateWindow(RoiChannel& channel, int32_t width, int32_t height) {
  ChannelDisplay& live = channel.live;
  const char* className = live.windowClassName.get();
  if (live.moduleHandle == nullptr) {
    void* module = nullptr;
    if (platform::RegisterLiveWindowClass(className, &module) != platform::ClassResult::kOk) {
      return VARNEL_ERR_BUSY;  // -4: no module, or the class cannot be registered
    }
    live.moduleHandle = module;
  }
  int32_t outerWidth = width;
  int32_t outerHeight = height;
  {
    std::lock_guard<std::mutex> lock(live.drawMutex);
    if (live.displayMode == 2) {
      outerWidth = live.displayRect.right - live.displayRect.left;
      outerHeight = live.displayRect.bottom - live.displayRect.top;
    }
  }
  live.ownWindow = platform::CreateLiveWindow(className, live.windowTitle.get(), live.moduleHandle,
                                              outerWidth, outerHeight);
  if (live.ownWindow == nullptr) {
    // Nothing is left behind: the next attempt registers the class afresh.
    platform::UnregisterLiveWindowClass(className, live.moduleHandle);
    live.moduleHandle = nullptr;
    return VARNEL_ERR_WINDOW_CREATE;
  }
  return 0;
}

int32_t DestroyLiveWindow(RoiChannel& channel) {
  ChannelDisplay& live = channel.live;
  if (live.moduleHandle == nullptr) return 0;
  if (live.ownWindow != nullptr) {
    // No draw may reach the window once its destruction has begun: the
    // renderers are let go with it (ReleaseRenderer then finds nothing to do).
    // (Under Wine a Direct3D present racing the window's destruction on its
    // own thread can wait for ever.)
    platform::Surface* surface = nullptr;
    AcceleratedRenderer* accelerated = nullptr;
    {
      std::lock_guard<std::mutex> lock(live.drawMutex);
      surface = live.surface;
      live.surface = nullptr;
      accelerated = live.accelerated;
      live.accelerated = nullptr;
    }
    platform::DestroySurface(surface);
    DeleteAcceleratedRenderer(accelerated);
    const bool destroyed = platform::DestroyLiveWindow(live.ownWindow);
    live.ownWindow = nullptr;
    if (!destroyed) return VARNEL_ERR_WINDOW_DESTROY;
  }
  if (!platform::UnregisterLiveWindowClass(live.windowClassName.get(), live.moduleHandle)) {
    return VARNEL_ERR_REGION;  // -8: the class cannot be unregistered
  }
  live.moduleHandle = nullptr;
  live.ownsWindow = false;
  return 0;
}

void ShowOwnWindow(RoiChannel& channel) {
  if (channel.live.ownWindow != nullptr) platform::ShowLiveWindow(channel.live.ownWindow);
}

}  // namespace kit
