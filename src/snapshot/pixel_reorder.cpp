#include "snapshot/pixel_reorder.h"

#include <bit>
#include <cstring>

namespace kit {
namespace {

void ReverseTripletsBytewise(const uint8_t* source, uint8_t* target, std::size_t pixelCount) {
  for (std::size_t i = 0; i < pixelCount; ++i, source += 3, target += 3) {
    target[0] = source[2];
    target[1] = source[1];
    target[2] = source[0];
  }
}

constexpr uint64_t Byte(int k) { return uint64_t{0xFF} << (8 * k); }

}  // namespace

void ReverseTriplets(const uint8_t* source, uint8_t* target, std::size_t pixelCount) {
  std::size_t done = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight pixels are 24 bytes, three little-endian words a, b, c.  Byte k of
    // the group is component k % 3 of its pixel: the first component takes the
    // byte two places up, the last the byte two places down, the middle stays.
    //   a: components 0 1 2 0 1 2 0 1   (bytes 0-7)
    //   b: components 2 0 1 2 0 1 2 0   (bytes 8-15)
    //   c: components 1 2 0 1 2 0 1 2   (bytes 16-23)
    for (; done + 8 <= pixelCount; done += 8, source += 24, target += 24) {
      uint64_t a, b, c;
      std::memcpy(&a, source, 8);
      std::memcpy(&b, source + 8, 8);
      std::memcpy(&c, source + 16, 8);
      const uint64_t x = (a & (Byte(1) | Byte(4) | Byte(7))) |              // middle components
                         ((a >> 16) & (Byte(0) | Byte(3))) |                // first: from 2, 5
                         ((b & 0xFF) << 48) |                               // first at 6: from 8
                         ((a << 16) & (Byte(2) | Byte(5)));                 // last: from 0, 3
      const uint64_t y = (b & (Byte(2) | Byte(5))) |                        // middle
                         ((b >> 16) & (Byte(1) | Byte(4))) |                // first: from 11, 14
                         (((c >> 8) & 0xFF) << 56) |                        // first at 15: from 17
                         ((a >> 48) & 0xFF) |                               // last at 8: from 6
                         ((b << 16) & (Byte(3) | Byte(6)));                 // last: from 9, 12
      const uint64_t z = (c & (Byte(0) | Byte(3) | Byte(6))) |              // middle
                         ((c >> 16) & (Byte(2) | Byte(5))) |                // first: from 20, 23
                         ((b >> 56) << 8) |                                 // last at 17: from 15
                         ((c << 16) & (Byte(4) | Byte(7)));                 // last: from 18, 21
      std::memcpy(target, &x, 8);
      std::memcpy(target + 8, &y, 8);
      std::memcpy(target + 16, &z, 8);
    }
  }
  ReverseTripletsBytewise(source, target, pixelCount - done);
}

}  // namespace kit
