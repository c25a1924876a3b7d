#include "VarnelSDK.h"
#include "device/camera_device.h"
#include "display/live_view.h"
#include "platform/live_window.h"
#include "sensor/region_select.h"

namespace kit {

int32_t SetDisplayMode(CameraDevice& device, int32_t mode, int32_t left, int32_t top,
                       int32_t right, int32_t bottom) {
  int32_t roiIndex = 0;
  if (SelectedRoiIndex(device, &roiIndex) != 0) return VARNEL_ERR_NOT_OPEN;
  if (mode < 0 || mode > 2) return VARNEL_ERR_ARGUMENT;
  if (mode == 2 && (right < left || bottom < top)) return VARNEL_ERR_ARGUMENT;
  // The part's width and height are ints to the window and the renderers: a
  // part whose sides do not fit one is refused as well.
  if (mode == 2 && (int64_t{right} - left > INT32_MAX || int64_t{bottom} - top > INT32_MAX)) {
    return VARNEL_ERR_ARGUMENT;
  }
  RoiChannel* channel = device.Channel(roiIndex);
  if (channel == nullptr) return VARNEL_ERR_NOT_OPEN;
  ChannelDisplay& live = channel->live;
  // Mode 1 on a started camera stretches to the client area the window has now.
  DisplayRect clientArea;
  if (mode == 1 && device.acquisition.started.load()) {
    int32_t width = 0;
    int32_t height = 0;
    if (!platform::ClientSize(channel->targetWindow, &width, &height)) return 1;
    clientArea = DisplayRect{0, 0, width, height};
  }
  std::lock_guard<std::mutex> lock(live.drawMutex);
  if (mode == 1 && device.acquisition.started.load()) {
    if (live.surface == nullptr || !platform::SetNearestStretch(live.surface)) return 1;
    live.displayRect = clientArea;
  }
  if (mode == 2) live.displayRect = DisplayRect{left, top, right, bottom};
  live.displayMode = mode;
  return 0;
}

}  // namespace kit
