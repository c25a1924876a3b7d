// Opening and closing a camera: the CameraDevice record, the device in the USB
// I/O library, the camera's catalogue ranges and the shared open-camera count.
#pragma once

#include <cstdint>

namespace kit {

class CameraDevice;

// VarnelSDK_Open: 0, 1 (library not bound), -1 (index outside 0-9), -4 (already
// open) or the code of the failing device step.  The caller holds the slot.
int32_t OpenCamera(int32_t camera);
// VarnelSDK_Close: the code of the device's close (or of a failed stop); the
// record is released whatever happens.  A camera whose close the library
// refused is closed there by the next open of the index before it is opened.
int32_t CloseCamera(int32_t camera);
// VarnelSDK_IsOpen.
int32_t IsCameraOpen(const CameraDevice& device);

// Opens the device of a record and reads its identity; on failure everything
// the device step opened is closed again.
int32_t OpenDevice(CameraDevice& device);
// Stops the camera when started, closes and destroys the device and frees the
// catalogue ranges.  The first failure is returned; every step runs.
int32_t CloseDevice(CameraDevice& device);

// A record of a camera that is not open, for the duration of one query (the
// name query), kept apart from the camera table; the caller holds the
// camera's slot throughout.  0 or the code of the failing open.
int32_t OpenTemporarily(int32_t camera, CameraDevice** device);
void ReleaseTemporary(int32_t camera);

}  // namespace kit
