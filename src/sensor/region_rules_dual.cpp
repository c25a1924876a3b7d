// The dual-region models (SensorType 9, 10, 28, 29).  The device
// holds a set of property 93 regions; property 27 selects the region whose
// window the next SetResolution sets.  Region number 1 is the base region
// (channel 0), regions 2-4 are added one after another above the highest one
// (each with a channel of its own) and removed from the top; region number 0
// is a single window that excludes the others.
#include <algorithm>

#include "VarnelSDK.h"
#include "device/camera_device.h"
#include "display/live_view.h"
#include "params/parameters.h"
#include "sensor/region_channels.h"
#include "sensor/region_rules.h"
#include "sensor/region_rules_steps.h"
#include "sensor/region_select.h"
#include "sensor/sensor_modes.h"
#include "usbio/properties.h"
#include "usbio/usb_io.h"

namespace kit {
namespace {

using regions::Restart;
using regions::Started;
using regions::Window;

constexpr int32_t kHighestDualRegion = 4;

// The stops of steps 1 to 3 keep the channels and return the trigger mode to
// free running.
int32_t StopKeepingRegions(CameraDevice& device) { return regions::Stop(device, true, false); }

int32_t SetProperty(const CameraDevice& device, int32_t property, int32_t value) {
  return usbio::SetReg(device.cameraIndex, property, value);
}

// Region 1's saved window, re-sent whenever the set is rebuilt.
int32_t SendRegion1Window(const CameraDevice& device) {
  const GeometryState& g = device.geometry;
  return usbio::SetResolution(device.cameraIndex, g.region1Width, g.region1Height,
                              g.region1OffsetX, g.region1OffsetY);
}

// Steps 1.4 / 2.4 and 1.5 / 2.5: the mode, then the window of channel 0's
// region.  `result` receives the device's answer (not returned at once).
int32_t SendBaseWindow(CameraDevice& device, const Window& w, int32_t* result) {
  if (EnsureSensorMode(device) != 0) return VARNEL_ERR_ARGUMENT;
  *result = usbio::SetResolution(device.cameraIndex, w.width, w.height, w.offsetX, w.offsetY);
  if (*result == 0) regions::Resize(*device.Channel(0), w);
  return 0;
}

// Step 3.5 to 3.7: the channel of the selected region, created when missing
// (its display is prepared by SetResolutionParam or the next change), else
// re-prepared for a new size.
//
// Choice: the channel takes the new size only when the device accepted the
// window (`accepted`); a refused window leaves an existing channel as it was
// and a new one at 0 x 0.  The rules as written let the channel take the size whatever
// the device said, but every consumer sizes its reads of a frame by its
// channel: a window the device refused (one larger than the sensor, say)
// would have the processing thread, the live view and the recorder read past
// the device's frame buffers.
int32_t UpdateRegionChannel(CameraDevice& device, const Window& w, bool accepted) {
  int32_t k = 0;
  if (SelectedRoiIndex(device, &k) != 0) return VARNEL_ERR_NOT_OPEN;
  RoiChannel* channel = device.Channel(k);
  if (channel == nullptr) {
    channel = device.EnsureChannel(k);
    if (channel == nullptr) return VARNEL_ERR_NOT_OPEN;  // region number 0: no channel
    if (!accepted) return 0;
  } else {
    if (!accepted) return 0;
    if (regions::SizeDiffers(*channel, w) &&
        regions::ReleaseForNewSize(device, k, *channel) != 0) {
      return VARNEL_ERR_NOT_OPEN;
    }
    if (PrepareDisplay(device, w.width, w.height, k) != 0) return VARNEL_ERR_NOT_OPEN;
    channel = device.Channel(k);
  }
  regions::Resize(*channel, w);
  return 0;
}

// Steps 1 to 5: enabling region number r.
int32_t Enable(CameraDevice& device, int32_t r, const Window& w) {
  GeometryState& g = device.geometry;
  RoiChannel* channel0 = device.Channel(0);
  int32_t result = VARNEL_ERR_NOT_OPEN;
  bool stopped = false;
  int32_t code = 0;
  if (r == 1) {
    g.roiCount.store(std::max(g.roiCount.load(), 1));
    g.region1Width = w.width;
    g.region1Height = w.height;
    g.region1OffsetX = w.offsetX;
    g.region1OffsetY = w.offsetY;
    g.region1Defined = 1;
    // Region 0's saved size plus the new window: the frame size channel 0
    // would have; only another size needs the stop.  (In 64 bits: the
    // application's window may be as large as int32 goes.)
    const int64_t frameWidth = int64_t{g.region0Width} + w.width;
    const int64_t frameHeight = int64_t{g.region0Height} + w.height;
    if ((frameWidth != channel0->width.load() || frameHeight != channel0->height.load()) &&
        Started(device)) {
      if ((code = StopKeepingRegions(device)) != 0) return code;
      stopped = true;
    }
    if ((code = SendBaseWindow(device, w, &result)) != 0) return code;
  } else if (r == 0) {
    if (g.roiCount.load() > 1) return VARNEL_ERR_NOT_OPEN;
    g.region0Width = w.width;
    g.region0Height = w.height;
    g.region0Defined = 1;
    if (Started(device)) {  // whatever the size
      if ((code = StopKeepingRegions(device)) != 0) return code;
      stopped = true;
    }
    if ((code = SendBaseWindow(device, w, &result)) != 0) return code;
  } else if (r >= 2) {
    // Choice: region numbers above 4 address nothing in the set.
    if (r > kHighestDualRegion) return VARNEL_ERR_NOT_OPEN;
    if (g.region0Defined == 1) return VARNEL_ERR_NOT_OPEN;
    // A region can only be added directly above the highest one.
    if (g.roiCount.load() < r - 1) return VARNEL_ERR_NOT_OPEN;
    if (g.roiCount.load() == 1) {
      // Region 2 joins the base region: the set is rebuilt, region 1's window
      // first.
      g.roiCount.store(r);
      if (Started(device)) {
        if ((code = StopKeepingRegions(device)) != 0) return code;
        stopped = true;
      }
      if ((code = SetProperty(device, usbio::prop::kRegion, 1)) != 0) return code;
      if ((code = SetProperty(device, usbio::prop::kRegionSetSize, r)) != 0) return code;
      if ((code = SendRegion1Window(device)) != 0) return code;
      if ((code = SetProperty(device, usbio::prop::kRegion, 2)) != 0) return code;
    } else if (g.roiCount.load() < r) {
      g.roiCount.store(r);
      if ((code = SetProperty(device, usbio::prop::kRegionSetSize, r)) != 0) return code;
    }
    result = usbio::SetResolution(device.cameraIndex, w.width, w.height, w.offsetX, w.offsetY);
    if ((code = UpdateRegionChannel(device, w, result == 0)) != 0) return code;
  }
  // A negative region number: nothing is sent, result stays -1.
  if (stopped) {
    // The selection returns to region 1.
    if ((code = SetProperty(device, usbio::prop::kRegion, 1)) != 0) return code;
    if ((code = Restart(device)) != 0) return code;
  }
  return result;
}

// Steps 6 to 8: disabling region number r on a started camera.
int32_t DisableStarted(CameraDevice& device, int32_t r, const Window& w) {
  GeometryState& g = device.geometry;
  int32_t code = 0;
  if (r == 1) {
    if (g.roiCount.load() > 1) return VARNEL_ERR_NOT_OPEN;
    g.region1Defined = 0;
    if (g.region0Defined == 0) return regions::ReturnToFullFrame(device);
    return 0;
  }
  if (r == 0) {
    g.region0Defined = 0;
    g.region0Width = 0;
    g.region0Height = 0;
    if (g.region1Defined == 0) return regions::ReturnToFullFrame(device);
    // Back to region 1's window: region 0's off, region 1 selected through the
    // parameter's set step (range check, then property 27), its window, and a
    // restart without the regions.
    code = usbio::SetResolution(device.cameraIndex, 0, 0, w.offsetX, w.offsetY);
    if (code != 0) return code;
    code = WriteParameter(device, usbio::prop::kRegion, 1);
    if (code == 0) code = SendRegion1Window(device);
    if (code == 0) code = regions::Stop(device, false, false);
    if (code == 0) code = Restart(device);
    // Choice: region 0's window is off in the device; should a later step
    // fail, the next start re-sends the mode, so that frames come again.
    if (code != 0) g.modeApplied = false;
    return code;
  }
  // Region 2 or more, or a negative number.
  const int32_t count = g.roiCount.load();
  if (count < r) return 0;                        // not in the set
  if (count > r) return VARNEL_ERR_NOT_OPEN;      // only the highest region can go
  g.roiCount.store(r - 1);
  if (SetProperty(device, usbio::prop::kRegionSetSize, r - 1) != 0) return VARNEL_ERR_NOT_OPEN;
  if (r - 1 == 1) {
    // Back to the base region alone: region 1 selected, its window re-sent.
    if ((code = SetProperty(device, usbio::prop::kRegion, 1)) != 0) return code;
    if ((code = SendRegion1Window(device)) != 0) return code;
  }
  if (RoiChannel* channel = device.Channel(r - 1)) {
    // Deleted while frames may arrive: retired, and freed once nothing can
    // hold it (ReclaimRetiredChannels at the end of the call).
    if (ReleaseDisplay(device, r - 1, channel->width.load(), channel->height.load(), 1) != 0) {
      return VARNEL_ERR_NOT_OPEN;
    }
  }
  return 0;
}

// Steps 9 and 10: disabling on a stopped camera resets the set from region 1.
int32_t DisableStopped(CameraDevice& device, int32_t r) {
  GeometryState& g = device.geometry;
  if (g.binSkipActive || r != 1) return 0;
  g.roiCount.store(1);
  if (SetProperty(device, usbio::prop::kRegionSetSize, 1) != 0) return VARNEL_ERR_NOT_OPEN;
  int32_t mode = 0;
  if (usbio::GetMode(device.cameraIndex, &mode) != 0) return VARNEL_ERR_NOT_OPEN;
  if (usbio::SetMode(device.cameraIndex, mode) != 0) return VARNEL_ERR_NOT_OPEN;
  return 0;
}

int32_t DualRegionRules(CameraDevice& device, const Window& w, int32_t active) {
  int32_t r = 0;
  if (ReadRegionNumber(device, &r) != 0) return VARNEL_ERR_NOT_OPEN;
  if (active == 1) return Enable(device, r, w);
  if (Started(device)) return DisableStarted(device, r, w);
  return DisableStopped(device, r);
}

}  // namespace

int32_t ApplyDualRegion(CameraDevice& device, int32_t width, int32_t height, int32_t offsetX,
                        int32_t offsetY, int32_t active) {
  const int32_t result = DualRegionRules(device, Window{width, height, offsetX, offsetY}, active);
  ReclaimRetiredChannels(device);
  return result;
}

}  // namespace kit
