#include "pattern.h"

#include <algorithm>
#include <cstring>

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer's annotations (its runtime defines them).
extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);
#endif

namespace qelsim {
namespace {

// A camera fills its frame buffers by DMA, which no race detector sees; the
// virtual camera's fill stands for it, so ThreadSanitizer does not follow its
// writes either.  A kit reading a buffer the library refills (the zero-copy
// hand-over once processing falls behind the ring) is then not reported at
// every byte: before, each of the millions of reports a frame made was
// matched against the suppressions one by one, and a test that fell behind
// the ring under load could run for many minutes.
struct UntrackedWrites {
#if defined(__SANITIZE_THREAD__)
  UntrackedWrites() { AnnotateIgnoreWritesBegin(__FILE__, __LINE__); }
  ~UntrackedWrites() { AnnotateIgnoreWritesEnd(__FILE__, __LINE__); }
#endif
};

// Every value of the pattern depends on x only through x mod 256 and on y
// only through y mod 256, so a row repeats every 256 pixels and the frame
// every 256 rows.  A frame is therefore built from at most 256 x 256 computed
// pixels; the rest is copied, doubling the copied length each time.
constexpr int32_t kPeriod = 256;

void Replicate(uint8_t* start, size_t filled, size_t total) {
  while (filled < total) {
    const size_t n = std::min(filled, total - filled);
    std::memcpy(start + filled, start, n);
    filled += n;
  }
}

// One period of row y (at most 256 pixels) for frame number `frame`, the
// row's first pixel taking the pattern's value at column `x0`.
void FillRowPeriod(uint8_t* row, PixelFormat format, bool colour, int32_t pixels, uint32_t y,
                   uint32_t frame, uint32_t x0) {
  const uint32_t g = y & 0xFFu;
  const uint32_t shift = (y + frame) & 0xFFu;
  switch (format) {
    case PixelFormat::kBgr8:
      for (int32_t x = 0; x < pixels; ++x) {
        const uint32_t sx = static_cast<uint32_t>(x) + x0;
        const auto v = static_cast<uint8_t>(sx + shift);
        row[3 * x + 0] = colour ? static_cast<uint8_t>(sx) : v;
        row[3 * x + 1] = colour ? static_cast<uint8_t>(g) : v;
        row[3 * x + 2] = v;
      }
      break;
    case PixelFormat::kBgr16: {
      auto* s = reinterpret_cast<uint16_t*>(row);
      for (int32_t x = 0; x < pixels; ++x) {
        const uint32_t sx = static_cast<uint32_t>(x) + x0;
        const uint32_t low = sx & 0xFFu;
        const uint32_t v = (sx + shift) & 0xFFu;
        s[3 * x + 0] = static_cast<uint16_t>(((colour ? low : v) << 8) | low);
        s[3 * x + 1] = static_cast<uint16_t>(((colour ? g : v) << 8) | low);
        s[3 * x + 2] = static_cast<uint16_t>((v << 8) | low);
      }
      break;
    }
    case PixelFormat::kSample16: {
      auto* s = reinterpret_cast<uint16_t*>(row);
      for (int32_t x = 0; x < pixels; ++x) {
        const uint32_t sx = static_cast<uint32_t>(x) + x0;
        const uint32_t low = sx & 0xFFu;
        const uint32_t v = (sx + shift) & 0xFFu;
        s[x] = static_cast<uint16_t>((v << 8) | low);
      }
      break;
    }
  }
}

}  // namespace

size_t BytesPerPixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::kBgr8:
      return 3;
    case PixelFormat::kBgr16:
      return 6;
    case PixelFormat::kSample16:
      return 2;
  }
  return 3;
}

void FillPattern(uint8_t* destination, PixelFormat format, bool colour, int32_t width,
                 int32_t height, uint32_t frame, int32_t originX, int32_t originY) {
  if (width <= 0 || height <= 0) return;
  [[maybe_unused]] const UntrackedWrites untracked;
  const size_t rowBytes = static_cast<size_t>(width) * BytesPerPixel(format);
  const int32_t periodPixels = std::min(width, kPeriod);
  const int32_t periodRows = std::min(height, kPeriod);
  for (int32_t y = 0; y < periodRows; ++y) {
    uint8_t* row = destination + static_cast<size_t>(y) * rowBytes;
    FillRowPeriod(row, format, colour, periodPixels, static_cast<uint32_t>(y + originY), frame,
                  static_cast<uint32_t>(originX));
    Replicate(row, static_cast<size_t>(periodPixels) * BytesPerPixel(format), rowBytes);
  }
  Replicate(destination, static_cast<size_t>(periodRows) * rowBytes,
            static_cast<size_t>(height) * rowBytes);
}

}  // namespace qelsim
