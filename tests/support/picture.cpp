/*
 * Reads and writes single pixels of a picture and names the first place where two pictures differ.
 * Coordinates are not checked, so callers stay within width and height.
 */
#include "support/picture.h"

#include <cstdio>

namespace testsupport {

uint32_t Picture::At(int32_t x, int32_t y) const {
  // The cast widens before multiplying. In a picture 64 wide, pixel (2, 1) starts at byte (64 + 2)
  // * 3 = 198.
  const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
  return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

void Picture::Set(int32_t x, int32_t y, uint32_t rgb) {
  uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
  // 0x112233 is stored as the bytes 33, 22, 11.
  p[0] = static_cast<uint8_t>(rgb);
  p[1] = static_cast<uint8_t>(rgb >> 8);
  p[2] = static_cast<uint8_t>(rgb >> 16);
}

std::string FirstDifference(const Picture& seen, const Picture& expected) {
  char text[96];
  // Must come first: the loops use the coordinates of `seen` for both pictures.
  if (seen.width != expected.width || seen.height != expected.height ||
      seen.pixels.size() != expected.pixels.size()) {
    std::snprintf(text, sizeof text, "size %dx%d != %dx%d", static_cast<int>(seen.width),
                  static_cast<int>(seen.height), static_cast<int>(expected.width),
                  static_cast<int>(expected.height));
    return text;
  }
  for (int32_t y = 0; y < seen.height; ++y) {
    for (int32_t x = 0; x < seen.width; ++x) {
      if (seen.At(x, y) != expected.At(x, y)) {
        std::snprintf(text, sizeof text, "(%d, %d): 0x%06x != 0x%06x", static_cast<int>(x),
                      static_cast<int>(y), static_cast<unsigned>(seen.At(x, y)),
                      static_cast<unsigned>(expected.At(x, y)));
        return text;
      }
    }
  }
  return {};
}

}  // namespace testsupport
