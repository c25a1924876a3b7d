// The row kernel, 24-bit rows into 32-bit pixels, with every kernel this
// processor runs and both rules for the fourth byte, against the rules
// written out pixel by pixel: every width through the 16-pixel steps and their
// tails, rows of any stride on both sides and at any alignment, targets large
// enough for streaming stores; bytes outside the converted pixels untouched,
// the source never read past its end (ASan: a heap block of exactly its size).
// RowBands, the same conversion in bands on helper threads, writes exactly
// what the calling thread alone writes, whatever the band edges.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pixel_rows.h"

namespace {

using platform::FourthByte;
using platform::RowKernel;

constexpr uint8_t kGuard = 0xA5;

std::vector<RowKernel> Kernels() {
  std::vector<RowKernel> kernels;
  for (RowKernel k : {RowKernel::kWord, RowKernel::kSsse3, RowKernel::kNeon}) {
    if (platform::RowKernelSupported(k)) kernels.push_back(k);
  }
  return kernels;
}

const FourthByte kRules[] = {{FourthByte::Rule::kFill, 0},
                             {FourthByte::Rule::kFill, 0xFF},
                             {FourthByte::Rule::kNextBlueInGroup, 0}};

std::string Describe(RowKernel kernel, FourthByte fourth) {
  return std::string(platform::RowKernelName(kernel)) +
         (fourth.rule == FourthByte::Rule::kFill ? ", fill " + std::to_string(fourth.fill)
                                                 : ", next blue in the group");
}

struct Layout {
  int32_t width, rows;
  size_t sourceStride, targetStride, targetOffset;
  size_t SourceBytes() const { return (rows - 1) * sourceStride + 3 * static_cast<size_t>(width); }
  size_t TargetBytes() const {
    return targetOffset + (rows - 1) * targetStride + 4 * static_cast<size_t>(width) + 32;
  }
};

std::vector<uint8_t> Source(const Layout& l) {
  std::vector<uint8_t> source(l.SourceBytes());
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 37 + 11);
  return source;
}

// The rules, one pixel at a time.
std::vector<uint8_t> Expected(const std::vector<uint8_t>& source, const Layout& l,
                              FourthByte fourth) {
  std::vector<uint8_t> out(l.TargetBytes(), kGuard);
  for (int32_t y = 0; y < l.rows; ++y) {
    const uint8_t* s = source.data() + y * l.sourceStride;
    uint8_t* d = out.data() + l.targetOffset + y * l.targetStride;
    for (int32_t x = 0; x < l.width; ++x) {
      d[4 * x] = s[3 * x];
      d[4 * x + 1] = s[3 * x + 1];
      d[4 * x + 2] = s[3 * x + 2];
      if (fourth.rule == FourthByte::Rule::kFill) {
        d[4 * x + 3] = fourth.fill;
      } else {
        d[4 * x + 3] = (x % 4 != 3 && x + 1 < l.width) ? s[3 * (x + 1)] : 0;
      }
    }
  }
  return out;
}

// The first byte of `actual` that differs from `expected`, in words; "" when none.
std::string FirstDifference(const uint8_t* actual, const std::vector<uint8_t>& expected,
                            const Layout& l) {
  for (size_t i = 0; i < expected.size(); ++i) {
    if (actual[i] != expected[i]) {
      const size_t at = i - std::min(i, l.targetOffset);
      return "row " + std::to_string(at / l.targetStride) + ", byte " +
             std::to_string(at % l.targetStride) + ": " + std::to_string(actual[i]) +
             " != " + std::to_string(expected[i]);
    }
  }
  return "";
}

// A target that starts `targetOffset` bytes into a 16-byte aligned block,
// guard bytes around it.
struct Target {
  explicit Target(const Layout& l) : block(l.TargetBytes() + 16, kGuard) {
    base = block.data() + (16 - reinterpret_cast<uintptr_t>(block.data()) % 16) % 16;
  }
  std::vector<uint8_t> block;
  uint8_t* base;
};

