/*
 * Picks the layout of a camera's frames, names the video format each layout turns into and
 * converts frames row by row. The functions hold no state; the Layout value ties them together.
 * FormatOf and CopyFrame must agree on each layout, since the buffer is sized from the one and
 * filled by the other. A new layout needs a case in both and in SourceBytesPerPixel.
 */
#include "frame_layout.h"

#include <cstring>

namespace varnelgst {
namespace {

// Built byte by byte, so host byte order and odd addresses do not matter: bytes 34 12 give 0x1234.
inline uint16_t Sample16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Every `step`-th byte of the row: the first byte of each equal triplet.
void PickBytes(const uint8_t* source, uint8_t* dest, int count, int step) {
  for (int i = 0; i < count; ++i) dest[i] = source[i * step];
}

// The upper byte of each little-endian sample.
void UpperBytes(const uint8_t* source, uint8_t* dest, int samples) {
  for (int i = 0; i < samples; ++i) dest[i] = source[2 * i + 1];
}

// The first sample of each pixel of `step` samples, written little-endian.
void PickSamples(const uint8_t* source, uint8_t* dest, int count, int step) {
  for (int i = 0; i < count; ++i) {
    const uint16_t v = Sample16(source + 2 * i * step);
    dest[2 * i] = static_cast<uint8_t>(v);
    dest[2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
}

}  // namespace

Layout LayoutFor(bool colour, int32_t highBitDepth, int32_t highBitDepthColor) {
  const bool sixteen = highBitDepth == 1;
  const bool triplets = highBitDepthColor == 1;
  // Colour is 16-bit only when both values are 1; highBitDepth 1 with highBitDepthColor 0 still
  // gives kBgr8.
  if (colour) return sixteen && triplets ? Layout::kBgr16 : Layout::kBgr8;
  if (!sixteen) return Layout::kMono8;
  return triplets ? Layout::kMono16Triplet : Layout::kMono16;
}

GstVideoFormat FormatOf(Layout layout) {
  switch (layout) {
    case Layout::kBgr8:
    case Layout::kBgr16:
      return GST_VIDEO_FORMAT_BGR;
    case Layout::kMono8:
      return GST_VIDEO_FORMAT_GRAY8;
    case Layout::kMono16Triplet:
    case Layout::kMono16:
      return GST_VIDEO_FORMAT_GRAY16_LE;
  }
  return GST_VIDEO_FORMAT_UNKNOWN;
}

int SourceBytesPerPixel(Layout layout) {
  switch (layout) {
    case Layout::kBgr8:
    case Layout::kMono8:
      return 3;
    case Layout::kBgr16:
    case Layout::kMono16Triplet:
      return 6;
    case Layout::kMono16:
      return 2;
  }
  return 0;
}

void CopyFrame(Layout layout, const uint8_t* source, int width, int height, uint8_t* dest,
               int destStride) {
  // Source rows are packed, but destination rows may be padded: 641 BGR pixels fill 1923 bytes,
  // while GStreamer's default stride is 1924.
  const size_t sourceStride = static_cast<size_t>(width) * SourceBytesPerPixel(layout);
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = source + sourceStride * y;
    uint8_t* out = dest + static_cast<ptrdiff_t>(destStride) * y;
    switch (layout) {
      case Layout::kBgr8:
      case Layout::kMono16:
        std::memcpy(out, in, sourceStride);
        break;
      case Layout::kBgr16:
        UpperBytes(in, out, width * 3);
        break;
      case Layout::kMono8:
        PickBytes(in, out, width, 3);
        break;
      case Layout::kMono16Triplet:
        PickSamples(in, out, width, 3);
        break;
    }
  }
}

}  // namespace varnelgst
