// Exports of sensor geometry and modes: look the camera up, call the owner,
// return its code.
#include "VarnelSDK.h"
#include "api/export_guard.h"
#include "sensor/bin_skip.h"
#include "sensor/resolution.h"
#include "sensor/sensor_modes.h"

using namespace kit;

extern "C" {

// One exclusive hold spans the whole change, including any stop and restart, so exports on other
// threads see the geometry before or after it and not half-way. Inside a frame callback an open
// camera answers VARNEL_ERR_ARGUMENT, since the stop would wait for that very callback.
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetResolution(int32_t camera,
                                                         const ResolutionRecord* record) {
  return WithCamera(camera, kRestarts, [&](CameraDevice& d) {
    return SetResolution(d, record);
  });
}

// Waits while a resolution change holds the gate, so the record is not filled from a change in
// progress on another thread.
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetResolution(int32_t camera, ResolutionRecord* record) {
  return WithCamera(camera, [&](CameraDevice& d) {
    return GetResolution(d, record);
  });
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetResolutionRange(int32_t camera,
                                                              ResolutionRange* range) {
  return WithCamera(camera, [&](CameraDevice& d) {
    return GetResolutionRange(d, range);
  });
}

// The pointers go to the owner unchecked, as in the other read exports of this group.
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetSize(int32_t camera, int32_t* width,
                                                   int32_t* height) {
  return WithCamera(camera, [&](CameraDevice& d) {
    return GetImageSize(d, width, height);
  });
}

// An index with no open camera answers 0 and changes nothing.
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetResolutionParam(int32_t camera, void* window,
                                                              int32_t display, int32_t callback) {
  // Differs from kRestarts just in the answer for a camera that is not open. Inside a frame
  // callback an open camera thus still gets VARNEL_ERR_ARGUMENT, and a closed one gets 0.
  return WithCamera(camera, ExportRule{0, CameraAccess::kChange, true}, [&](CameraDevice& d) {
    return SetResolutionParam(d, window, display, callback);
  });
}

// Uses the restart rule because a mode change stops and starts acquisition; with kChanges, a call
// from a callback could end up waiting for itself.
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetMode(int32_t camera, int32_t mode) {
  return WithCamera(camera, kRestarts, [&](CameraDevice& d) {
    return SetSensorMode(d, mode);
  });
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetMode(int32_t camera, int32_t* mode) {
  return WithCamera(camera, [&](CameraDevice& d) {
    return GetSensorMode(d, mode);
  });
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetModeList(int32_t camera, void* first, void* second) {
  return WithCamera(camera, [&](CameraDevice& d) {
    return GetSensorModeList(d, first, second);
  });
}

// Refused inside a frame callback, as the other geometry changes are. Note the argument order:
// value comes before kind here, while VarnelSDK_GetBinSkipList takes kind first.
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetBinSkip(int32_t camera, int32_t value, int32_t kind) {
  return WithCamera(camera, kRestarts, [&](CameraDevice& d) {
    return SetBinSkip(d, value, kind);
  });
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetBinSkip(int32_t camera, int32_t* value,
                                                      int32_t kind) {
  return WithCamera(camera, [&](CameraDevice& d) {
    return GetBinSkip(d, value, kind);
  });
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetBinSkipList(int32_t camera, int32_t kind,
                                                          int32_t* count, int32_t* list) {
  return WithCamera(camera, [&](CameraDevice& d) {
    return GetBinSkipList(d, kind, count, list);
  });
}

// The one setter of this group that may be called from a frame callback. From the camera's own
// delivery it runs without the gate, so it is not kept apart from exports on other threads there.
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetTrigger(int32_t camera, int32_t mode) {
  return WithCamera(camera, kChanges, [&](CameraDevice& d) {
    return SetTriggerMode(d, mode);
  });
}

// Shared hold, so a trigger change made by another thread outside the camera's own delivery has
// finished before the mode is read.
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetTrigger(int32_t camera, int32_t* mode) {
  return WithCamera(camera, [&](CameraDevice& d) {
    return GetTriggerMode(d, mode);
  });
}

}  // extern "C"
