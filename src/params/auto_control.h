// Automatic and one-push control.  The device keeps the automatic-control mode
// of parameters 7, 12 and 25 in a property of its own, and performs the
// one-push actions of parameters 6 and 25 when asked.  These operations accept
// only the identifiers of their own table (auto_control.cpp), whatever the range
// record advertises in autoCapable and onePushCapable.
//
// Each returns -1 for an identifier or a model that the table refuses, without
// device traffic; -2 for a null output, without device traffic; otherwise the
// status of its single device read or write.  Application thread.
#pragma once

#include <cstdint>

namespace kit {

class CameraDevice;

// Reads the mode property of `id` into *mode (written only on success).
int32_t GetParamAuto(CameraDevice& device, int32_t id, int32_t* mode);
// Writes `mode` unchanged to the mode property of `id`.
int32_t SetParamAuto(CameraDevice& device, int32_t id, int32_t mode);
// Writes the default mode of `id` for the camera's model.
int32_t SetParamAutoDef(CameraDevice& device, int32_t id);
// Performs the one-push action of `id` (6 and 25 only).
int32_t SetParamOnePush(CameraDevice& device, int32_t id);

}  // namespace kit
