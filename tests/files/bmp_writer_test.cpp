// The BMP writer: exact headers, top-down rows padded to 4 bytes, replace
// semantics, and failures that create nothing.  Files are read back by Pillow.
#include "snapshot/bmp_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "file_test_support.h"
#include "test_pattern.h"

namespace {

using filetest::Le16;
using filetest::Le32;
using kit::WriteBmpFile;

class BmpWriterTest : public filetest::FileTest {};

std::size_t Stride(int width) { return (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4; }

TEST_F(BmpWriterTest, VgaFrameHasExactHeadersAndTopRowFirst) {
  const auto pixels = filetest::MakePattern(640, 480);
  const std::string path = Path("vga.bmp");
  ASSERT_EQ(WriteBmpFile(path.c_str(), pixels.data(), 640, 480), 0);

  const auto file = filetest::ReadFile(path);
  ASSERT_EQ(file.size(), 921654u);
  struct Field {
    std::size_t offset;
    int size;
    uint32_t value;
  };
  const Field fields[] = {
      {0, 2, 0x4D42},   {2, 4, 921654}, {6, 2, 0},  {8, 2, 0},   {10, 4, 54},
      {14, 4, 40},      {18, 4, 640},   {22, 4, static_cast<uint32_t>(-480)},
      {26, 2, 1},       {28, 2, 24},    {30, 4, 0}, {34, 4, 0},  {38, 4, 0},
      {42, 4, 0},       {46, 4, 0},     {50, 4, 0},
  };
  for (const Field& f : fields) {
    EXPECT_EQ(f.size == 2 ? Le16(file, f.offset) : Le32(file, f.offset), f.value) << "offset " << f.offset;
  }
  // No padding at this width: the pixel data is the frame itself, top row first.
  EXPECT_EQ(std::memcmp(file.data() + 54, pixels.data(), pixels.size()), 0);
}

// Widths with every amount of row padding (3, 2, 1 and 0 bytes), and a frame
// large enough to be written in several blocks.
class BmpPaddingTest : public BmpWriterTest, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(BmpPaddingTest, RowsArePaddedWithZerosAndReadersSeeTheFrame) {
  const auto [width, height] = GetParam();
  const auto pixels = filetest::MakePattern(width, height, 7);
  const std::string path = Path("padded.bmp");
  ASSERT_EQ(WriteBmpFile(path.c_str(), pixels.data(), width, height), 0);

  const std::size_t stride = Stride(width);
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  const auto file = filetest::ReadFile(path);
  ASSERT_EQ(file.size(), 54 + stride * height);
  EXPECT_EQ(Le32(file, 2), 54 + stride * height);
  EXPECT_EQ(static_cast<int32_t>(Le32(file, 22)), -height);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = file.data() + 54 + y * stride;
    ASSERT_EQ(std::memcmp(row, pixels.data() + y * rowBytes, rowBytes), 0) << "row " << y;
    for (std::size_t i = rowBytes; i < stride; ++i) ASSERT_EQ(row[i], 0) << "pad byte of row " << y;
  }

  REQUIRE_PILLOW();
  filetest::PillowImage image;
  ASSERT_TRUE(filetest::LoadWithPillow(path, &image));
  EXPECT_EQ(image.mode, "RGB");
  EXPECT_EQ(image.width, width);
  EXPECT_EQ(image.height, height);
  EXPECT_TRUE(image.bytes == filetest::ToRgb(pixels)) << "Pillow decodes other pixels";
}

INSTANTIATE_TEST_SUITE_P(Widths, BmpPaddingTest,
                         ::testing::Values(std::pair{3, 2}, std::pair{1, 5}, std::pair{2, 4},
                                           std::pair{4, 3}, std::pair{5, 1}, std::pair{1001, 701}));

TEST_F(BmpWriterTest, ReplacesAnExistingLargerFile) {
  const std::string path = Path("old.bmp");
  filetest::WriteFile(path, std::vector<uint8_t>(100000, 0xEE));
  const auto pixels = filetest::MakePattern(3, 2);
  ASSERT_EQ(WriteBmpFile(path.c_str(), pixels.data(), 3, 2), 0);
  EXPECT_EQ(filetest::FileSize(path), 54 + 12 * 2);
}

TEST_F(BmpWriterTest, RefusedInputCreatesNoFile) {
  const auto pixels = filetest::MakePattern(4, 4);
  struct Case {
    const char* what;
    std::string path;
    const uint8_t* pixels;
    int32_t width;
    int32_t height;
  };
  const Case cases[] = {
      {"missing directory", Path("no/such/dir/a.bmp"), pixels.data(), 4, 4},
      {"null pixels", Path("b.bmp"), nullptr, 4, 4},
      {"zero width", Path("c.bmp"), pixels.data(), 0, 4},
      {"negative height", Path("d.bmp"), pixels.data(), 4, -4},
      {"file size beyond 32 bits", Path("e.bmp"), pixels.data(), 40000, 40000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WriteBmpFile(c.path.c_str(), c.pixels, c.width, c.height), -1) << c.what;
    EXPECT_FALSE(filetest::FileExists(c.path)) << c.what;
  }
  EXPECT_EQ(WriteBmpFile(nullptr, pixels.data(), 4, 4), -1);
}

// A volume that fills up after the file was created: the bitmap is not
// delivered, and no short file that looks like one stays behind.  Both ways of
// writing: padded rows in blocks, unpadded rows in one call.
TEST_F(BmpWriterTest, AWriteFailureAfterCreationIsAFailureAndLeavesNoFile) {
  REQUIRE_FILE_SIZE_LIMIT();
  GTEST_FLAG_SET(death_test_style, "fast");  // the child writes into this test's directory
  for (const int32_t width : {641, 640}) {
    SCOPED_TRACE(width);
    const std::string path = Path("full" + std::to_string(width) + ".bmp");
    const auto pixels = filetest::MakePattern(width, 480);
    EXPECT_EXIT(
        {
          filetest::LimitFileSize(100000);
          std::_Exit(WriteBmpFile(path.c_str(), pixels.data(), width, 480) == -1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(filetest::FileExists(path));
  }
}

}  // namespace
