// Exports of the camera parameters: ranges, reading and setting, exposure time
// and automatic control.  Each finds the camera (-1 when none is open at the
// index) and hands the call to its owner in params/.
#include "VarnelSDK.h"
#include "api/camera_table.h"
#include "api/export_guard.h"
#include "device/camera_device.h"
#include "params/auto_control.h"
#include "params/exposure.h"
#include "params/parameter_ranges.h"
#include "params/parameters.h"

using kit::CameraDevice;
using kit::FindCamera;

extern "C" {

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetCamParameterRange(int32_t camera, int32_t parameter,
                                                                CamParameterRange* range) {
  CameraDevice* device = FindCamera(camera);
  if (device == nullptr) return VARNEL_ERR_NOT_OPEN;
  if (range == nullptr) return VARNEL_ERR_ARGUMENT;
  return kit::LookupParameterRange(*device, parameter, range);
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetCamParameter(int32_t camera, int32_t parameter,
                                                           int32_t* value) {
  CameraDevice* device = FindCamera(camera);
  if (device == nullptr) return VARNEL_ERR_NOT_OPEN;
  return kit::ReadParameter(*device, parameter, value);
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetCamParameter(int32_t camera, int32_t parameter,
                                                           int32_t value) {
  CameraDevice* device = FindCamera(camera);
  if (device == nullptr) return VARNEL_ERR_NOT_OPEN;
  // A renderer change (parameter 126) sets up a renderer, which allocates.
  return kit::Guarded([&] { return kit::WriteParameter(*device, parameter, value); });
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetExposure(int32_t camera, float* milliseconds) {
  CameraDevice* device = FindCamera(camera);
  if (device == nullptr) return VARNEL_ERR_NOT_OPEN;
  return kit::GetExposure(*device, milliseconds);
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetExposure(int32_t camera, float milliseconds) {
  CameraDevice* device = FindCamera(camera);
  if (device == nullptr) return VARNEL_ERR_NOT_OPEN;
  return kit::SetExposure(*device, milliseconds);
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetExposureRange(int32_t camera, ExposureRange* range) {
  CameraDevice* device = FindCamera(camera);
  if (device == nullptr) return VARNEL_ERR_NOT_OPEN;
  return kit::GetExposureRange(*device, range);
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetExposureMaxAuto(int32_t camera, float* milliseconds) {
  CameraDevice* device = FindCamera(camera);
  if (device == nullptr) return VARNEL_ERR_NOT_OPEN;
  return kit::GetExposureMaxAuto(*device, milliseconds);
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetExposureMaxAuto(int32_t camera, float milliseconds) {
  CameraDevice* device = FindCamera(camera);
  if (device == nullptr) return VARNEL_ERR_NOT_OPEN;
  return kit::SetExposureMaxAuto(*device, milliseconds);
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetExposureRangeMaxAuto(int32_t camera,
                                                                   ExposureRange* range) {
  CameraDevice* device = FindCamera(camera);
  if (device == nullptr) return VARNEL_ERR_NOT_OPEN;
  return kit::GetExposureRangeMaxAuto(*device, range);
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetParamAuto(int32_t camera, int32_t parameter,
                                                        int32_t* mode) {
  CameraDevice* device = FindCamera(camera);
  if (device == nullptr) return VARNEL_ERR_NOT_OPEN;
  return kit::GetParamAuto(*device, parameter, mode);
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetParamAuto(int32_t camera, int32_t parameter,
                                                        int32_t mode) {
  CameraDevice* device = FindCamera(camera);
  if (device == nullptr) return VARNEL_ERR_NOT_OPEN;
  return kit::SetParamAuto(*device, parameter, mode);
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetParamAutoDef(int32_t camera, int32_t parameter) {
  CameraDevice* device = FindCamera(camera);
  if (device == nullptr) return VARNEL_ERR_NOT_OPEN;
  return kit::SetParamAutoDef(*device, parameter);
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetParamOnePush(int32_t camera, int32_t parameter) {
  CameraDevice* device = FindCamera(camera);
  if (device == nullptr) return VARNEL_ERR_NOT_OPEN;
  return kit::SetParamOnePush(*device, parameter);
}

}  // extern "C"
