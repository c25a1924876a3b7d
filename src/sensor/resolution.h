// The window of the sensor (region of interest) and the image size of the
// selected region's frames.
//
// One-region models are handled here completely.  Models with independent
// regions (property 95 = 1) and the dual-region models hand a window request
// over to their region rules (region_rules.h).
//
// A window of another size on a started camera is applied with the camera
// stopped (StopCamera, regions and trigger not kept) and started again
// (StartCamera with channel 0's window, display and callback switches), so that
// the processing thread and the live view are made for the new size; moving a
// window of the same size is done while frames keep coming.
//
// Region numbers (device property 27) 0 to 5 address roiActive; a region
// index (number - 1, 0 to 4) addresses a channel.  A number outside 0-5 is
// treated like an unreadable property 27 (-1); region number 0 addresses no
// channel, so the operations that need the region's channel refuse it (-1).
//
// Application thread only; no lock is taken.
#pragma once

#include <cstdint>

#include "VarnelSDK.h"

namespace kit {

class CameraDevice;

// Applies a window (active 1) or returns to the full frame of the mode (any
// other active value, which is stored as given) on the selected region.
//   one-region models, active 1: -1 for width 0 (no window sent), -2 when the
//     mode cannot be re-sent (a camera stopped for the change stays stopped),
//     the device's SetResolution code, or the stop's or start's code;
//   one-region models, other active: RestartFullFrame's code on a started
//     camera; nothing is sent to a stopped camera (the device keeps its window
//     until the mode is sent again, which the next start, window or reduction
//     then does);
//   dual-region models: -1 when their rules refuse;
//   independent-region models: their rules' result, and nothing else.
// Then roiActive[region number] = active (-1 when property 27 cannot be read
// or is outside 0-5) and the snapshot wait limit is renewed (-1 on failure).
// When the device refuses the window or the mode cannot be re-sent, channel
// 0's size and roiActive keep their values; a camera stopped for the change is
// started again first, except after a failed re-send of the mode.
int32_t ApplyResolution(CameraDevice& device, int32_t width, int32_t height, int32_t offsetX,
                        int32_t offsetY, int32_t active);

// VarnelSDK_SetResolution: ApplyResolution of the record; -2 for a null record.
int32_t SetResolution(CameraDevice& device, const ResolutionRecord* record);
// VarnelSDK_GetResolution: active = roiActive[selected region number], the
// window from the device.  -2 null record; -1 property 27 unreadable or outside
// 0-5; the device's GetResolution code.  The record is written only on success.
int32_t GetResolution(CameraDevice& device, ResolutionRecord* record);
// VarnelSDK_GetResolutionRange: 4, maxWidth, 4, maxHeight; no device traffic.
// -2 for a null range.
int32_t GetResolutionRange(const CameraDevice& device, ResolutionRange* range);
// VarnelSDK_GetSize: the image size of the selected region's channel (channel
// 0 whatever the region when property 96 is 1).  -2 null output; -1 when
// property 27 or 96 cannot be read, region number 0 (or one outside 1-5) is
// selected, or the region has no channel.  Written only on success.
int32_t GetImageSize(CameraDevice& device, int32_t* width, int32_t* height);
// VarnelSDK_SetResolutionParam on an open camera: sets the target window, the
// display switch and the callback switch of the selected region's channel
// (channel 0 on one-region models, without reading property 27).  Region
// models: -1 when property 27 (or, with independent regions, 96) cannot be
// read or region number 0 (or one outside 1-5) is selected; -2 with independent
// regions while property 96 is 1.  A missing channel is created; on a
// dual-region model a sized channel whose display is not prepared gets it
// prepared (-1 when that fails).
int32_t SetResolutionParam(CameraDevice& device, void* window, int32_t display,
                           int32_t callback);

}  // namespace kit
