// Exports of snapshots and recordings: look the camera up, call the owner,
// return its code.
#include "VarnelSDK.h"
#include "api/export_guard.h"
#include "snapshot/snapshot_request.h"
#include "video/recording.h"

using namespace kit;

extern "C" {

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SaveToFile(int32_t camera, const char* fileName) {
  return WithCamera(camera, [&](CameraDevice& d) {
    return SaveSnapshot(d, fileName);
  });
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SaveAvi(int32_t camera, const char* fileName,
                                                   int32_t reserved, int32_t seconds) {
  (void)reserved;
  // Nothing is recorded for a camera that is not open: 0.
  return WithCamera(camera, ExportRule{0, CameraAccess::kChange, true}, [&](CameraDevice& d) {
    return SaveAvi(d, fileName, seconds);
  });
}

}  // extern "C"
