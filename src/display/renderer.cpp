// The live-view window and renderers.  The window-system back ends (X11 and
// Win32/GDI, and Direct3D 9) come with the live view; until they are there this
// build has no window system: an own window cannot be created (-5) and no
// renderer can be set up (-1), so a start with the live view enabled reports
// that, and frames are never drawn.
#include "display/live_view.h"

#include "VarnelSDK.h"
#include "sensor/roi_channel.h"

namespace kit {

int32_t RegisterAndCreateWindow(RoiChannel& channel, int32_t width, int32_t height) {
  (void)channel;
  (void)width;
  (void)height;
  return VARNEL_ERR_WINDOW_CREATE;
}

int32_t DestroyLiveWindow(RoiChannel& channel) {
  channel.moduleHandle = nullptr;
  channel.ownWindow = nullptr;
  channel.ownsWindow = false;
  return 0;
}

void ShowOwnWindow(RoiChannel& channel) { (void)channel; }

bool CaptureClientArea(RoiChannel& channel) {
  (void)channel;
  return false;  // no window whose client area could be asked
}

int32_t InitRenderer(RoiChannel& channel, void* window, int32_t clear, int32_t width,
                     int32_t height, int32_t renderMode) {
  (void)channel;
  (void)window;
  (void)clear;
  (void)width;
  (void)height;
  (void)renderMode;
  return VARNEL_ERR_NOT_OPEN;
}

void DrawFrame(RoiChannel& channel, const FrameView& frame, int32_t renderMode) {
  (void)channel;
  (void)frame;
  (void)renderMode;
}

void ReleaseRenderer(RoiChannel& channel, void* window, int32_t width, int32_t height,
                     int32_t renderMode) {
  (void)channel;
  (void)window;
  (void)width;
  (void)height;
  (void)renderMode;
}

}  // namespace kit
