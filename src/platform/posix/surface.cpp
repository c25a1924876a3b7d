// The drawing surface on X11: a connection of its own, a GC on the window and
// the image in the server's pixel layout (a 24- or 32-bit TrueColor visual).
//
// With MIT-SHM the surface keeps two shared images, and each put asks for a
// completion event: CopyOut sends the put and returns at once, and a CopyIn
// of a whole frame fills the other image while the server reads this one.
// A put is sent without waiting for the one before it, so that the server
// always has the next frame when it finishes a frame (it answers a put only
// when it has no more requests at hand, so a wait before every put left it
// idle for a round trip per frame, and a frame's conversion and the server's
// copy of the one before it overlap less).  Writing into an image, and
// sending a put while two are in flight, first waits for the server's answer
// to the put that reads it (its completion, or the error when the window has
// gone), so the server never reads a half-written frame and never falls more
// than two puts behind.  A partial CopyIn goes into the latest image, which
// keeps the rest of the picture.  Without MIT-SHM, XPutImage sends the pixels
// at once and one plain image is enough.  A large frame is converted into the
// image in bands on a few threads of the surface's own (RowBands).
//
// Every call sends a few requests into an empty buffer and flushes them, so
// that Xlib never discovers a lost server in the middle of a call.
#include <poll.h>
#include <sched.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// Xlibint.h (the client half of XFreeGC) defines min and max as macros: after
// the C++ headers.
#include <X11/Xlibint.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#undef min
#undef max

#include "platform/live_window.h"
#include "platform/pixel_rows.h"
#include "platform/posix/live_window_x11.h"

namespace platform {
namespace {

using x11::Connection;
using x11::PixelLayout;

constexpr int32_t kMaxDimension = 32767;  // X11 coordinates are 16-bit
// An answer of the server that takes this long is not waited for any more.
constexpr auto kAnswerLimit = std::chrono::seconds(2);

struct Image {
  XImage* image = nullptr;
  XShmSegmentInfo segment{};
  bool shared = false;
  unsigned long readBy = 0;  // serial of the last put that reads it, 0: none
};

// Where the image keeps each byte of a pixel: masks of 8 bits on byte
// boundaries, in the image's byte order.
bool LayoutOf(const XImage& image, int depth, PixelLayout* layout) {
  if (image.bits_per_pixel != 24 && image.bits_per_pixel != 32) return false;
  const int bytes = image.bits_per_pixel / 8;
  const auto byteOf = [&](unsigned long mask, int* index) {
    for (int shift = 0; shift < image.bits_per_pixel; shift += 8) {
      if (mask == 0xFFul << shift) {
        *index = image.byte_order == LSBFirst ? shift / 8 : bytes - 1 - shift / 8;
        return true;
      }
    }
    return false;
  };
  layout->bytesPerPixel = bytes;
  layout->fill = depth == 32 ? 0xFF : 0;  // a 32-bit visual's alpha: opaque
  return byteOf(image.blue_mask, &layout->blue) && byteOf(image.green_mask, &layout->green) &&
         byteOf(image.red_mask, &layout->red) && layout->blue != layout->green &&
         layout->green != layout->red && layout->blue != layout->red;
}

int64_t ImageBytes(int32_t width, int32_t height) { return int64_t{width} * height * 4; }

// A frame of 1 MB and more is converted in bands on threads of the
// surface's own besides the calling one (platform/pixel_rows.h): one for every
// processor this thread may run on past two (the calling thread's and the X
// server's), at most two.  With two processors a helper only competes with
// the server for them.
constexpr size_t kBandBytes = size_t{1} << 20;
constexpr int kMaxBandHelpers = 2;

int BandHelpers() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return std::clamp(CPU_COUNT(&set) - 2, 0, kMaxBandHelpers);
}

}  // namespace

class Surface {
 public:
  ~Surface();

  bool Create(Window window, int32_t width, int32_t height);
  Display* display() const { return connection_.display(); }
  bool Usable() const { return connection_.Usable(); }

  void CopyIn(const uint8_t* pixels, int32_t width, int32_t rows);
  void CopyOut(int32_t sourceX, int32_t sourceY, int32_t width, int32_t height);
  void StretchOut(int32_t destWidth, int32_t destHeight, int32_t sourceWidth, int32_t sourceHeight);
  void FillBlack(int32_t width, int32_t height);
  void Finish();
  bool Shared() const { return images_[0].shared; }

 private:
  bool MakeImage(int32_t width, int32_t height, bool shared, Image* image);
  void FreeImage(Image* image);
  void Put(Image* image, int sourceX, int sourceY, int destX, int destY, unsigned width,
           unsigned height);
  // Waits until the server has answered request `serial` (0: nothing to wait for).
  void WaitForAnswer(unsigned long serial);
  void WaitUntilRead(Image& image) {
    WaitForAnswer(image.readBy);
    image.readBy = 0;
  }
  void ReadEvents(int mode);

