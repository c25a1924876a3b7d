// Binning and skipping: reducing the output of the sensor by 2 or 4 in both
// dimensions.
//
// The application asks for a value (0 none, 1 halve, 2 quarter) and a kind (0
// or 1: binning or skipping, as the device numbers them).  The device receives
// a factor code: the image side is divided by code + 1, so value 1 is code 1
// and value 2 is code 3.  Which requests a model allows is a table here.  The
// reduction acts on region 1 only; re-sending the sensor mode is how the device
// drops it (and an application window on region 1, which a reduction ends).
//
// A change of the image size on a started camera is made with the camera
// stopped and started again, as a window of another size is (resolution.h):
// the processing thread, the live view and every consumer of channel 0's size
// are made for the new size, and no frame of the new size arrives while the old
// size is in force.  A request that keeps the size runs while frames keep
// coming.
//
// Application thread only; no lock is taken.
#pragma once

#include <cstdint>

namespace kit {

class CameraDevice;

// Bit v set: value v may be asked for with `kind` on the model (pure).
uint32_t AllowedBinSkipValues(int32_t sensorType, int32_t kind);
// The device's factor code of value 0, 1 or 2.
int32_t BinSkipFactorCode(int32_t value);

// Checks the request and has the device apply it, with the camera in whatever
// state it is (callers that change the size of a started camera stop it
// first).  -1 when property 27 or the current window cannot be read or the
// model does not allow the request; -8 when a region other than 1 is selected;
// -2 for a value outside 0-2 or when the mode cannot be re-sent; -1 when the
// snapshot wait limit cannot be renewed.  Refusals of the checks change
// nothing.  The reduction applies to the window the device holds when it is
// sent: when the mode had to be re-sent first (which drops a window), the
// window is read again (-1 when that fails).  A reduction the device's
// SetBinSkip refuses answers the device's code and is not in force (after a
// re-sent mode none is).  Channel 0 is not resized here.
int32_t ApplyBinSkip(CameraDevice& device, int32_t value, int32_t kind);

// VarnelSDK_SetBinSkip: ApplyBinSkip, then channel 0 takes the mode's size
// divided by 1, 2 or 4 (when the device refused the reduction after the mode
// was re-sent, the mode's full size).  A started camera whose image size changes is stopped
// first and started again afterwards (also when the request fails after the
// stop; the first failure is returned, then the stop's or start's code).
int32_t SetBinSkip(CameraDevice& device, int32_t value, int32_t kind);
// VarnelSDK_GetBinSkip: the device's factor code when `kind` is the kind in
// force, else 0.  -2 for a null output; the device's code (*value is then not
// written).
int32_t GetBinSkip(CameraDevice& device, int32_t* value, int32_t kind);
// VarnelSDK_GetBinSkipList: *count = the device's count + 1 (at most 3),
// list[0] = 0 and list[1], list[2] the first two factor codes the device lists
// for `kind`.  -1 for a kind other than 0 or 1 (no device traffic); -2 for a
// null output; the device's code (nothing written).
int32_t GetBinSkipList(CameraDevice& device, int32_t kind, int32_t* count, int32_t* list);

}  // namespace kit