// Converts into a Target and compares every byte of it; "" when all are as expected.
std::string Check(RowKernel kernel, FourthByte fourth, const Layout& l) {
  const std::vector<uint8_t> source = Source(l);
  Target target(l);
  platform::ConvertBgrRowsWith(kernel, source.data(), l.sourceStride, target.base + l.targetOffset,
                               l.targetStride, l.width, l.rows, fourth);
  return FirstDifference(target.base, Expected(source, l, fourth), l);
}

TEST(RowKernel, EveryWidthStrideAndAlignmentFollowsTheRule) {
  for (RowKernel kernel : Kernels()) {
    for (FourthByte fourth : kRules) {
      for (int32_t width = 1; width <= 40; ++width) {
        for (size_t sourceGap : {0, 1, 2, 3}) {
          for (size_t targetOffset : {0, 1, 2, 3, 4, 8, 12}) {
            const Layout l{width, 2, 3 * static_cast<size_t>(width) + sourceGap,
                           4 * static_cast<size_t>(width) + 16, targetOffset};
            ASSERT_EQ(Check(kernel, fourth, l), "")
                << Describe(kernel, fourth) << ", width " << width << ", source gap "
                << sourceGap << ", target offset " << targetOffset;
          }
        }
      }
    }
  }
}

// Targets of 4 MB and more take the streaming stores, with the head that
// aligns them (a fill) or only on aligned rows (the group rule).
TEST(RowKernel, LargeTargetsComeOutTheSame) {
  constexpr size_t kStride = size_t{2} << 20;  // two rows: 4 MB
  for (RowKernel kernel : Kernels()) {
    for (FourthByte fourth : kRules) {
      for (int32_t width : {5, 37, 2592}) {
        for (size_t targetOffset : {0, 4, 1}) {
          const Layout l{width, 2, 3 * static_cast<size_t>(width), kStride, targetOffset};
          ASSERT_EQ(Check(kernel, fourth, l), "")
              << Describe(kernel, fourth) << ", width " << width << ", target offset "
              << targetOffset;
        }
      }
    }
  }
}

TEST(RowKernel, NothingIsDoneForNoPixels) {
  const std::vector<uint8_t> source(64 * 3, 0x11);
  for (FourthByte fourth : kRules) {
    for (const auto& [width, rows] : {std::pair{0, 1}, std::pair{4, 0}, std::pair{-4, 1},
                                      std::pair{4, -1}}) {
      std::vector<uint8_t> target(256, kGuard);
      platform::ConvertBgrRows(source.data(), 12, target.data(), 16, width, rows, fourth);
      EXPECT_EQ(target, std::vector<uint8_t>(256, kGuard)) << width << " x " << rows;
    }
    std::vector<uint8_t> target(64, kGuard);
    platform::ConvertBgrRows(nullptr, 12, target.data(), 16, 4, 1, fourth);
    platform::ConvertBgrRows(source.data(), 12, nullptr, 16, 4, 1, fourth);
    EXPECT_EQ(target, std::vector<uint8_t>(64, kGuard));
  }
}

