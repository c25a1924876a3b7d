// Exports of acquisition: look the camera up, call the owner, return its code.
#include "VarnelSDK.h"
#include "acquisition/start_stop.h"
#include "api/camera_table.h"
#include "api/export_guard.h"
#include "device/camera_device.h"

using namespace kit;

extern "C" {

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetCallback(int32_t camera, int32_t mode,
                                                       FrameCallback function, void* context) {
  CameraDevice* device = FindCamera(camera);
  if (device == nullptr) return VARNEL_ERR_NOT_OPEN;
  return SetFrameCallback(*device, mode, function, context);
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_Start(int32_t camera, void* window, int32_t display,
                                                 int32_t callback) {
  CameraDevice* device = FindCamera(camera);
  if (device == nullptr) return VARNEL_ERR_NOT_OPEN;
  return Guarded([&] { return StartCamera(*device, window, display, callback); });
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_Stop(int32_t camera) {
  CameraDevice* device = FindCamera(camera);
  if (device == nullptr) return VARNEL_ERR_NOT_OPEN;
  RoiChannel* channel0 = device->Channel(0);
  return Guarded([&] {
    return StopCamera(*device, channel0->width.load(), channel0->height.load(), false, false);
  });
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_IsStarted(int32_t camera) {
  const CameraDevice* device = FindCamera(camera);
  return device != nullptr && device->started.load() ? 1 : 0;
}

}  // extern "C"
