// The row kernel, 24-bit rows into 32-bit pixels, with every kernel this
// processor runs and both rules for the fourth byte, against the rules
// written out pixel by pixel: every width through the 16-pixel steps and their
// tails, rows of any stride on both sides and at any alignment, targets large
// enough for streaming stores; bytes outside the converted pixels untouched,
// the source never read past its end (ASan: a heap block of exactly its size).
#include <gtest/gtest.h>

#include <cstdint>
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

// Converts into a target that starts `targetOffset` bytes into a 16-byte
// aligned block and compares every byte of it; "" when all are as expected.
std::string Check(RowKernel kernel, FourthByte fourth, const Layout& l) {
  const std::vector<uint8_t> source = Source(l);
  std::vector<uint8_t> block(l.TargetBytes() + 16, kGuard);
  uint8_t* base = block.data() + (16 - reinterpret_cast<uintptr_t>(block.data()) % 16) % 16;
  platform::ConvertBgrRowsWith(kernel, source.data(), l.sourceStride, base + l.targetOffset,
                               l.targetStride, l.width, l.rows, fourth);
  const std::vector<uint8_t> expected = Expected(source, l, fourth);
  for (size_t i = 0; i < expected.size(); ++i) {
    if (base[i] != expected[i]) {
      const size_t at = i - std::min(i, l.targetOffset);
      return "row " + std::to_string(at / l.targetStride) + ", byte " +
             std::to_string(at % l.targetStride) + ": " + std::to_string(base[i]) +
             " != " + std::to_string(expected[i]);
    }
  }
  return "";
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

}  // namespace
