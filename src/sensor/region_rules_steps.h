// Steps that both region rules (region_rules_dual.cpp, region_rules_multi.cpp)
// take: the stop and the restart around a change, with channel 0's size and
// the window, display and callback switches of the last start.
#pragma once

#include <cstdint>

#include "acquisition/start_stop.h"
#include "device/camera_device.h"
#include "display/live_view.h"
#include "sensor/sensor_modes.h"

namespace kit::regions {

// A window request: the ResolutionRecord's four geometry fields.
struct Window {
  int32_t width = 0;
  int32_t height = 0;
  int32_t offsetX = 0;
  int32_t offsetY = 0;
};

inline bool Started(const CameraDevice& device) { return device.acquisition.started.load(); }

// StopCamera with channel 0's size.
inline int32_t Stop(CameraDevice& device, bool keepRegions, bool keepTrigger) {
  RoiChannel* channel0 = device.Channel(0);
  return StopCamera(device, channel0->width.load(), channel0->height.load(), keepRegions,
                    keepTrigger);
}

// StartCamera as the last start had it: channel 0's application window,
// display switch and callback switch.
inline int32_t Restart(CameraDevice& device) {
  RoiChannel* channel0 = device.Channel(0);
  return StartCamera(device, channel0->applicationWindow, channel0->displayEnabled.load(),
                     channel0->callbackEnabled.load());
}

// RestartFullFrame for a region that the device has already been told to
// drop.  When it fails part-way (the camera may be left stopped, or started
// with its stop half done), the mode is marked as not applied: the next start
// (or window) re-sends it, which completes the return to the full frame, so
// that a device whose only window was switched off delivers frames again.
inline int32_t ReturnToFullFrame(CameraDevice& device) {
  const int32_t code = RestartFullFrame(device);
  if (code != 0) device.geometry.modeApplied = false;
  return code;
}

// Tears a region channel's display down for a new size (ReleaseDisplay
// without deleting the channel).  The channel's own window goes with it, so
// its target window is cleared: the next PrepareDisplay makes a new own window
// of the new size instead of drawing into the handle of the old one.  An
// application's window stays the target.  0, or -1 when ReleaseDisplay fails.
inline int32_t ReleaseForNewSize(CameraDevice& device, int32_t roiIndex, RoiChannel& channel) {
  const bool ownWindow = channel.live.ownsWindow;
  if (ReleaseDisplay(device, roiIndex, channel.width.load(), channel.height.load(), 0) != 0) {
    return VARNEL_ERR_NOT_OPEN;
  }
  if (ownWindow) channel.targetWindow = nullptr;
  return 0;
}

inline bool SizeDiffers(const RoiChannel& channel, const Window& window) {
  return channel.width.load() != window.width || channel.height.load() != window.height;
}

inline void Resize(RoiChannel& channel, const Window& window) {
  channel.width.store(window.width);
  channel.height.store(window.height);
}

}  // namespace kit::regions