  Connection connection_;
  Window window_ = 0;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  GC gc_ = nullptr;
  bool ownGc_ = false;
  unsigned long black_ = 0;
  PixelLayout layout_;
  int32_t width_ = 0, height_ = 0;
  Image images_[2];
  int imageCount_ = 0;
  int latest_ = 0;  // the image that holds the picture
  unsigned long lastPut_ = 0, putBefore_ = 0;  // serials of the last two puts, 0: none
  Image stretched_;
  int32_t stretchedWidth_ = 0, stretchedHeight_ = 0;
  std::vector<int32_t> columns_;
  int32_t columnsDest_ = 0, columnsSource_ = 0;
  RowBands bands_{BandHelpers(), kBandBytes};  // its helpers end with the surface
};

bool Surface::Create(Window window, int32_t width, int32_t height) {
  if (!connection_.Open()) return false;
  Display* d = display();
  const uint64_t errors = x11::ErrorsSeen();
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(d, window, &attributes) == 0 || attributes.c_class != InputOutput) {
    return false;
  }
  visual_ = attributes.visual;
  depth_ = attributes.depth;
  if (visual_ == nullptr || visual_->c_class != TrueColor || (depth_ != 24 && depth_ != 32)) {
    return false;
  }
  window_ = window;
  width_ = width;
  height_ = height;
  const unsigned long colour = visual_->red_mask | visual_->green_mask | visual_->blue_mask;
  black_ = depth_ == 32 ? 0xFFFFFFFFul & ~colour : 0;  // opaque
  // The screen's default GC belongs to the connection and goes with it.
  if (depth_ == DefaultDepthOfScreen(attributes.screen)) {
    gc_ = DefaultGCOfScreen(attributes.screen);
  } else {
    gc_ = XCreateGC(d, window, 0, nullptr);
    ownGc_ = gc_ != nullptr;
    if (gc_ == nullptr) return false;
  }

  const bool shared = XShmQueryExtension(d) == True;
  if (shared && MakeImage(width, height, true, &images_[0])) {
    imageCount_ = 1;
    if (MakeImage(width, height, true, &images_[1])) imageCount_ = 2;
  } else if (MakeImage(width, height, false, &images_[0])) {
    imageCount_ = 1;
  } else {
    return false;
  }
  if (!LayoutOf(*images_[0].image, depth_, &layout_)) return false;
  XSync(d, False);
  return Usable() && x11::ErrorsSeen() == errors;
}

bool Surface::MakeImage(int32_t width, int32_t height, bool shared, Image* image) {
  Display* d = display();
  if (!shared) {
    XImage* made = XCreateImage(d, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr,
                                static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    if (made == nullptr) return false;
    made->data = static_cast<char*>(std::calloc(static_cast<size_t>(made->bytes_per_line),
                                                static_cast<size_t>(made->height)));
    if (made->data == nullptr) {
      XDestroyImage(made);
      return false;
    }
    image->image = made;
    return true;
  }

  // The image refers to its segment (XShmPutImage finds it there): the
  // segment lives in *image.
  XShmSegmentInfo& segment = image->segment;
  segment = XShmSegmentInfo{};
  XImage* made = XShmCreateImage(d, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr,
                                 &segment, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height));
  if (made == nullptr) return false;
  const size_t bytes =
      static_cast<size_t>(made->bytes_per_line) * static_cast<size_t>(made->height);
  segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  void* const failed = reinterpret_cast<void*>(-1);
  void* address = segment.shmid >= 0 ? shmat(segment.shmid, nullptr, 0) : failed;
  if (address == failed) {
    if (segment.shmid >= 0) shmctl(segment.shmid, IPC_RMID, nullptr);
    XDestroyImage(made);
    segment = XShmSegmentInfo{};
    return false;
  }
  segment.shmaddr = made->data = static_cast<char*>(address);
  segment.readOnly = False;
  const uint64_t errors = x11::ErrorsSeen();
  XShmAttach(d, &segment);
  XSync(d, False);
  // Gone with the last detach, even when the process ends without one.
  shmctl(segment.shmid, IPC_RMID, nullptr);
  if (!Usable() || x11::ErrorsSeen() != errors) {  // a server on another machine, for one
    made->data = nullptr;
    XDestroyImage(made);
    shmdt(address);
    segment = XShmSegmentInfo{};
    return false;
  }
  image->image = made;
  image->shared = true;
  return true;
}

