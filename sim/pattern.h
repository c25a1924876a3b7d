// The test pattern of the virtual camera's frames (formulas in qel_sim.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qelsim {

enum class PixelFormat {
  kBgr8,      // three bytes per pixel: blue, green, red
  kBgr16,     // three 16-bit samples per pixel
  kSample16,  // one 16-bit sample per pixel
};

size_t BytesPerPixel(PixelFormat format);

// Fills `width` x `height` pixels (rows top-down, no padding) with the
// pattern of frame number `frame`, image pixel (x, y) taking the pattern's
// value at (originX + x, originY + y).
void FillPattern(uint8_t* destination, PixelFormat format, bool colour, int32_t width,
                 int32_t height, uint32_t frame, int32_t originX = 0, int32_t originY = 0);

}  // namespace qelsim
