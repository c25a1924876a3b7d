// ConvertRows, 24-bit rows into a pitched 32-bit back buffer, with every kernel
// this processor runs, against the rule it follows written out pixel by
// pixel: every width, pitches equal to and larger than the width, the gap
// between rows and the memory after the last row untouched, the source never
// read past its end (ASan: the frame is a heap block of exactly its size).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "display/convert_rows.h"

namespace {

using kit::ConvertKernel;

constexpr uint8_t kGuard = 0xCD;

std::vector<ConvertKernel> Kernels() {
  std::vector<ConvertKernel> kernels;
  for (ConvertKernel k : {ConvertKernel::kWord, ConvertKernel::kSsse3, ConvertKernel::kNeon}) {
    if (kit::KernelSupported(k)) kernels.push_back(k);
  }
  return kernels;
}

std::string Name(ConvertKernel k) {
  return k == ConvertKernel::kWord ? "word" : k == ConvertKernel::kSsse3 ? "ssse3" : "neon";
}

// Distinct bytes everywhere, so that a byte from the wrong place shows.
std::vector<uint8_t> Source(int32_t width, int32_t height, uint32_t seed) {
  std::vector<uint8_t> source(static_cast<size_t>(width) * height * 3);
  uint32_t state = seed * 2654435761u + 1;
  for (uint8_t& byte : source) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return source;
}

// The rule: pixel x of a row is its blue, green and red, then the blue of the
// next pixel of its group of four, or 0 for a group's last pixel (and the
// row's last).
std::vector<uint8_t> Expected(const std::vector<uint8_t>& source, int32_t width, int32_t height,
                              int32_t pitch, size_t bytes) {
  std::vector<uint8_t> out(bytes, kGuard);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = source.data() + static_cast<size_t>(y) * width * 3;
    uint8_t* d = out.data() + static_cast<size_t>(y) * pitch * 4;
    for (int32_t x = 0; x < width; ++x) {
      d[4 * x] = s[3 * x];
      d[4 * x + 1] = s[3 * x + 1];
      d[4 * x + 2] = s[3 * x + 2];
      d[4 * x + 3] = (x % 4 != 3 && x + 1 < width) ? s[3 * (x + 1)] : 0;
    }
  }
  return out;
}

// Converts into a guarded target `offset` bytes into a 16-byte aligned block.
std::vector<uint8_t> Convert(ConvertKernel kernel, const std::vector<uint8_t>& source,
                             int32_t width, int32_t height, int32_t pitch, size_t offset = 0) {
  const size_t bytes = static_cast<size_t>(pitch) * height * 4 + 64;
  std::vector<uint8_t> block(bytes + 64, kGuard);
  uint8_t* base = block.data() + (16 - reinterpret_cast<uintptr_t>(block.data()) % 16) % 16;
  kit::ConvertRowsWith(kernel, base + offset, source.data(), width, height, pitch);
  return std::vector<uint8_t>(base + offset, base + offset + bytes);
}

// The first byte where they differ, as "row r, byte b".
std::string Difference(const std::vector<uint8_t>& seen, const std::vector<uint8_t>& expected,
                       int32_t pitch) {
  for (size_t i = 0; i < seen.size() && i < expected.size(); ++i) {
    if (seen[i] != expected[i]) {
      return "row " + std::to_string(i / (pitch * 4u)) + ", byte " + std::to_string(i % (pitch * 4u)) +
             ": " + std::to_string(seen[i]) + " != " + std::to_string(expected[i]);
    }
  }
  return "";
}

TEST(ConvertRows, EveryWidthAndPitchFollowsTheGroupRule) {
  for (ConvertKernel kernel : Kernels()) {
    for (int32_t width = 1; width <= 67; ++width) {  // 1-20, and the 16-pixel steps' tails
      for (int32_t extra : {0, 1, 3, 7}) {
        const int32_t pitch = width + extra;
        const int32_t height = 3;
        const std::vector<uint8_t> source = Source(width, height, width * 31 + extra);
        const std::vector<uint8_t> seen = Convert(kernel, source, width, height, pitch);
        const std::vector<uint8_t> expected = Expected(source, width, height, pitch, seen.size());
        ASSERT_EQ(Difference(seen, expected, pitch), "")
            << Name(kernel) << ", width " << width << ", pitch " << pitch;
      }
    }
  }
}

TEST(ConvertRows, KernelsWriteWhatTheWordPathWrites) {
  // Unaligned targets and rows, and frames large enough for streaming stores,
  // whose rows do or do not start on 16 bytes.
  struct Case {
    int32_t width, height, pitch;
    size_t offset;
  };
  const Case cases[] = {{37, 5, 37, 4}, {64, 4, 70, 12}, {2592, 420, 2592, 0},
                        {2592, 420, 2593, 0}, {1001, 1100, 1004, 8}};
  for (ConvertKernel kernel : Kernels()) {
    for (const Case& c : cases) {
      const std::vector<uint8_t> source = Source(c.width, c.height, c.pitch);
      const std::vector<uint8_t> seen = Convert(kernel, source, c.width, c.height, c.pitch, c.offset);
      const std::vector<uint8_t> reference =
          Convert(ConvertKernel::kWord, source, c.width, c.height, c.pitch, c.offset);
      ASSERT_EQ(Difference(seen, reference, c.pitch), "")
          << Name(kernel) << ", " << c.width << " x " << c.height << ", pitch " << c.pitch
          << ", offset " << c.offset;
      ASSERT_EQ(Difference(reference, Expected(source, c.width, c.height, c.pitch, seen.size()), c.pitch), "")
          << c.width << " x " << c.height;
    }
  }
}

TEST(ConvertRows, GroupOneToTwelve) {
  const std::vector<uint8_t> source = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  for (ConvertKernel kernel : Kernels()) {
    const std::vector<uint8_t> seen = Convert(kernel, source, 4, 1, 4);
    const std::vector<uint8_t> words(seen.begin(), seen.begin() + 16);
    EXPECT_EQ(words, (std::vector<uint8_t>{1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11, 12, 0}))
        << Name(kernel);
    EXPECT_EQ(seen[16], kGuard) << Name(kernel);
  }
}

TEST(ConvertRows, NothingIsWrittenForBadArguments) {
  const std::vector<uint8_t> source(64 * 3, 0x11);
  struct Case {
    int32_t width, height, pitch;
  };
  for (const Case& c : {Case{0, 1, 4}, Case{4, 0, 4}, Case{-4, 1, 4}, Case{4, -1, 4}, Case{8, 2, 7}}) {
    std::vector<uint8_t> target(256, kGuard);
    kit::ConvertRows(target.data(), source.data(), c.width, c.height, c.pitch);
    EXPECT_EQ(target, std::vector<uint8_t>(256, kGuard)) << c.width << " x " << c.height << ", " << c.pitch;
  }
  std::vector<uint8_t> target(64, kGuard);
  kit::ConvertRows(target.data(), nullptr, 4, 1, 4);
  kit::ConvertRows(nullptr, source.data(), 4, 1, 4);
  EXPECT_EQ(target, std::vector<uint8_t>(64, kGuard));
}

}  // namespace