// RowBands against the calling thread alone: heights around the band counts
// (4 a thread: a band of one row, bands of unequal heights, more threads than
// rows), odd widths and unaligned targets, a target large enough for
// streaming stores whose bands are not; one object converting one image after
// another, as a surface does (a helper must never take a band of the image
// before).
TEST(RowBands, BandsComeOutAsTheCallingThreadAlone) {
  struct Case {
    int32_t width, rows;
    size_t targetStride, targetOffset;
  };
  const Case cases[] = {
      {1, 2, 16, 0},       {5, 3, 32, 1},       {37, 7, 160, 4},      {17, 8, 80, 0},
      {31, 11, 128, 3},    {642, 12, 2576, 0},  {641, 13, 2568, 12},  {2591, 97, 10368, 1},
      {3, 1000, 16, 2},    {5, 2, size_t{3} << 20, 4},  // 6 MB target, two bands of 3 MB
  };
  for (int helpers : {1, 2, 3}) {
    platform::RowBands bands(helpers, 0);
    for (RowKernel kernel : Kernels()) {
      for (FourthByte fourth : kRules) {
        for (const Case& c : cases) {
          const Layout l{c.width, c.rows, 3 * static_cast<size_t>(c.width) + (c.width & 1),
                         c.targetStride, c.targetOffset};
          const std::vector<uint8_t> source = Source(l);
          Target alone(l), banded(l);
          platform::ConvertBgrRowsWith(kernel, source.data(), l.sourceStride,
                                       alone.base + l.targetOffset, l.targetStride, l.width,
                                       l.rows, fourth);
          bands.ConvertWith(kernel, source.data(), l.sourceStride, banded.base + l.targetOffset,
                            l.targetStride, l.width, l.rows, fourth);
          const std::vector<uint8_t> expected(alone.base, alone.base + l.TargetBytes());
          ASSERT_EQ(FirstDifference(banded.base, expected, l), "")
              << helpers << " helpers, " << Describe(kernel, fourth) << ", " << c.width << " x "
              << c.rows << ", target offset " << c.targetOffset;
        }
      }
    }
    EXPECT_EQ(bands.Running(), helpers);
  }
}

// Many frames in a row through one object, each a different picture of the
// same size written over the last: every one is whole (a race between the
// calling thread's return and a helper still writing shows as a stale band,
// and under ThreadSanitizer as a report).
TEST(RowBands, EachFrameIsWholeBeforeConvertReturns) {
  const Layout l{2592, 64, 3 * 2592, 4 * 2592, 0};
  std::vector<uint8_t> source = Source(l);
  Target target(l);
  platform::RowBands bands(2, 0);
  for (uint8_t frame = 1; frame <= 60; ++frame) {
    std::memset(source.data(), frame, source.size());
    bands.Convert(source.data(), l.sourceStride, target.base, l.targetStride, l.width, l.rows,
                  FourthByte{FourthByte::Rule::kFill, 0});
    for (int32_t y = 0; y < l.rows; ++y) {
      const uint8_t* row = target.base + y * l.targetStride;
      ASSERT_TRUE(row[0] == frame && row[4 * l.width - 2] == frame && row[3] == 0)
          << "frame " << int{frame} << ", row " << y;
    }
  }
}

// Small images, no helpers or one row are the calling thread's alone: no
// thread is started for them.
TEST(RowBands, SmallImagesStartNoThread) {
  const Layout l{64, 16, 3 * 64, 4 * 64, 0};
  const std::vector<uint8_t> source = Source(l);
  const FourthByte fill{FourthByte::Rule::kFill, 0xFF};
  struct Case {
    int helpers;
    size_t minimumBytes;
    int32_t rows;
    int running;
  };
  for (const Case& c : {Case{2, l.targetStride * 16 + 1, 16, 0}, Case{0, 0, 16, 0},
                        Case{2, 0, 1, 0}, Case{2, l.targetStride * 16, 16, 2}}) {
    platform::RowBands bands(c.helpers, c.minimumBytes);
    Target target(l);
    bands.Convert(source.data(), l.sourceStride, target.base, l.targetStride, l.width, c.rows,
                  fill);
    const Layout converted{l.width, c.rows, l.sourceStride, l.targetStride, 0};
    std::vector<uint8_t> expected = Expected(source, converted, fill);
    expected.resize(l.TargetBytes(), kGuard);
    EXPECT_EQ(FirstDifference(target.base, expected, l), "") << c.helpers << " helpers";
    EXPECT_EQ(bands.Running(), c.running)
        << c.helpers << " helpers, " << c.minimumBytes << " bytes, " << c.rows << " rows";
  }
}

}  // namespace
