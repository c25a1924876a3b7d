// The accelerated renderer of the platform layer: a device joined to a window,
// whose back buffer of 32-bit pixels (blue, green, red and an unused byte, in
// memory order) the caller fills through a lock and then presents.
//
//   Win32: Direct3D 9Ex from the d3d9.dll that the probe keeps loaded; the
//          lockable back buffer of the device itself, presented to the
//          window's client area.
//   X11:   OpenGL through GLX, from the libGL.so.1 that the probe loads (the
//          kit is not linked with it); a mapped pixel-buffer object is the
//          back buffer, uploaded into a texture that is drawn over the
//          window's client area and swapped with swap interval 0.  Each device
//          has a server connection of its own that swallows its protocol
//          errors, as the surfaces' do (live_window.h).
//
// Results are status codes in the manner of COM: 0 (or another value of 0 or
// more) is success, a negative value failure: Direct3D's own codes on Win32,
// kAcceleratedFail / kAcceleratedPointer on X11 and for bad arguments.
//
// Threads: the probe runs on the application's thread (VarnelSDK_Init).  A
// device is created, cleared and destroyed on the application's thread and
// drawn into from the camera's processing thread; the caller never runs two
// calls on one device at once.  On X11 the GL context is current only inside
// a call, so that either thread may make the next one.
#pragma once

#include <cstdint>

namespace platform {

constexpr int32_t kAcceleratedOk = 0;
constexpr int32_t kAcceleratedFail = static_cast<int32_t>(0x80004005);     // E_FAIL
constexpr int32_t kAcceleratedPointer = static_cast<int32_t>(0x80004003);  // E_POINTER

// Whether the accelerated renderer can be used, decided by VarnelSDK_Init.
// Win32: d3d9.dll exports Direct3DCreate9Ex (the probe's own load is freed
// again) and D3D9.DLL is then loaded and kept for the life of the process.
// X11: libGL.so.1 loads, has the entry points the renderer needs, and a GL
// context (OpenGL 2.1 or later: pixel-buffer objects) can be made current on a
// window of the default screen's visual.  A success is final; after a failure
// the next call tries again (a display that has appeared since, say).
bool ProbeAccelerated();

class AcceleratedDevice;

// A device presenting into `window` with a back buffer of width x height
// pixels.  Win32: IDirect3D9Ex from Direct3DCreate9Ex (SDK version 32), the
// display mode of adapter 0, CheckDeviceType (HAL, X8R8G8B8, windowed),
// GetDeviceCaps, then CreateDeviceEx with the renderer's present parameters
// and behaviour flags 0x846 (0x826 without vertex-processing caps).  X11: a
// context of the GLX configuration of the window's own visual, a texture and
// a pixel buffer of the size.  *device receives the device (null on
// failure); the result is the first failing step's status, or 0.
int32_t CreateAcceleratedDevice(void* window, int32_t width, int32_t height,
                                AcceleratedDevice** device);
// Releases the device and everything it holds (the window stays).  Null: nothing.
void DestroyAcceleratedDevice(AcceleratedDevice* device);

// The device can draw a frame now (Win32: TestCooperativeLevel; X11: the
// connection lives).
int32_t CheckAccelerated(AcceleratedDevice* device);
// Fills the back buffer with the colour and presents it.
int32_t ClearAccelerated(AcceleratedDevice* device, uint8_t red, uint8_t green, uint8_t blue);

// The locked back buffer: `height` rows of `width` pixels of 4 bytes, row r at
// bits + r * pitch.  pitch >= width * 4; width and height are the buffer's
// own size, whatever the device was asked for.
struct LockedBuffer {
  uint8_t* bits = nullptr;
  int32_t pitch = 0;
  int32_t width = 0;
  int32_t height = 0;
};
// Locks the back buffer for writing (Win32: GetBackBuffer 0 of swap chain 0,
// LockRect of the whole surface with D3DLOCK_NOSYSLOCK; X11: maps the pixel
// buffer).  After a success, UnlockBackBuffer must follow before any other
// call on the device.
int32_t LockBackBuffer(AcceleratedDevice* device, LockedBuffer* locked);
// Unlocks it (X11: and uploads it into the texture).
int32_t UnlockBackBuffer(AcceleratedDevice* device);
// Presents the back buffer, stretched to the window's client area (Win32:
// WaitForVBlank of swap chain 0, its status not examined, then Present with
// no rectangles; X11: the texture drawn, the buffers swapped).
int32_t PresentAccelerated(AcceleratedDevice* device);

}  // namespace platform
