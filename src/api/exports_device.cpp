// Exports of the library frame and of the camera record: look the camera up,
// call the owner, return its code.
#include "VarnelSDK.h"
#include "api/export_guard.h"
#include "api/library.h"
#include "device/identification.h"
#include "device/open_close.h"
#include "usbio/properties.h"

using namespace kit;

extern "C" {

// Runs without a camera hold, as no slot is involved; the guard turns anything thrown into
// VARNEL_ERR_RESOURCE.
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_Init(void) {
  return Guarded([] { return Initialise(); });
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetVersion(int32_t kind, char* text) {
  return GetVersion(kind, text);
}

// Open and the name (which may open the camera for a moment) change the
// slot whatever it holds: they hold it as a change.
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_Open(int32_t camera) {
  // WithCamera would turn an empty slot away, yet an empty slot is the normal case for opening.
  // The hold is therefore tested for Busy alone, and an index out of range, which is not busy
  // either, goes on to OpenCamera for its answer.
  return Guarded([&] {
    CameraHold hold(camera, CameraAccess::kChange);
    return hold.Busy() ? VARNEL_ERR_BUSY : OpenCamera(camera);
  });
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_Close(int32_t camera) {
  // The owner gets the index and not the record, since closing empties the slot. The hold outlives
  // the record without harm: its destructor unlocks the gate through the table and never touches
  // the device.
  return WithCamera(camera, kRestarts, [&](CameraDevice&) { return CloseCamera(camera); });
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_IsOpen(int32_t camera) {
  return Guarded([&] {
    CameraHold hold(camera, CameraAccess::kRead);
    // No device, whether the slot is empty, the index is out of range or the hold is busy, reads
    // as 0.
    return hold.device() != nullptr ? IsCameraOpen(*hold.device()) : 0;
  });
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetName(int32_t camera, char* name) {
  return Guarded([&] {
    // An exclusive hold even though the caller just asks for text, so that a short-lived open
    // cannot overlap another thread's open, close or read of this slot. Without an open camera the
    // call still goes ahead.
    CameraHold hold(camera, CameraAccess::kChange);
    return hold.Busy() ? VARNEL_ERR_BUSY : GetCameraName(camera, name);
  });
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetSerialNum(int32_t camera, char* text) {
  return WithCamera(camera, [&](CameraDevice& d) { return GetSerialNumber(d, text); });
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetFWVersion(int32_t camera, char* text) {
  return WithCamera(camera, [&](CameraDevice& d) { return GetFirmwareVersion(d, text); });
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetFGPAVersion(int32_t camera, char* text) {
  return WithCamera(camera, [&](CameraDevice& d) { return GetFpgaVersion(d, text); });
}

// The index is handed straight on, without a hold or guard at this level; the good-frame export
// differs just in the property it names.
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetBrokenFrames(int32_t camera, int32_t* count) {
  return GetFrameCounter(camera, usbio::prop::kBrokenFrames, count);
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetGoodFrames(int32_t camera, int32_t* count) {
  return GetFrameCounter(camera, usbio::prop::kGoodFrames, count);
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetFrateList(int32_t camera, void* first,
                                                        void* second) {
  return WithCamera(camera, [&](CameraDevice& d) { return GetFrameRateList(d, first, second); });
}

}  // extern "C"
