// Ranges of the camera parameters: for every identifier that has an entry,
// whether the camera has it, whether it offers automatic and one-push control,
// and its default, minimum and maximum.  The same lookup is the range check of
// WriteParameter.
//
// A value of a row comes from fixed numbers, from the camera's catalogue ranges
// (sensor/model_catalogue.h), from the model (SensorType, variant flag, the
// independent-region capability, the Direct3D probe), or from capability
// properties read from the device during the query.
#pragma once

#include <cstdint>

#include "VarnelSDK.h"

namespace kit {

class CameraDevice;

// Parameter identifiers with a role of their own in the kit.  Every other
// identifier is the number of the device property that holds the value.
namespace param {
constexpr int32_t kExposure = 7;        // exposure count, split over properties 83 and 7
constexpr int32_t kPixelClock = 15;     // MHz
constexpr int32_t kTimeFirst = 16;      // 16, 17, 18: milliseconds <-> 64 us device units
constexpr int32_t kTimeLast = 18;
constexpr int32_t kRecordState = 24;    // recording state of the selected region
constexpr int32_t kRegion = 27;         // selected region number
constexpr int32_t kFrameTag = 105;      // region tag in the frame value
constexpr int32_t kExposureMaxAuto = 122;
constexpr int32_t kRenderer = 126;      // 0 GDI-style, 1 Direct3D
}  // namespace param

// Fills `out` for `id` and returns 0.  -1 when `id` has no entry (nothing is
// written) or when a capability read that the row requires fails (the fields
// evaluated before that read, in the order minimum, default, maximum, auto,
// one-push, available, already hold their values).  Capability reads whose row
// gives a fallback never fail the lookup.  `out` must not be null.
// Application thread; reads the device, keeps no state.
int32_t LookupParameterRange(const CameraDevice& device, int32_t id, CamParameterRange* out);

}  // namespace kit
