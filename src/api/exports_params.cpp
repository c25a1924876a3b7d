// Exports of the camera parameters: ranges, reading and setting, exposure time
// and automatic control.  Each finds the camera (-1 when none is open at the
// index) and hands the call to its owner in params/.
#include "VarnelSDK.h"
#include "api/export_guard.h"
#include "params/auto_control.h"
#include "params/exposure.h"
#include "params/parameter_ranges.h"
#include "params/parameters.h"

using namespace kit;

extern "C" {

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetCamParameterRange(int32_t camera, int32_t parameter,
                                                                CamParameterRange* range) {
  return WithCamera(camera, [&](CameraDevice& d) {
    // Tested inside the hold, so a null range on a camera that is not open answers -1 and not
    // VARNEL_ERR_ARGUMENT.
    if (range == nullptr) return VARNEL_ERR_ARGUMENT;
    return kit::LookupParameterRange(d, parameter, range);
  });
}

// The shared hold lets several reads run side by side. A change already waiting for the gate goes
// first, and reads arriving after it queue behind it.
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetCamParameter(int32_t camera, int32_t parameter,
                                                           int32_t* value) {
  return WithCamera(camera, [&](CameraDevice& d) {
    return kit::ReadParameter(d, parameter, value);
  });
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetCamParameter(int32_t camera, int32_t parameter,
                                                           int32_t value) {
  // A renderer change (parameter 126) releases and sets up a renderer.
  return WithCamera(camera, kChanges, [&](CameraDevice& d) {
    // Runs with the gate held alone, so other threads' exports that hold this camera wait until
    // the renderer has been swapped. The exception is a call from the camera's own delivery, which
    // takes no gate.
    return kit::WriteParameter(d, parameter, value);
  });
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetExposure(int32_t camera, float* milliseconds) {
  return WithCamera(camera, [&](CameraDevice& d) {
    return kit::GetExposure(d, milliseconds);
  });
}

// Setting the exposure takes the shared hold, not the exclusive one. It is kept apart from open,
// close and restarts, but not from reads or from another exposure call on a second thread.
// Example: from a delivery of camera 0, a call for camera 0 skips the gate, while a call for
// camera 1 tries its gate and answers VARNEL_ERR_BUSY if a change holds it.
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetExposure(int32_t camera, float milliseconds) {
  return WithCamera(camera, [&](CameraDevice& d) {
    return kit::SetExposure(d, milliseconds);
  });
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetExposureRange(int32_t camera, ExposureRange* range) {
  return WithCamera(camera, [&](CameraDevice& d) {
    return kit::GetExposureRange(d, range);
  });
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetExposureMaxAuto(int32_t camera, float* milliseconds) {
  return WithCamera(camera, [&](CameraDevice& d) {
    return kit::GetExposureMaxAuto(d, milliseconds);
  });
}

// Shared hold as for VarnelSDK_SetExposure, so two threads setting this limit are not put in order
// here.
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetExposureMaxAuto(int32_t camera, float milliseconds) {
  return WithCamera(camera, [&](CameraDevice& d) {
    return kit::SetExposureMaxAuto(d, milliseconds);
  });
}

// Fills the same record type as VarnelSDK_GetExposureRange, but through a separate owner call, so
// the two ranges need not agree.
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetExposureRangeMaxAuto(int32_t camera,
                                                                   ExposureRange* range) {
  return WithCamera(camera, [&](CameraDevice& d) {
    return kit::GetExposureRangeMaxAuto(d, range);
  });
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetParamAuto(int32_t camera, int32_t parameter,
                                                        int32_t* mode) {
  return WithCamera(camera, [&](CameraDevice& d) {
    return kit::GetParamAuto(d, parameter, mode);
  });
}

// Neither the parameter nor the mode is checked at this level; the owner's code is returned as it
// is. The shared hold means that reads of the camera can run meanwhile.
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetParamAuto(int32_t camera, int32_t parameter,
                                                        int32_t mode) {
  return WithCamera(camera, [&](CameraDevice& d) {
    return kit::SetParamAuto(d, parameter, mode);
  });
}

VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetParamAutoDef(int32_t camera, int32_t parameter) {
  return WithCamera(camera, [&](CameraDevice& d) {
    return kit::SetParamAutoDef(d, parameter);
  });
}

// Allowed inside a frame callback, like the other automatic-control exports, because the default
// rule does not refuse it there.
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetParamOnePush(int32_t camera, int32_t parameter) {
  return WithCamera(camera, [&](CameraDevice& d) {
    return kit::SetParamOnePush(d, parameter);
  });
}

}  // extern "C"
