/*
 * Sets up and tears down a channel's display as one step each, with the channel's prepared flag
 * making a repeated call harmless. Set-up goes window, renderer, show, so an own window appears
 * only once its renderer exists; teardown destroys an own window first and then releases the
 * renderer.
 */
#include "display/live_view.h"

#include "VarnelSDK.h"
#include "device/camera_device.h"

namespace kit {

int32_t PrepareDisplay(CameraDevice& device, int32_t width, int32_t height, int32_t roiIndex) {
  RoiChannel* channel = device.EnsureChannel(roiIndex);
  if (channel == nullptr) return VARNEL_ERR_NOT_OPEN;
  ChannelDisplay& live = channel->live;
  if (live.prepared) return 0;
  if (channel->displayEnabled.load() != 0) {
    live.ownsWindow = false;
    if (channel->targetWindow == nullptr) {
      const int32_t result = RegisterAndCreateWindow(*channel, width, height);
      if (result != 0) return result;
      channel->targetWindow = live.ownWindow;
      live.ownsWindow = true;
    }
    const int32_t result = InitRenderer(*channel, channel->targetWindow, 1, width, height,
                                        device.display.renderMode.load());
    if (result != 0) return result;
    if (live.ownsWindow) ShowOwnWindow(*channel);
    device.display.ready.store(true);
  }
  // Also set when the display is disabled, so enabling it later has no effect here until
  // ReleaseDisplay has cleared the flag.
  live.prepared = true;
  return 0;
}

int32_t ReleaseDisplay(CameraDevice& device, int32_t roiIndex, int32_t width, int32_t height,
                       int32_t destroyChannel) {
  RoiChannel* channel = device.Channel(roiIndex);
  if (channel == nullptr) return 0;
  ChannelDisplay& live = channel->live;
  if (live.prepared) {
    if (channel->displayEnabled.load() != 0) {
      if (live.ownsWindow) {
        const int32_t result = DestroyLiveWindow(*channel);
        // Returning here keeps prepared set and the channel undeleted, so a later call resumes the
        // teardown.
        if (result != 0) return result;
      }
      ReleaseRenderer(*channel, channel->targetWindow, width, height,
                      device.display.renderMode.load());
    }
    live.prepared = false;
  }
  if (destroyChannel == 1) device.DeleteChannel(roiIndex);
  return 0;
}

}  // namespace kit