void Surface::FreeImage(Image* image) {
  if (image->image == nullptr) return;
  if (image->shared) {
    if (Usable()) XShmDetach(display(), &image->segment);  // after the puts that read it
    image->image->data = nullptr;
    XDestroyImage(image->image);
    shmdt(image->segment.shmaddr);
  } else {
    XDestroyImage(image->image);  // and its pixels
  }
  *image = Image{};
}

Surface::~Surface() {
  for (Image& image : images_) FreeImage(&image);
  FreeImage(&stretched_);
  if (ownGc_) {
    if (Usable()) {
      XFreeGC(display(), gc_);
    } else {
      // No request on a lost connection: only XFreeGC's client half.
      _XFreeExtData(gc_->ext_data);
      XFree(gc_);
    }
  }
  connection_.Close();
}

// Reads what the server has sent (completions, errors) without blocking and
// drops the events: no input is selected, only completions come.
void Surface::ReadEvents(int mode) {
  Display* d = display();
  if (!Usable()) return;
  XEventsQueued(d, mode);
  while (Usable() && XQLength(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
  }
}

void Surface::WaitForAnswer(unsigned long serial) {
  if (serial == 0) return;
  Display* d = display();
  const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
  const auto answered = [&] {
    return static_cast<long>(XLastKnownRequestProcessed(d) - serial) >= 0;
  };
  if (answered()) return;
  for (;;) {
    ReadEvents(QueuedAfterFlush);
    if (!Usable() || answered()) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd connection{ConnectionNumber(d), POLLIN, 0};
    poll(&connection, 1, static_cast<int>(left.count()) + 1);
  }
}

void Surface::Put(Image* image, int sourceX, int sourceY, int destX, int destY, unsigned width,
                  unsigned height) {
  Display* d = display();
  if (!Usable()) return;
  if (image->shared) {
    WaitForAnswer(putBefore_);  // at most two in flight
    putBefore_ = lastPut_;
    lastPut_ = image->readBy = XNextRequest(d);
    XShmPutImage(d, window_, gc_, image->image, sourceX, sourceY, destX, destY, width, height,
                 True);
  } else {
    XPutImage(d, window_, gc_, image->image, sourceX, sourceY, destX, destY, width, height);
  }
  ReadEvents(QueuedAfterFlush);
}

void Surface::CopyIn(const uint8_t* pixels, int32_t width, int32_t rows) {
  if (pixels == nullptr || width <= 0 || rows <= 0 || !Usable()) return;
  const int32_t w = std::min(width, width_), h = std::min(rows, height_);
  int target = latest_;
  if (imageCount_ == 2 && w == width_ && h == height_) target = 1 - latest_;
  Image& image = images_[target];
  WaitUntilRead(image);
  if (!Usable()) return;
  const size_t sourceStride = static_cast<size_t>(width) * 3;
  auto* data = reinterpret_cast<uint8_t*>(image.image->data);
  const auto stride = static_cast<size_t>(image.image->bytes_per_line);
  if (layout_.IsBgrx()) {
    bands_.Convert(pixels, sourceStride, data, stride, w, h,
                   FourthByte{FourthByte::Rule::kFill, layout_.fill});
  } else {
    for (int32_t y = 0; y < h; ++y) {
      x11::ConvertRowReference(pixels + y * sourceStride, data + y * stride, w, layout_);
    }
  }
  latest_ = target;
}

void Surface::CopyOut(int32_t sourceX, int32_t sourceY, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || !Usable()) return;
  // Source pixel (sourceX + i, sourceY + j) goes to (i, j); what is outside the
  // image is cut.
  int64_t x0 = sourceX, y0 = sourceY;
  const int64_t x1 = std::min<int64_t>(x0 + width, width_);
  const int64_t y1 = std::min<int64_t>(y0 + height, height_);
  const int64_t destX = x0 < 0 ? -x0 : 0, destY = y0 < 0 ? -y0 : 0;
  x0 = std::max<int64_t>(x0, 0);
  y0 = std::max<int64_t>(y0, 0);
  if (x1 <= x0 || y1 <= y0 || destX > kMaxDimension || destY > kMaxDimension) return;
  Put(&images_[latest_], static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(destX),
      static_cast<int>(destY), static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0));
}

