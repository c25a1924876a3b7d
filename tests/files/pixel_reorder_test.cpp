// The word-wise byte reversal of 3-byte pixels against the plain definition, for
// every count around its eight-pixel steps and at unaligned addresses.
#include "snapshot/pixel_reorder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PixelReorder, ReverseTripletsMatchesTheDefinition) {
  std::vector<uint8_t> source(3 * 40 + 8);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 37 + 11);
  for (std::size_t misalign = 0; misalign < 8; ++misalign) {
    for (std::size_t count = 0; count <= 40; ++count) {
      std::vector<uint8_t> target(3 * 40 + 16, 0xEE);
      kit::ReverseTriplets(source.data() + misalign, target.data() + 1 + misalign, count);
      for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
          ASSERT_EQ(target[1 + misalign + 3 * i + c], source[misalign + 3 * i + 2 - c])
              << count << " pixels, pixel " << i << " component " << c << ", misaligned by " << misalign;
        }
      }
      EXPECT_EQ(target[misalign], 0xEE) << "written before the target";
      EXPECT_EQ(target[1 + misalign + 3 * count], 0xEE) << "written past " << count << " pixels";
    }
  }
}

}  // namespace
