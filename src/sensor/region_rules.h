// Region rules of the multi-region models: the dual-region models (SensorType
// 9, 10, 28, 29), whose device keeps a set of regions
// (region_rules_dual.cpp), and the models with independent regions (device
// property 95 = 1, region_rules_multi.cpp).  ApplyResolution
// (resolution.h) hands a window request over to these for such models.
//
// Both follow their rules step by step: the device traffic, the stops and
// restarts (StopCamera / StartCamera with channel 0's size and saved window,
// display and callback switches), the channels of regions 2-5 created,
// prepared (PrepareDisplay: own live-view window "live view (roi N)" when the
// channel's display is enabled), released and deleted (ReleaseDisplay).
//
// Choices where the rules leave room (each also noted at its step):
//   - A property 27 value outside 0-5 is refused with -1 by ApplyMultiRegion
//     after both properties are read, before anything is sent or recorded (it
//     addresses no entry of the region records).  On a dual-region model,
//     enabling a region number above 4 is refused with -1 before anything is
//     sent (the set holds regions 1-4; the steps would otherwise write property
//     93 = 5 and create channel 4); disabling one changes nothing, as step 8
//     already says for a region above the set.
//   - Channels deleted while the camera runs are retired and freed once no
//     delivery and no processing pass can hold them (region_channels.h): every
//     call of either rule ends by reclaiming them, so enabling and disabling
//     regions for ever keeps at most kRetiredChannelLimit retired channels.
//   - A failure part-way keeps what the rules say (a camera stopped by the
//     rule stays stopped; the records keep the values already written) and
//     leaves a camera that can be stopped, started and closed: every stop the
//     rules make is a complete StopCamera, every restart a complete
//     StartCamera, and no step leaves a channel half made (a channel is
//     created whole or not at all, and deleted only through ReleaseDisplay).
//     Where the device has already been told to drop a window when a later
//     step fails (the return to the full frame after a region was switched
//     off, on either kind of model; region 0's window
//     switched off, step 7), the mode is marked as not applied, so that the
//     next start re-sends it and the camera delivers frames again instead of
//     running without a window.
//   - A region channel re-made for a new size (ReleaseDisplay, then
//     PrepareDisplay) that showed its frames in
//     the kit's own window has its target window cleared in between: the old
//     window is gone, and PrepareDisplay makes a new one of the new size
//     instead of joining a renderer to the old handle.  An application's
//     window stays the target.
//   - A region channel takes a window's size only once the device has
//     accepted the window: after a refusal an independent region's channel is
//     not prepared, and a dual-region model creates a missing channel (at
//     0 x 0) but neither re-makes nor resizes one (the rules as written let
//     it take the size whatever the device said).  Every consumer sizes its reads of a frame by its
//     channel; a refused window larger than the sensor would otherwise have
//     the processing thread, the live view and the recorder read past the
//     device's frame buffers (the random walk of the reliability tests found
//     exactly that).
//
// Application thread only, never inside a frame callback (the exports that
// reach these refuse to run there).
#pragma once

#include <cstdint>

namespace kit {

class CameraDevice;

// The window request (ResolutionRecord fields) for the selected region of a
// model with independent regions.  0; -1 property 27 or 96
// unreadable, property 27 outside 0-5, ReleaseDisplay or PrepareDisplay
// failed; -2 the sensor mode cannot be re-sent; -8 region 1 switched off while
// other regions are enabled; the stop's, start's or RestartFullFrame's code;
// the device's SetResolution code (regionWidth, regionHeight and roiActive
// then keep their values, regionEnabled and roiCount hold the new state).
// Region number 0 only sends the window (after re-sending the mode when
// needed) and records nothing.  The frame-timing recomputation is not run.
int32_t ApplyMultiRegion(CameraDevice& device, int32_t width, int32_t height, int32_t offsetX,
                         int32_t offsetY, int32_t active);

// The window request for the selected region of a dual-region model (Part
// 3.6).  0, or nonzero (-1, -2, or a code of the stop, start, a property write
// or the device's SetResolution) which VarnelSDK_SetResolution reports as -1.
int32_t ApplyDualRegion(CameraDevice& device, int32_t width, int32_t height, int32_t offsetX,
                        int32_t offsetY, int32_t active);

}  // namespace kit
