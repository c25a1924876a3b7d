// Exports of sensor geometry and modes: look the camera up, call the owner,
// return its code.
#include "VarnelSDK.h"
#include "api/camera_table.h"
#include "api/export_guard.h"
#include "device/camera_device.h"
#include "sensor/bin_skip.h"
#include "sensor/resolution.h"
#include "sensor/sensor_modes.h"

using namespace kit;

extern "C" {

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetResolution(int32_t camera,
                                                         const ResolutionRecord* record) {
  CameraDevice* device = FindCamera(camera);
  if (device == nullptr) return VARNEL_ERR_NOT_OPEN;
  return Guarded([&] { return SetResolution(*device, record); });
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetResolution(int32_t camera, ResolutionRecord* record) {
  CameraDevice* device = FindCamera(camera);
  if (device == nullptr) return VARNEL_ERR_NOT_OPEN;
  return GetResolution(*device, record);
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetResolutionRange(int32_t camera,
                                                              ResolutionRange* range) {
  const CameraDevice* device = FindCamera(camera);
  if (device == nullptr) return VARNEL_ERR_NOT_OPEN;
  return GetResolutionRange(*device, range);
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetSize(int32_t camera, int32_t* width,
                                                   int32_t* height) {
  CameraDevice* device = FindCamera(camera);
  if (device == nullptr) return VARNEL_ERR_NOT_OPEN;
  return GetImageSize(*device, width, height);
}

// An index with no open camera answers 0 and changes nothing.
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetResolutionParam(int32_t camera, void* window,
                                                              int32_t display, int32_t callback) {
  CameraDevice* device = FindCamera(camera);
  if (device == nullptr) return 0;
  return Guarded([&] { return SetResolutionParam(*device, window, display, callback); });
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetMode(int32_t camera, int32_t mode) {
  CameraDevice* device = FindCamera(camera);
  if (device == nullptr) return VARNEL_ERR_NOT_OPEN;
  return SetSensorMode(*device, mode);
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetMode(int32_t camera, int32_t* mode) {
  CameraDevice* device = FindCamera(camera);
  if (device == nullptr) return VARNEL_ERR_NOT_OPEN;
  return GetSensorMode(*device, mode);
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetModeList(int32_t camera, void* first, void* second) {
  CameraDevice* device = FindCamera(camera);
  if (device == nullptr) return VARNEL_ERR_NOT_OPEN;
  return GetSensorModeList(*device, first, second);
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetBinSkip(int32_t camera, int32_t value, int32_t kind) {
  CameraDevice* device = FindCamera(camera);
  if (device == nullptr) return VARNEL_ERR_NOT_OPEN;
  return Guarded([&] { return SetBinSkip(*device, value, kind); });
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetBinSkip(int32_t camera, int32_t* value,
                                                      int32_t kind) {
  CameraDevice* device = FindCamera(camera);
  if (device == nullptr) return VARNEL_ERR_NOT_OPEN;
  return GetBinSkip(*device, value, kind);
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetBinSkipList(int32_t camera, int32_t kind,
                                                          int32_t* count, int32_t* list) {
  CameraDevice* device = FindCamera(camera);
  if (device == nullptr) return VARNEL_ERR_NOT_OPEN;
  return GetBinSkipList(*device, kind, count, list);
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetTrigger(int32_t camera, int32_t mode) {
  CameraDevice* device = FindCamera(camera);
  if (device == nullptr) return VARNEL_ERR_NOT_OPEN;
  return SetTriggerMode(*device, mode);
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetTrigger(int32_t camera, int32_t* mode) {
  const CameraDevice* device = FindCamera(camera);
  if (device == nullptr) return VARNEL_ERR_NOT_OPEN;
  return GetTriggerMode(*device, mode);
}

}  // extern "C"
