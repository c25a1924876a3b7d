#include "display/live_view.h"

#include "device/camera_device.h"

namespace kit {

int32_t PrepareDisplay(CameraDevice& device, int32_t width, int32_t height, int32_t roiIndex) {
  RoiChannel* channel = device.EnsureChannel(roiIndex);
  if (channel == nullptr) return VARNEL_ERR_NOT_OPEN;
  if (channel->displayPrepared) return 0;
  if (channel->displayEnabled.load() != 0) {
    channel->ownsWindow = false;
    if (channel->targetWindow == nullptr) {
      const int32_t result = RegisterAndCreateWindow(*channel, width, height);
      if (result != 0) return result;
      channel->targetWindow = channel->ownWindow;
      channel->ownsWindow = true;
    }
    const int32_t result =
        InitRenderer(*channel, channel->targetWindow, 1, width, height, device.display.renderMode.load());
    if (result != 0) return result;
    if (channel->ownsWindow) ShowOwnWindow(*channel);
    device.display.ready.store(true);
  }
  channel->displayPrepared = true;
  return 0;
}

int32_t ReleaseDisplay(CameraDevice& device, int32_t roiIndex, int32_t width, int32_t height,
                       int32_t destroyChannel) {
  RoiChannel* channel = device.Channel(roiIndex);
  if (channel == nullptr) return 0;
  if (channel->displayPrepared) {
    if (channel->displayEnabled.load() != 0) {
      if (channel->ownsWindow) {
        const int32_t result = DestroyLiveWindow(*channel);
        if (result != 0) return result;
      }
      ReleaseRenderer(*channel, channel->targetWindow, width, height, device.display.renderMode.load());
    }
    channel->displayPrepared = false;
  }
  if (destroyChannel == 1) device.DeleteChannel(roiIndex);
  return 0;
}

}  // namespace kit
