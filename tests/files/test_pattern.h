// The test image of the file-writer tests and benchmarks: a 24-bit frame in the
// camera's layout (blue, green, red, rows from top to bottom, no padding) with
// B = x mod 256, G = y mod 256, R = (x + y + n) mod 256, so every row, column
// and frame number n is told apart by its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace filetest {

inline std::vector<uint8_t> MakePattern(int32_t width, int32_t height, int32_t n = 0) {
  std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  uint8_t* p = pixels.data();
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x, p += 3) {
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>(x + y + n);
    }
  }
  return pixels;
}

// The same image with every pixel's bytes in red, green, blue order.
inline std::vector<uint8_t> ToRgb(const std::vector<uint8_t>& bgr) {
  std::vector<uint8_t> rgb(bgr.size());
  for (std::size_t i = 0; i + 2 < bgr.size(); i += 3) {
    rgb[i] = bgr[i + 2];
    rgb[i + 1] = bgr[i + 1];
    rgb[i + 2] = bgr[i];
  }
  return rgb;
}

}  // namespace filetest
