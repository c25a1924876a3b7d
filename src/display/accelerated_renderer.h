// The accelerated renderer of a channel (render mode 1): a device of the
// platform layer (Direct3D 9Ex on Windows, OpenGL on X11) on the target
// window, whose back buffer receives each frame converted to 32-bit pixels and
// is then presented.  The display modes do not apply: the image fills the
// window's client area.
//
// Threads: A = application (set-up, release), P = processing thread (draws).
// The record is reached through ChannelDisplay::accelerated under drawMutex.
#pragma once

#include <cstdint>

#include "acquisition/frame.h"

namespace platform {
class AcceleratedDevice;
}

namespace kit {

struct RoiChannel;

struct AcceleratedRenderer {
  platform::AcceleratedDevice* device = nullptr;  // null until InitDevice makes one
  void* window = nullptr;                         // the channel's target window
  int32_t width = 0;                              // image size = back-buffer size
  int32_t height = 0;
};

// Record operations; results are the platform's COM-style codes (negative:
// failure).  A device made for another window or size is released and made
// again, so the back buffer always has the size asked for last.
int32_t InitDevice(AcceleratedRenderer& renderer, void* window, int32_t width, int32_t height);
// Fills the back buffer with the colour and presents it.
int32_t ClearWindow(AcceleratedRenderer& renderer, int32_t red, int32_t green, int32_t blue);
// Uploads and presents one frame of frameWidth x frameHeight pixels (3 bytes
// each, rows without padding).  Only the part that the frame and the back
// buffer share is converted: nothing is read past the frame or written past
// the buffer.  E_POINTER without a device or pixels, E_FAIL with a height of 0.
int32_t PresentFrame(AcceleratedRenderer& renderer, const uint8_t* pixels, int32_t frameWidth,
                     int32_t frameHeight);
int32_t UploadFrame(AcceleratedRenderer& renderer, const uint8_t* pixels, int32_t frameWidth,
                    int32_t frameHeight);
// Releases the device.
void ReleaseDevice(AcceleratedRenderer& renderer);

// ---- Channel operations of render mode 1 -----------------------------------

// A: makes the channel's renderer when it has none, then InitDevice and
// ClearWindow(0, 0, 0).  0, or -12 when either fails (the renderer stays
// attached, without a device, until it is released).
int32_t InitAcceleratedRenderer(RoiChannel& channel, void* window, int32_t width, int32_t height);
// P: presents the frame; a failure skips it silently (the next frame tries
// again).  acceleratedDrawing is set for the length of the draw.
void DrawAccelerated(RoiChannel& channel, const FrameView& frame);
// A: waits for a running draw, 1 ms at a time, for at most 501 pauses; when
// the draw still runs after them the release is given up and the renderer
// stays in place (false).  Otherwise, after a further 100 ms, the renderer is
// taken out under drawMutex and released (true; also when there was none).
bool ReleaseAcceleratedRenderer(RoiChannel& channel);
constexpr int32_t kReleaseDrawPauses = 501;
constexpr uint32_t kReleaseSettleMs = 100;

// Releases a renderer that no thread can reach any more (the channel's end).
void DeleteAcceleratedRenderer(AcceleratedRenderer* renderer);

}  // namespace kit
