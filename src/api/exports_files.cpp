// Exports of snapshots and recordings: look the camera up, call the owner,
// return its code.
#include "VarnelSDK.h"
#include "api/camera_table.h"
#include "api/export_guard.h"
#include "device/camera_device.h"
#include "snapshot/snapshot_request.h"
#include "video/recording.h"

using namespace kit;

extern "C" {

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SaveToFile(int32_t camera, const char* fileName) {
  CameraDevice* device = FindCamera(camera);
  if (device == nullptr) return VARNEL_ERR_NOT_OPEN;
  return Guarded([&] { return SaveSnapshot(*device, fileName); });
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SaveAvi(int32_t camera, const char* fileName,
                                                   int32_t reserved, int32_t seconds) {
  (void)reserved;
  CameraDevice* device = FindCamera(camera);
  if (device == nullptr) return 0;  // nothing is recorded for a camera that is not open
  return Guarded([&] { return SaveAvi(*device, fileName, seconds); });
}

}  // extern "C"
