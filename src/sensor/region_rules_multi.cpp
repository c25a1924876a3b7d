// The models with independent regions (device property 95 = 1).
// Regions 1-5 are enabled by a window and disabled by 0 x 0 on the selected
// region (property 27).  With property 96 = 1 all enabled regions arrive
// together in the frames of region index 0; otherwise each region arrives in
// frames of its own index, regions 2-5 with channels 1-4 of their own.
#include <algorithm>

#include "VarnelSDK.h"
#include "device/camera_device.h"
#include "display/live_view.h"
#include "sensor/region_channels.h"
#include "sensor/region_rules.h"
#include "sensor/region_rules_steps.h"
#include "sensor/region_select.h"
#include "sensor/sensor_modes.h"
#include "usbio/usb_io.h"

namespace kit {
namespace {

using regions::Restart;
using regions::Started;
using regions::Window;

int32_t SendWindow(const CameraDevice& device, const Window& w) {
  return usbio::SetResolution(device.cameraIndex, w.width, w.height, w.offsetX, w.offsetY);
}

// 0 x 0 switches the selected region off in the device.
int32_t SendRegionOff(const CameraDevice& device) {
  return usbio::SetResolution(device.cameraIndex, 0, 0, 0, 0);
}

// Step 6.3: the channel of region r >= 2 (index r - 1) is re-made for a new
// size and prepared (PrepareDisplay creates a missing channel, and its own
// live-view window when its display is enabled), then takes the size.  Only
// for a window the device accepted: every consumer sizes its reads of a
// frame by its channel, and a refused window (one larger than the sensor,
// say) would have them read past the device's frame buffers.
int32_t PrepareRegionChannel(CameraDevice& device, int32_t r, const Window& w) {
  const int32_t k = r - 1;
  if (RoiChannel* channel = device.Channel(k)) {
    if (regions::SizeDiffers(*channel, w) &&
        regions::ReleaseForNewSize(device, k, *channel) != 0) {
      return VARNEL_ERR_NOT_OPEN;
    }
  }
  if (PrepareDisplay(device, w.width, w.height, k) != 0) return VARNEL_ERR_NOT_OPEN;
  RoiChannel* channel = device.Channel(k);
  if (channel == nullptr) return VARNEL_ERR_NOT_OPEN;
  regions::Resize(*channel, w);
  return 0;
}

int32_t MultiRegionRules(CameraDevice& device, const Window& w, int32_t active) {
  // Step 1.
  int32_t r = 0;
  int32_t together = 0;
  if (ReadRegionNumber(device, &r) != 0) return VARNEL_ERR_NOT_OPEN;
  if (ReadRegionZeroOnly(device, &together) != 0) return VARNEL_ERR_NOT_OPEN;
  // Choice: a number outside 0-5 addresses no region record.
  if (r < 0 || r > kHighestRegionNumber) return VARNEL_ERR_NOT_OPEN;

  // Step 2: region number 0 only sends the window.
  if (r == 0) {
    if (EnsureSensorMode(device) != 0) return VARNEL_ERR_ARGUMENT;
    return SendWindow(device, w);
  }

  // Steps 3 and 4.
  GeometryState& g = device.geometry;
  if (active == 1) {
    g.regionEnabled[r - 1] = 1;
  } else {
    if (r == 1 && g.roiCount.load() > 1) return VARNEL_ERR_REGION;
    g.regionEnabled[r - 1] = 0;
  }
  g.roiCount.store(static_cast<int32_t>(
      std::count(g.regionEnabled.begin(), g.regionEnabled.end(), 1)));

  RoiChannel* channel0 = device.Channel(0);
  bool stopped = false;
  int32_t result = 0;
  int32_t code = 0;
  if (active == 1 && together == 1) {
    // Step 5: a size change of the shared frame restarts, keeping the trigger.
    if ((w.width != g.regionWidth[r] || w.height != g.regionHeight[r]) && Started(device)) {
      if ((code = regions::Stop(device, false, true)) != 0) return code;
      stopped = true;
    }
    if (EnsureSensorMode(device) != 0) return VARNEL_ERR_ARGUMENT;
    result = SendWindow(device, w);
  } else if (active == 1) {
    // Step 6: only the first enabled region changes channel 0's frames.
    if (regions::SizeDiffers(*channel0, w) && Started(device) && g.roiCount.load() < 2) {
      if ((code = regions::Stop(device, false, false)) != 0) return code;
      stopped = true;
    }
    if (EnsureSensorMode(device) != 0) return VARNEL_ERR_ARGUMENT;
    result = SendWindow(device, w);
    // Region 1 uses channel 0, whose size StartCamera sets.  Choice: a
    // window the device refused changes no channel (see PrepareRegionChannel).
    if (r >= 2 && result == 0 && (code = PrepareRegionChannel(device, r, w)) != 0) return code;
  } else {
    if (together == 1) {
      // Step 7.
      if (Started(device) && r > 1) {
        if ((code = regions::Stop(device, false, false)) != 0) return code;
        stopped = true;
      }
      result = SendRegionOff(device);
    } else {
      // Step 8: the region's channel goes while frames may arrive; it is
      // retired and freed once nothing can hold it (ReclaimRetiredChannels at
      // the end of the call).
      if (EnsureSensorMode(device) != 0) return VARNEL_ERR_ARGUMENT;
      result = SendRegionOff(device);
      if (g.roiCount.load() > 0 && r >= 2) {
        if (RoiChannel* channel = device.Channel(r - 1)) {
          if (ReleaseDisplay(device, r - 1, channel->width.load(), channel->height.load(), 1) !=
              0) {
            return VARNEL_ERR_NOT_OPEN;
          }
        }
      }
    }
    // Step 9: the last region off returns to the full frame.
    if (g.roiCount.load() == 0) {
      if (Started(device)) {
        if ((code = regions::ReturnToFullFrame(device)) != 0) return code;
      } else {
        g.modeApplied = false;
        if (EnsureSensorMode(device) != 0) return VARNEL_ERR_ARGUMENT;
      }
    }
  }
  // Step 10.
  if (stopped && (code = Restart(device)) != 0) return code;
  // Steps 11 and 12.
  if (result != 0) return result;
  g.regionWidth[r] = w.width;
  g.regionHeight[r] = w.height;
  g.roiActive[r] = active;
  return 0;
}

}  // namespace

int32_t ApplyMultiRegion(CameraDevice& device, int32_t width, int32_t height, int32_t offsetX,
                         int32_t offsetY, int32_t active) {
  const int32_t result = MultiRegionRules(device, Window{width, height, offsetX, offsetY}, active);
  ReclaimRetiredChannels(device);
  return result;
}

}  // namespace kit
