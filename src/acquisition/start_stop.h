// Starting and stopping acquisition on an open camera.  StartCamera and
// StopCamera are also the restart used by region, mode and size changes.
// Application thread only; never two starts or stops of one camera at once.
#pragma once

#include <cstdint>

#include "VarnelSDK.h"

namespace kit {

class CameraDevice;

// 0, -2 (sensor mode not re-applicable), -4 (started), -6 (no processing
// thread), -1 (region or wait-limit read failed), a display or recording code,
// or the library's code.  A failed start leaves a camera that can be started,
// stopped and closed again.
int32_t StartCamera(CameraDevice& device, void* window, int32_t display, int32_t callback);
// Synchronous: when it returns 0, no delivery of the camera is being handled
// and the processing thread has ended.  width and height: region 0's size,
// passed on to the recording stop.  The first failing step's code.
int32_t StopCamera(CameraDevice& device, int32_t width, int32_t height, bool keepRegions,
                   bool keepTrigger);

// VarnelSDK_SetCallback: 0, -1, -2.
int32_t SetFrameCallback(CameraDevice& device, int32_t mode, FrameCallback function, void* context);

}  // namespace kit
