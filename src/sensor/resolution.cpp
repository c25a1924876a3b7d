/*
 * Applies window requests, reports window and image sizes, and sets a channel's window and
 * switches. ApplyResolution picks the path by model: region models go to their own rules, while a
 * one-region model is narrowed here, with a stop and restart around a size change. The channel
 * sizes and the state in device.geometry are shared with those rules and with the start and stop
 * code. A window's size is recorded here only once the device has accepted it, so the fields still
 * describe the old frames while the camera is being stopped.
 */
#include "sensor/resolution.h"

#include "VarnelSDK.h"
#include "acquisition/start_stop.h"
#include "device/camera_device.h"
#include "display/live_view.h"
#include "params/exposure.h"
#include "sensor/model_catalogue.h"
#include "sensor/region_rules.h"
#include "sensor/region_select.h"
#include "sensor/sensor_modes.h"
#include "usbio/properties.h"
#include "usbio/usb_io.h"

namespace kit {
namespace {

constexpr int32_t kMinimumWindowSide = 4;

// The region index of the selected region and its channel, created when
// missing.  -1 when property 27 cannot be read or selects no region (0, or
// above 5).
int32_t SelectedChannel(CameraDevice& device, int32_t* roiIndex, RoiChannel** channel) {
  // Number 0 passes ReadValidRegionNumber, so it is refused separately here; it would otherwise
  // become channel index -1.
  int32_t number = 0;
  if (ReadValidRegionNumber(device, &number) != 0 || number < 1) return VARNEL_ERR_NOT_OPEN;
  *roiIndex = number - 1;
  *channel = device.EnsureChannel(*roiIndex);
  return *channel != nullptr ? 0 : VARNEL_ERR_NOT_OPEN;
}

// A one-region model narrows its single region to a window.
int32_t ApplySingleWindow(CameraDevice& device, int32_t width, int32_t height, int32_t offsetX,
                          int32_t offsetY) {
  RoiChannel* channel0 = device.Channel(0);
  bool stopped = false;
  // Only a size change on a started camera needs the stop: 640 x 480 moved to another offset goes
  // out while frames arrive, but 640 x 480 to 320 x 240 stops first. StopCamera gets the old size,
  // which the channel still holds.
  if ((width != channel0->width.load() || height != channel0->height.load()) &&
      device.acquisition.started.load()) {
    const int32_t stop =
        StopCamera(device, channel0->width.load(), channel0->height.load(), false, false);
    if (stop != 0) return stop;
    stopped = true;
  }
  // This preset is the answer for width 0: no window is sent, but a camera stopped above is still
  // started again before -1 is returned.
  int32_t result = VARNEL_ERR_NOT_OPEN;
  if (width != 0) {
    // The mode has to go out before the window, because sending the mode again puts the device
    // back to the full frame and would undo a window sent earlier.
    if (EnsureSensorMode(device) != 0) return VARNEL_ERR_ARGUMENT;
    result = usbio::SetResolution(device.cameraIndex, width, height, offsetX, offsetY);
  }
  if (stopped) {
    const int32_t start = StartCamera(device, channel0->applicationWindow,
                                      channel0->displayEnabled.load(),
                                      channel0->callbackEnabled.load());
    if (start != 0) return start;
  }
  // Looked at only after the restart, so a window the device refuses does not leave the camera
  // stopped. If the start fails as well, the start's code is the one returned.
  if (result != 0) return result;
  channel0->width.store(width);
  channel0->height.store(height);
  return 0;
}

}  // namespace

int32_t ApplyResolution(CameraDevice& device, int32_t width, int32_t height, int32_t offsetX,
                        int32_t offsetY, int32_t active) {
  if (device.identity.IndependentRegions()) {
    // These rules record the region's size and roiActive themselves, so the shared steps at the
    // end of this function are left out.
    return ApplyMultiRegion(device, width, height, offsetX, offsetY, active);
  }
  if (device.identity.DualRegion()) {
    if (ApplyDualRegion(device, width, height, offsetX, offsetY, active) != 0) return VARNEL_ERR_NOT_OPEN;
  } else if (active == 1) {
    const int32_t result = ApplySingleWindow(device, width, height, offsetX, offsetY);
    if (result != 0) return result;
  } else if (device.acquisition.started.load()) {
    const int32_t result = RestartFullFrame(device);
    if (result != 0) return result;
  } else {
    // Nothing is sent now; the device keeps its window until the mode is sent
    // again, which the next start or reduction now does.
    device.geometry.modeApplied = false;
  }
  int32_t number = 0;
  if (ReadValidRegionNumber(device, &number) != 0) return VARNEL_ERR_NOT_OPEN;
  // Indexed by region number, not by region index: region 1 uses entry 1, and entry 0 belongs to
  // number 0, which has no channel.
  device.geometry.roiActive[number] = active;
  if (active != 1 && !device.identity.DualRegion() && !device.acquisition.started.load()) {
    // The size the frames will have: the next start sends the mode again, and
    // the mode's full frame (without a reduction) comes.
    ApplyModeSize(device, device.geometry.sensorMode, 0);
  }
  return RenewSnapshotWaitLimit(device) != 0 ? VARNEL_ERR_NOT_OPEN : 0;
}

int32_t SetResolution(CameraDevice& device, const ResolutionRecord* record) {
  if (record == nullptr) return VARNEL_ERR_ARGUMENT;
  const ResolutionRecord request = *record;
  return ApplyResolution(device, request.width, request.height, request.offsetX,
                         request.offsetY, request.active);
}

int32_t GetResolution(CameraDevice& device, ResolutionRecord* record) {
  if (record == nullptr) return VARNEL_ERR_ARGUMENT;
  int32_t number = 0;
  if (ReadValidRegionNumber(device, &number) != 0) return VARNEL_ERR_NOT_OPEN;
  // The device supplies only the four geometry fields; active comes from the library's own table.
  // They are gathered in a local because the device call writes straight into the fields it is
  // given.
  ResolutionRecord answer = {device.geometry.roiActive[number], 0, 0, 0, 0};
  const int32_t result = usbio::GetResolution(device.cameraIndex, &answer.width, &answer.height,
                                              &answer.offsetX, &answer.offsetY);
  if (result == 0) *record = answer;
  return result;
}

int32_t GetResolutionRange(const CameraDevice& device, ResolutionRange* range) {
  if (range == nullptr) return VARNEL_ERR_ARGUMENT;
  *range = {kMinimumWindowSide, device.identity.maxWidth, kMinimumWindowSide, device.identity.maxHeight};
  return 0;
}

int32_t GetImageSize(CameraDevice& device, int32_t* width, int32_t* height) {
  if (width == nullptr || height == nullptr) return VARNEL_ERR_ARGUMENT;
  int32_t number = 0;
  if (ReadValidRegionNumber(device, &number) != 0 || number < 1) return VARNEL_ERR_NOT_OPEN;
  int32_t zeroOnly = 0;
  if (ReadRegionZeroOnly(device, &zeroOnly) != 0) return VARNEL_ERR_NOT_OPEN;
  // With number 3 selected this reads channel 2, or channel 0 when property 96 is 1. Number 0 was
  // refused above even for the shared frame, so the index cannot be -1.
  const RoiChannel* channel = device.Channel(zeroOnly == 1 ? 0 : number - 1);
  if (channel == nullptr) return VARNEL_ERR_NOT_OPEN;
  *width = channel->width.load();
  *height = channel->height.load();
  return 0;
}

int32_t SetResolutionParam(CameraDevice& device, void* window, int32_t display,
                           int32_t callback) {
  const bool dualRegion = device.identity.DualRegion();
  if (!device.identity.IndependentRegions() && !dualRegion) {
    RoiChannel* channel0 = device.Channel(0);
    channel0->callbackEnabled.store(callback);
    channel0->displayEnabled.store(display);
    channel0->targetWindow = window;
    return 0;
  }
  // Checked before SelectedChannel, which may create a channel, so a request refused here leaves
  // no new channel behind.
  if (device.identity.IndependentRegions()) {
    int32_t zeroOnly = 0;
    if (ReadRegionZeroOnly(device, &zeroOnly) != 0) return VARNEL_ERR_NOT_OPEN;
    // All regions arrive in channel 0's frames: a region has no window of its own.
    if (zeroOnly == 1) return VARNEL_ERR_ARGUMENT;
  }
  int32_t roiIndex = 0;
  RoiChannel* channel = nullptr;
  if (SelectedChannel(device, &roiIndex, &channel) != 0) return VARNEL_ERR_NOT_OPEN;
  channel->callbackEnabled.store(callback);
  channel->displayEnabled.store(display);
  channel->targetWindow = window;
  // On these models PrepareRegionChannel prepares the display of regions 2-5 when their window is
  // applied, so storing the settings is enough.
  if (device.identity.IndependentRegions()) return 0;
  const int32_t width = channel->width.load();
  const int32_t height = channel->height.load();
  // A newly created channel is still 0 x 0 and is skipped, as there is no size to prepare for yet.
  // The switches and target window are stored first because PrepareDisplay depends on them when it
  // decides whether to make an own window.
  if (!channel->live.prepared && width != 0 && height != 0 &&
      PrepareDisplay(device, width, height, roiIndex) != 0) {
    return VARNEL_ERR_NOT_OPEN;
  }
  return 0;
}

}  // namespace kit
