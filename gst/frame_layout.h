// What the kit's frame callback hands over for a camera configuration, and the
// one copy that turns it into a GStreamer video frame.
#pragma once

#include <gst/video/video.h>

#include <cstdint>

namespace varnelgst {

enum class Layout {
  kBgr8,           // colour, 8-bit: B, G, R bytes
  kBgr16,          // colour, 16-bit: B, G, R little-endian samples; delivered as BGR
  kMono8,          // monochrome, 8-bit: three equal bytes per pixel
  kMono16Triplet,  // monochrome, 16-bit, property 55 = 1: three equal samples
  kMono16,         // monochrome, 16-bit, property 55 = 0: one sample (raw delivery)
};

// The layout the callback delivers for a model (colour or not) and the device
// properties 120 (16-bit) and 55 (16-bit frames carry three samples).
Layout LayoutFor(bool colour, int32_t highBitDepth, int32_t highBitDepthColor);

// The caps format of the frames made from a layout: BGR, GRAY8 or GRAY16_LE.
GstVideoFormat FormatOf(Layout layout);

// Bytes per pixel of the kit's frame (rows have no padding).
int SourceBytesPerPixel(Layout layout);

// Copies a width x height frame of the layout into rows of destStride bytes,
// converting to FormatOf(layout).
void CopyFrame(Layout layout, const uint8_t* source, int width, int height, uint8_t* dest,
               int destStride);

}  // namespace varnelgst
