// Frames for the renderer tests and what a window should show of them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/live_screen.h"

namespace testsupport {

// width x height pixels of 3 bytes (blue, green, red), rows without padding;
// neighbouring pixels differ in every byte.
inline std::vector<uint8_t> PatternFrame(int32_t width, int32_t height, uint8_t seed) {
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = frame.data() + (static_cast<size_t>(y) * width + x) * 3;
      p[0] = static_cast<uint8_t>(x * 7 + seed);
      p[1] = static_cast<uint8_t>(y * 11 + seed * 3);
      p[2] = static_cast<uint8_t>(x * 5 + y * 3 + 0x40);
    }
  }
  return frame;
}

// Where the shot differs from the top-left part of a frame `frameWidth` pixels
// wide ("(x, y): seen != expected"); empty when it shows exactly that part.
inline std::string ShotDifference(const Shot& shot, const uint8_t* frame, int32_t frameWidth) {
  if (shot.Empty()) return "no picture";
  for (int32_t y = 0; y < shot.height; ++y) {
    for (int32_t x = 0; x < shot.width; ++x) {
      const uint8_t* seen = shot.At(x, y);
      const uint8_t* want = frame + (static_cast<size_t>(y) * frameWidth + x) * 3;
      if (seen[0] != want[0] || seen[1] != want[1] || seen[2] != want[2]) {
        char text[96];
        std::snprintf(text, sizeof text, "(%d, %d): rgb %d,%d,%d != %d,%d,%d", x, y, seen[2],
                      seen[1], seen[0], want[2], want[1], want[0]);
        return text;
      }
    }
  }
  return "";
}

inline bool AllBlack(const Shot& shot) {
  if (shot.Empty()) return false;
  for (uint8_t v : shot.pixels) {
    if (v != 0) return false;
  }
  return true;
}

}  // namespace testsupport
