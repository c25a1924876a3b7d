// A picture read back from the screen, in the layout of the kit's frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// 24-bit pixels, 3 bytes each (blue, green, red), rows of width * 3 bytes
// without padding, top row first.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;

  Picture() = default;
  Picture(int32_t w, int32_t h) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 3) {}
  bool Empty() const { return pixels.empty(); }
  // The pixel as 0xRRGGBB.
  uint32_t At(int32_t x, int32_t y) const;
  void Set(int32_t x, int32_t y, uint32_t rgb);
  friend bool operator==(const Picture&, const Picture&) = default;
};

// The first pixel (row by row) where the two differ, as "(x, y): 0x... != 0x...",
// or where their sizes differ; empty when they are equal.
std::string FirstDifference(const Picture& seen, const Picture& expected);

}  // namespace testsupport
