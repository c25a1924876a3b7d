// The GDI drawing surface: a top-down 24-bit DIB section in a memory DC,
// copied out to the window's DC.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "platform/live_window.h"
#include "platform/win32/win32.h"

namespace platform {

class Surface {
 public:
  HWND window = nullptr;
  HDC windowDC = nullptr;
  HDC memoryDC = nullptr;
  HBITMAP dib = nullptr;
  uint8_t* bits = nullptr;  // the DIB's own rows, `stride` bytes apart
  BITMAPINFO info{};        // 44 bytes: the header and one (unused) colour
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;  // width * 3 rounded up to a multiple of 4
};

namespace {

static_assert(sizeof(BITMAPINFO) == 44);

// Releases what was obtained, each step whatever the others did.  The DC goes
// before the bitmap: a bitmap still selected into a DC cannot be deleted.
void Release(Surface* surface) {
  if (surface->memoryDC != nullptr) DeleteDC(surface->memoryDC);
  if (surface->dib != nullptr) DeleteObject(surface->dib);
  if (surface->windowDC != nullptr) ReleaseDC(surface->window, surface->windowDC);
}

}  // namespace

Surface* CreateSurface(void* window, int32_t width, int32_t height) {
  // (GetDC of no window would be the screen's.)
  if (window == nullptr || width < 1 || height < 1) return nullptr;
  const int64_t stride = (int64_t{width} * 3 + 3) / 4 * 4;
  if (stride * height > INT32_MAX) return nullptr;

  std::unique_ptr<Surface> surface(new (std::nothrow) Surface);
  if (surface == nullptr) return nullptr;
  surface->window = static_cast<HWND>(window);
  surface->width = width;
  surface->height = height;
  surface->stride = static_cast<int32_t>(stride);

  BITMAPINFOHEADER& header = surface->info.bmiHeader;
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = -height;  // top row first
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(stride * height);

  surface->windowDC = GetDC(surface->window);
  if (surface->windowDC != nullptr) surface->memoryDC = CreateCompatibleDC(surface->windowDC);
  if (surface->memoryDC != nullptr) {
    void* bits = nullptr;
    surface->dib =
        CreateDIBSection(surface->windowDC, &surface->info, DIB_RGB_COLORS, &bits, nullptr, 0);
    surface->bits = static_cast<uint8_t*>(bits);
  }
  if (surface->dib == nullptr || surface->bits == nullptr ||
      SelectObject(surface->memoryDC, surface->dib) == nullptr) {
    Release(surface.get());
    return nullptr;
  }
  return surface.release();
}

void DestroySurface(Surface* surface) {
  if (surface == nullptr) return;
  Release(surface);
  delete surface;
}

bool SetNearestStretch(Surface* surface) {
  return surface != nullptr && SetStretchBltMode(surface->windowDC, COLORONCOLOR) != 0;
}

void CopyIn(Surface* surface, const uint8_t* pixels, int32_t width, int32_t rows) {
  if (surface == nullptr || pixels == nullptr || width < 1 || rows < 1) return;
  const size_t frameRowBytes = static_cast<size_t>(width) * 3;
  rows = std::min(rows, surface->height);
  // A whole frame of the image's size whose rows need no padding has the DIB's
  // own layout: SetDIBits then reads exactly the frame's bytes.  Fewer rows are
  // copied by hand, so that they land in the image's top rows on every GDI.
  if (width == surface->width && rows == surface->height &&
      frameRowBytes == static_cast<size_t>(surface->stride)) {
    SetDIBits(surface->memoryDC, surface->dib, 0, static_cast<UINT>(rows), pixels, &surface->info,
              DIB_RGB_COLORS);
    return;
  }
  const size_t copyBytes = static_cast<size_t>(std::min(width, surface->width)) * 3;
  GdiFlush();  // GDI is done with the bits before they are written here
  for (int32_t y = 0; y < rows; ++y) {
    std::memcpy(surface->bits + static_cast<size_t>(y) * surface->stride,
                pixels + static_cast<size_t>(y) * frameRowBytes, copyBytes);
  }
}

void CopyOut(Surface* surface, int32_t sourceX, int32_t sourceY, int32_t width, int32_t height) {
  if (surface == nullptr || width < 1 || height < 1) return;
  BitBlt(surface->windowDC, 0, 0, width, height, surface->memoryDC, sourceX, sourceY, SRCCOPY);
}

void StretchOut(Surface* surface, int32_t destWidth, int32_t destHeight, int32_t sourceWidth,
                int32_t sourceHeight) {
  if (surface == nullptr || destWidth < 1 || destHeight < 1 || sourceWidth < 1 ||
      sourceHeight < 1) {
    return;
  }
  StretchBlt(surface->windowDC, 0, 0, destWidth, destHeight, surface->memoryDC, 0, 0, sourceWidth,
             sourceHeight, SRCCOPY);
}

void FillBlack(Surface* surface, int32_t width, int32_t height) {
  if (surface == nullptr || width < 1 || height < 1) return;
  BitBlt(surface->windowDC, 0, 0, width, height, nullptr, 0, 0, BLACKNESS);
}

}  // namespace platform