void Surface::StretchOut(int32_t destWidth, int32_t destHeight, int32_t sourceWidth,
                         int32_t sourceHeight) {
  if (destWidth <= 0 || destHeight <= 0 || sourceWidth <= 0 || sourceHeight <= 0 || !Usable()) {
    return;
  }
  // Destination pixels whose source is outside the image are cut.
  const auto reach = [](int32_t dest, int32_t source, int32_t image) {
    const int64_t inside = (int64_t{image} * dest + source - 1) / source;
    return static_cast<int32_t>(std::min<int64_t>({dest, inside, kMaxDimension}));
  };
  const int32_t w = reach(destWidth, sourceWidth, width_);
  const int32_t h = reach(destHeight, sourceHeight, height_);
  const int32_t allocatedWidth = std::min(destWidth, kMaxDimension);
  const int32_t allocatedHeight = std::min(destHeight, kMaxDimension);
  if (stretched_.image == nullptr || allocatedWidth != stretchedWidth_ ||
      allocatedHeight != stretchedHeight_) {
    FreeImage(&stretched_);
    stretchedWidth_ = stretchedHeight_ = 0;
    if (ImageBytes(allocatedWidth, allocatedHeight) > INT_MAX ||
        !MakeImage(allocatedWidth, allocatedHeight, Shared(), &stretched_)) {
      return;
    }
    stretchedWidth_ = allocatedWidth;
    stretchedHeight_ = allocatedHeight;
  }
  if (columnsDest_ != destWidth || columnsSource_ != sourceWidth) {
    columns_.resize(static_cast<size_t>(allocatedWidth));
    x11::NearestColumns(allocatedWidth, destWidth, sourceWidth, columns_.data());
    columnsDest_ = destWidth;
    columnsSource_ = sourceWidth;
  }
  WaitUntilRead(stretched_);
  if (!Usable()) return;

  const XImage& from = *images_[latest_].image;
  XImage& to = *stretched_.image;
  const int size = layout_.bytesPerPixel;
  int64_t previous = -1;
  for (int32_t y = 0; y < h; ++y) {
    const int64_t sourceY = int64_t{y} * sourceHeight / destHeight;
    uint8_t* out = reinterpret_cast<uint8_t*>(to.data) + static_cast<size_t>(y) * to.bytes_per_line;
    if (sourceY == previous) {
      std::memcpy(out, out - to.bytes_per_line, static_cast<size_t>(w) * size);
      continue;
    }
    previous = sourceY;
    const uint8_t* in = reinterpret_cast<const uint8_t*>(from.data) + sourceY * from.bytes_per_line;
    if (size == 4) {
      for (int32_t x = 0; x < w; ++x) std::memcpy(out + 4 * x, in + 4 * columns_[x], 4);
    } else {
      for (int32_t x = 0; x < w; ++x) std::memcpy(out + 3 * x, in + 3 * columns_[x], 3);
    }
  }
  Put(&stretched_, 0, 0, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
}

void Surface::FillBlack(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || !Usable()) return;
  Display* d = display();
  XSetForeground(d, gc_, black_);
  XFillRectangle(d, window_, gc_, 0, 0, static_cast<unsigned>(std::min(width, 65535)),
                 static_cast<unsigned>(std::min(height, 65535)));
  ReadEvents(QueuedAfterFlush);
}

void Surface::Finish() {
  if (!Usable()) return;
  XSync(display(), False);
  ReadEvents(QueuedAlready);
  lastPut_ = putBefore_ = 0;
  for (Image& image : images_) image.readBy = 0;
  stretched_.readBy = 0;
}

Surface* CreateSurface(void* window, int32_t width, int32_t height) {
  if (window == nullptr || width < 1 || height < 1 || width > kMaxDimension ||
      height > kMaxDimension || ImageBytes(width, height) > INT_MAX) {
    return nullptr;
  }
  auto surface = std::make_unique<Surface>();
  if (!surface->Create(static_cast<Window>(reinterpret_cast<uintptr_t>(window)), width, height)) {
    return nullptr;
  }
  return surface.release();
}

void DestroySurface(Surface* surface) { delete surface; }

bool SetNearestStretch(Surface* surface) { return surface != nullptr; }

void CopyIn(Surface* surface, const uint8_t* pixels, int32_t width, int32_t rows) {
  if (surface != nullptr) surface->CopyIn(pixels, width, rows);
}

void CopyOut(Surface* surface, int32_t sourceX, int32_t sourceY, int32_t width, int32_t height) {
  if (surface != nullptr) surface->CopyOut(sourceX, sourceY, width, height);
}

void StretchOut(Surface* surface, int32_t destWidth, int32_t destHeight, int32_t sourceWidth,
                int32_t sourceHeight) {
  if (surface != nullptr) surface->StretchOut(destWidth, destHeight, sourceWidth, sourceHeight);
}

void FillBlack(Surface* surface, int32_t width, int32_t height) {
  if (surface != nullptr) surface->FillBlack(width, height);
}

namespace x11 {

bool UsesSharedMemory(const Surface* surface) { return surface != nullptr && surface->Shared(); }

void FinishDrawing(Surface* surface) {
  if (surface != nullptr) surface->Finish();
}

}  // namespace x11
}  // namespace platform
