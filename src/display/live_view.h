// Live view of a region channel: the window it draws into (the application's or
// the kit's own) and its renderer.  PrepareDisplay / ReleaseDisplay and the
// window operations run on the application's thread; DrawFrame on the
// camera's processing thread.
#pragma once

#include <cstdint>

#include "acquisition/frame.h"

namespace kit {

class CameraDevice;
struct RoiChannel;

// Creates the channel when its slot is empty and sets up its window and
// renderer when its display is enabled.  0 or a display code (-1, -4, -5, -12).
int32_t PrepareDisplay(CameraDevice& device, int32_t width, int32_t height, int32_t roiIndex);
// Tears the channel's display down; with destroyChannel 1 the channel is
// deleted.  0, or -7 / -8 from the own window.
int32_t ReleaseDisplay(CameraDevice& device, int32_t roiIndex, int32_t width, int32_t height,
                       int32_t destroyChannel);

// Renderer operations, dispatched by renderMode (0 GDI-style, 1 accelerated:
// display/accelerated_renderer.h).  InitRenderer: 0, or -1 when the GDI-style
// renderer cannot be set up, -12 the accelerated one.
int32_t InitRenderer(RoiChannel& channel, void* window, int32_t clear, int32_t width,
                     int32_t height, int32_t renderMode);
// Processing thread.  Frames taller than kMaxDrawnRows are not drawn.
void DrawFrame(RoiChannel& channel, const FrameView& frame, int32_t renderMode);
void ReleaseRenderer(RoiChannel& channel, void* window, int32_t width, int32_t height,
                     int32_t renderMode);
constexpr int32_t kMaxDrawnRows = 2748;

// The channel's own window: registered class and created window, hidden (0,
// -4 no module or class, -5 no window; a failure leaves nothing behind);
// destroyed and its class unregistered (0, -7, -8); shown.
int32_t RegisterAndCreateWindow(RoiChannel& channel, int32_t width, int32_t height);
int32_t DestroyLiveWindow(RoiChannel& channel);
void ShowOwnWindow(RoiChannel& channel);

// VarnelSDK_SetDisplayMode for the selected region: 0, 1, -1, -2.
int32_t SetDisplayMode(CameraDevice& device, int32_t mode, int32_t left, int32_t top,
                       int32_t right, int32_t bottom);

}  // namespace kit
