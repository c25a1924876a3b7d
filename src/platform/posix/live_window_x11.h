// Internals of the X11 live view shared by its files and its tests: the kit's
// server connections, the pixel layouts of CopyIn and the nearest-neighbour
// sampling of StretchOut.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/live_window.h"

namespace platform::x11 {

// ---- Connections -------------------------------------------------------------

// One connection of the kit to the X server (XOpenDisplay(nullptr)).  Protocol
// errors on it never reach the process's error handler: they are counted (per
// thread, see ErrorsSeen) and dropped, whatever path Xlib reads them on.  When
// the server goes away, the process's I/O error handler is not allowed to end
// the process for this connection: `lost` is set instead, and no request may
// be made on it afterwards (Xlib crashes on one), only Close.
class Connection {
 public:
  Connection() = default;
  ~Connection() { Close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // False when no display can be opened (no DISPLAY, no server).
  bool Open();
  void Close();

  Display* display() const { return display_; }
  // Open and not lost: requests may be made.
  bool Usable() const { return display_ != nullptr && !lost_.load(std::memory_order_relaxed); }

 private:
  static void Lost(Display*, void* self);

  Display* display_ = nullptr;
  std::atomic<bool> lost_{false};
};

// libXext keeps the connections that use an extension in one list per
// extension, shared by the whole process: the first call of an extension on a
// connection adds the connection there, and XCloseDisplay takes it out.  Two
// threads doing that at once, each on a connection of its own, corrupt the
// heap (glibc: "malloc(): unaligned tcache chunk detected", "free(): invalid
// pointer"; a SEGV in XextRemoveDisplay), whatever XInitThreads does.  Open
// and Close run under this lock, and Open makes the first MIT-SHM call then;
// code that makes the first call of another extension on a connection (GLX)
// takes it for that call.  Never held across anything but those calls.
std::unique_lock<std::mutex> ExtensionListLock();

// Protocol errors that the kit's connections have dropped on the calling thread
// so far.  A request batch followed by XSync failed when this grew.
uint64_t ErrorsSeen();

// ---- Pixels ------------------------------------------------------------------

// Where the blue, green and red bytes of a pixel are in an image's memory, the
// pixel's size (3 or 4 bytes) and the value of the byte that is none of them.
struct PixelLayout {
  int bytesPerPixel = 4;
  int blue = 0, green = 1, red = 2;
  uint8_t fill = 0;
  bool IsBgrx() const { return bytesPerPixel == 4 && blue == 0 && green == 1 && red == 2; }
};

// `width` pixels of 3 bytes (blue, green, red) into `destination` in `layout`,
// one pixel at a time, for every layout; the BGRX one goes through the row
// kernel (platform/pixel_rows.h) instead.
void ConvertRowReference(const uint8_t* source, uint8_t* destination, int32_t width,
                         const PixelLayout& layout);

// Destination pixel x of destWidth samples source column x * sourceWidth /
// destWidth (GDI's COLORONCOLOR); `columns` receives the first `count`.
void NearestColumns(int32_t count, int32_t destWidth, int32_t sourceWidth, int32_t* columns);

// ---- Surfaces ----------------------------------------------------------------

// Whether the surface draws through MIT-SHM (shared images) or XPutImage.
bool UsesSharedMemory(const Surface* surface);
// Waits until the server has carried out everything the surface has sent
// (drawing is asynchronous); for tests that read the window back.
void FinishDrawing(Surface* surface);

}  // namespace platform::x11
