// Live-view windows and the GDI-style drawing surface of the platform layer.
// One back end per window system: Win32 (user32 + GDI) and X11 (Xlib with
// MIT-SHM when the server offers it).  The display subsystem (src/display/)
// decides what to draw and when; this interface only does it.
//
// Window handles are `void*`: an HWND on Windows, the X11 window id on X11.
// Every call reports failure by its result and never ends the process: on X11
// the kit's connections swallow their own protocol errors (a window that
// another client destroyed), and a lost server only makes later calls fail.
//
// Threads: a window class and an own window are created, shown and destroyed
// on the application's thread.  A surface is created and released on the
// application's thread and drawn into from the camera's processing thread; the
// caller never runs two calls on one surface at once.  On X11 each surface has
// a server connection of its own, so the two threads never share one.
#pragma once

#include <cstdint>

namespace platform {

// ---- Own windows -----------------------------------------------------------

// Registration of an own window's class under the kit's module.
enum class ClassResult { kOk, kNoModule, kRegisterFailed };
// Registers `className` (Win32: module handle of "VarnelSDK.dll", then
// RegisterClassExA with the live-view window procedure: WM_DESTROY answers 0,
// everything else DefWindowProcA; class style CS_DBLCLKS, standard icon and
// arrow cursor, background COLOR_SCROLLBAR + 1).  *module receives the module
// handle the class is registered under (X11: a non-null token; registration
// cannot fail there).
ClassResult RegisterLiveWindowClass(const char* className, void** module);
// Unregisters the class; false when that fails.
bool UnregisterLiveWindowClass(const char* className, void* module);

// Creates a hidden top-level window of the class with the title, whose OUTER
// size (frame included) is outerWidth x outerHeight, at a position the system
// chooses.  Win32: CreateWindowExA(0, class, title, WS_DLGFRAME, CW_USEDEFAULT,
// CW_USEDEFAULT, w, h, ...).  X11: a top-level window whose WM_CLASS is the
// class name (instance and class) and WM_NAME / _NET_WM_NAME the title, border
// width 0, not mapped, with no input selected that the kit would have to answer.
// Null when the window cannot be created (X11: no display could be opened).
void* CreateLiveWindow(const char* className, const char* title, void* module,
                       int32_t outerWidth, int32_t outerHeight);
// Shows (maps) the window in its current size and position.
void ShowLiveWindow(void* window);
// Minimises and destroys the window (Win32: CloseWindow, then DestroyWindow).
// False when either step fails; the window is gone afterwards on X11 in any case.
bool DestroyLiveWindow(void* window);

// The size of a window's client area (any window: the kit's or the
// application's).  False when it cannot be obtained.
bool ClientSize(void* window, int32_t* width, int32_t* height);

// ---- Drawing surfaces ------------------------------------------------------

// A 24-bit image of a fixed size, joined to one window: frames are copied in
// and then copied out to the window one to one, stretched, or in part.
class Surface;

// Joins a surface of width x height pixels to `window` (Win32: GetDC,
// CreateCompatibleDC, a 44-byte top-down 24-bit BITMAPINFO, CreateDIBSection
// selected into the memory DC; X11: its own connection, a GC and an XImage,
// shared memory when the server has MIT-SHM, else a plain one for XPutImage).
// Null when it cannot be set up (no server, a window that does not exist,
// width or height below 1, no memory).
Surface* CreateSurface(void* window, int32_t width, int32_t height);
// Releases everything the surface holds (the window itself stays).  Null: nothing.
void DestroySurface(Surface* surface);

// Selects nearest-neighbour stretching for later StretchOut calls (Win32:
// SetStretchBltMode(windowDC, COLORONCOLOR)).  False when that fails.
bool SetNearestStretch(Surface* surface);

// Copies `rows` rows of `width` pixels, 3 bytes each (blue, green, red), rows of
// width * 3 bytes without padding, top row first, into the surface's image.
// The image's rows are padded to a multiple of 4 bytes as a DIB's are: each
// source row is copied to its own padded row, so widths that are not a
// multiple of 4 come out right and nothing is read past width * 3 * rows bytes.
// rows and width are clamped to the surface's size.
void CopyIn(Surface* surface, const uint8_t* pixels, int32_t width, int32_t rows);

// Copies width x height pixels of the image, from (sourceX, sourceY), to the
// window's client area at (0, 0), one to one.  Parts outside the image or the
// window are cut; a width or height of 0 draws nothing.
void CopyOut(Surface* surface, int32_t sourceX, int32_t sourceY, int32_t width, int32_t height);
// Copies the image's sourceWidth x sourceHeight pixels from (0, 0) to the
// window at (0, 0), stretched to destWidth x destHeight with nearest-neighbour
// sampling (Win32: StretchBlt; X11: the back end's own stretch into a second
// image of the destination size, kept for the next frame).
void StretchOut(Surface* surface, int32_t destWidth, int32_t destHeight, int32_t sourceWidth,
                int32_t sourceHeight);
// Paints the window's rectangle (0, 0, width, height) black (Win32: BitBlt
// with BLACKNESS).
void FillBlack(Surface* surface, int32_t width, int32_t height);

}  // namespace platform
