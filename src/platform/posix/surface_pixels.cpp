// Pixel work of the X11 surface that is its own: 24-bit BGR rows into image
// layouts other than BGRX (the BGRX one is the row kernel's,
// platform/pixel_rows.h), and the column table of the nearest-neighbour
// stretch.
#include <cstring>

#include "platform/posix/live_window_x11.h"

namespace platform::x11 {

void ConvertRowReference(const uint8_t* source, uint8_t* destination, int32_t width,
                         const PixelLayout& layout) {
  const int size = layout.bytesPerPixel;
  for (int32_t x = 0; x < width; ++x) {
    uint8_t* pixel = destination + static_cast<size_t>(x) * size;
    if (size == 4) std::memset(pixel, layout.fill, 4);
    pixel[layout.blue] = source[3 * x];
    pixel[layout.green] = source[3 * x + 1];
    pixel[layout.red] = source[3 * x + 2];
  }
}

void NearestColumns(int32_t count, int32_t destWidth, int32_t sourceWidth, int32_t* columns) {
  for (int32_t x = 0; x < count; ++x) {
    columns[x] = static_cast<int32_t>(int64_t{x} * sourceWidth / destWidth);
  }
}

}  // namespace platform::x11
