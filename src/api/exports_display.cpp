// Exports of the live view: look the camera up, call the owner, return its code.
#include "VarnelSDK.h"
#include "api/export_guard.h"
#include "display/live_view.h"

using namespace kit;

extern "C" {

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetDisplayMode(int32_t camera, int32_t mode,
                                                          int32_t left, int32_t top,
                                                          int32_t right, int32_t bottom) {
  return WithCamera(camera, kChanges, [&](CameraDevice& d) {
    return SetDisplayMode(d, mode, left, top, right, bottom);
  });
}

}  // extern "C"
