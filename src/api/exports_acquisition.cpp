// Exports of acquisition: look the camera up, call the owner, return its code.
#include "VarnelSDK.h"
#include "acquisition/start_stop.h"
#include "api/export_guard.h"

using namespace kit;

extern "C" {

// Not refused inside a frame callback: called from a delivery of the same camera it runs without
// taking the gate, and from other frame code it answers VARNEL_ERR_BUSY if the gate cannot be had
// at once.
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetCallback(int32_t camera, int32_t mode,
                                                       FrameCallback function, void* context) {
  return WithCamera(camera, kChanges, [&](CameraDevice& d) {
    return SetFrameCallback(d, mode, function, context);
  });
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_Start(int32_t camera, void* window, int32_t display,
                                                 int32_t callback) {
  return WithCamera(camera, kRestarts, [&](CameraDevice& d) {
    return StartCamera(d, window, display, callback);
  });
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_Stop(int32_t camera) {
  return WithCamera(camera, kRestarts, [&](CameraDevice& d) {
    // Region 0's channel is taken to exist on an open camera. Its size is read before the stop,
    // which passes it on to the recording.
    RoiChannel* channel0 = d.Channel(0);
    return StopCamera(d, channel0->width.load(), channel0->height.load(), false, false);
  });
}

// Does not go through WithCamera, because a camera that is not open answers 0 here and not an
// error code. A busy hold carries no device and so answers 0 as well.
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_IsStarted(int32_t camera) {
  return Guarded([&] {
    CameraHold hold(camera, CameraAccess::kRead);
    return hold.device() != nullptr && hold.device()->acquisition.started.load() ? 1 : 0;
  });
}

}  // extern "C"
