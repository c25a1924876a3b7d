// The 16-to-8 reduction against the scalar reference: every width up to 40,
// odd strides, unaligned rows, and the values that show the byte taken.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "acquisition/reduce.h"

namespace {

// Checks the reduction byte for byte against the scalar function over many small shapes, then
// against written-out results on large aligned rows, and last with counts that leave nothing to
// do. The first test only proves that the two functions agree; the second settles which byte of a
// sample is kept. Destinations are filled with a known value beforehand, so a stray write shows as
// well as a wrong pixel.
TEST(Reduce16To8, MatchesTheReferenceForEveryShape) {
  for (int32_t width = 1; width <= 40; ++width) {
    for (int32_t samples : {1, 3}) {
      for (int32_t sourceSkew : {0, 1, 3}) {      // unaligned source rows
        for (int32_t destinationSkew : {0, 5}) {  // unaligned destination rows
          const int32_t rows = 3;
          // An even row size plus 1 makes successive rows start at alternately even and odd
          // addresses. Width 1 with one sample and no skew gives 3 bytes for a 2-byte row.
          const int32_t sourceStride = width * samples * 2 + sourceSkew * 2 + 1;  // odd
          const int32_t destinationStride = width * samples + destinationSkew + 3;
          std::vector<uint8_t> source(static_cast<size_t>(sourceStride) * rows + 64);
          // Neighbouring bytes always differ, because 37 is no multiple of 256, so taking the
          // wrong byte of a sample cannot go unnoticed.
          for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 37 + 11);
          // Both destinations start out equal and are compared whole, which covers the padding
          // between rows and the 64 bytes behind them.
          std::vector<uint8_t> expected(static_cast<size_t>(destinationStride) * rows + 64, 0xEE);
          std::vector<uint8_t> actual = expected;
          const uint8_t* from = source.data() + sourceSkew;
          kit::Reduce16To8Scalar(from, expected.data() + destinationSkew, width, rows, samples,
                                 sourceStride, destinationStride);
          kit::Reduce16To8(from, actual.data() + destinationSkew, width, rows, samples, sourceStride,
                           destinationStride);
          ASSERT_EQ(actual, expected) << "width " << width << " samples " << samples << " skew "
                                      << sourceSkew << "/" << destinationSkew;
        }
      }
    }
  }
}

TEST(Reduce16To8, AlignedRowsTakeTheUpperByteOfEachSample) {
  // 2592-wide colour rows, 16-byte aligned: the vector path with streaming stores.
  const int32_t width = 2592, rows = 2;
  // A source row has 15552 bytes and a destination row 7776, both multiples of 16, so the second
  // row is aligned like the first.
  alignas(16) static uint16_t source[2592 * 3 * 2];
  alignas(16) static uint8_t destination[2592 * 3 * 2 + 16];
  // The byte is cut off, not rounded: 0x12AB must give 0x12 and 0x00FF must give 0x00, where
  // rounding would give 0x13 and 0x01.
  const uint16_t values[] = {0x12AB, 0x00FF, 0xFFFF, 0x8001};
  for (size_t i = 0; i < std::size(source); ++i) source[i] = values[i % 4];
  std::memset(destination, 0xEE, sizeof destination);
  kit::Reduce16To8(reinterpret_cast<const uint8_t*>(source), destination, width, rows, 3,
                   width * 6, width * 3);
  const uint8_t upper[] = {0x12, 0x00, 0xFF, 0x80};
  for (size_t i = 0; i < std::size(source); ++i) ASSERT_EQ(destination[i], upper[i % 4]) << i;
  EXPECT_EQ(destination[std::size(source)], 0xEE) << "wrote past the frame";
}

TEST(Reduce16To8, NothingHappensWithoutRows) {
  uint16_t source[4] = {0x1234, 0x1234, 0x1234, 0x1234};
  uint8_t destination[4] = {7, 7, 7, 7};
  kit::Reduce16To8(reinterpret_cast<uint8_t*>(source), destination, 4, 0, 1, 8, 4);
  kit::Reduce16To8(reinterpret_cast<uint8_t*>(source), destination, 4, -3, 1, 8, 4);
  kit::Reduce16To8(reinterpret_cast<uint8_t*>(source), destination, -4, 1, 1, 8, 4);
  // A reduced sample would have left 0x12 here.
  EXPECT_EQ(destination[0], 7);
}

}  // namespace
