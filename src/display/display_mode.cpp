#include "VarnelSDK.h"
#include "device/camera_device.h"
#include "display/live_view.h"
#include "sensor/region_select.h"

namespace kit {

int32_t SetDisplayMode(CameraDevice& device, int32_t mode, int32_t left, int32_t top,
                       int32_t right, int32_t bottom) {
  int32_t roiIndex = 0;
  if (SelectedRoiIndex(device, &roiIndex) != 0) return VARNEL_ERR_NOT_OPEN;
  if (mode < 0 || mode > 2) return VARNEL_ERR_ARGUMENT;
  if (mode == 2 && (right < left || bottom < top)) return VARNEL_ERR_ARGUMENT;
  RoiChannel* channel = device.Channel(roiIndex);
  if (channel == nullptr) return VARNEL_ERR_NOT_OPEN;
  if (mode == 2) channel->displayRect = DisplayRect{left, top, right, bottom};
  if (mode == 1 && device.acquisition.started.load() && !CaptureClientArea(*channel)) return 1;
  channel->displayMode.store(mode);
  return 0;
}

}  // namespace kit
