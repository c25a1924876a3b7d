// Region rules of the multi-region models: the dual-region models (SensorType
// 9, 10, 28, 29), whose device keeps a set of regions, and the models with
// independent regions (device property 95 = 1).  ApplyResolution hands a
// window request over to these for such models.
//
// This build does not carry these rules yet.  Both operations refuse every
// request with VARNEL_ERR_ARGUMENT (-2) and touch neither the device nor the
// record, so that a multi-region camera is never left half-configured.
//
// Application thread only.
#pragma once

#include <cstdint>

namespace kit {

class CameraDevice;

// Window request (ResolutionRecord fields) for the selected region of a model
// with independent regions.  -2: not available in this build.
int32_t ApplyMultiRegion(CameraDevice& device, int32_t width, int32_t height, int32_t offsetX,
                         int32_t offsetY, int32_t active);

// Window request for the selected region of a dual-region model.  -2: not
// available in this build.
int32_t ApplyDualRegion(CameraDevice& device, int32_t width, int32_t height, int32_t offsetX,
                        int32_t offsetY, int32_t active);

}  // namespace kit
