// The JPEG writer: output byte-identical to the reference encoder at quality 75,
// the colour order, monochrome frames passed unchanged, and the failure paths
// (which must release the library's object and close the file).
#include "snapshot/jpeg_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "file_test_support.h"
#include "test_pattern.h"

namespace {

using kit::WriteJpegFile;

class JpegWriterTest : public filetest::FileTest {
 protected:
  // cjpeg's encoding, at quality 75, of an RGB image given as a PPM.
  std::vector<uint8_t> ReferenceJpeg(int width, int height, const std::vector<uint8_t>& rgb) {
    const std::string ppm = Path("reference.ppm");
    const std::string jpg = Path("reference.jpg");
    filetest::WritePpm(ppm, width, height, rgb);
    std::string output;
    EXPECT_EQ(filetest::Run("cjpeg -quality 75 -outfile " + filetest::Quote(jpg) + " " + filetest::Quote(ppm), &output),
              0)
        << output;
    return filetest::ReadFile(jpg);
  }
};

// Sizes with and without partial 8 x 8 and 16 x 16 blocks at the edges.
class JpegReferenceTest : public JpegWriterTest, public ::testing::WithParamInterface<std::pair<int, int>> {};

// Both ways a colour frame reaches the library give the same file: the frame's
// own BGR rows (where the library reads that order; no copy is made, so the
// buffer stays empty) and the reordered RGB copy of other libjpeg builds.
TEST_P(JpegReferenceTest, ColourFrameEqualsReferenceEncoderOfTheRgbImage) {
  REQUIRE_TOOL("cjpeg", "libjpeg-turbo-progs");
  const auto [width, height] = GetParam();
  const auto pixels = filetest::MakePattern(width, height, 5);
  const std::vector<uint8_t> reference = ReferenceJpeg(width, height, filetest::ToRgb(pixels));
  for (const bool bgrInput : {true, false}) {
    SCOPED_TRACE(bgrInput ? "BGR input" : "reordered copy");
    kit::UseJpegBgrInput(bgrInput);
    const std::string path = Path("colour.jpg");
    std::vector<uint8_t> rgbBuffer;
    const int32_t result = WriteJpegFile(path.c_str(), pixels.data(), width, height, 1, rgbBuffer);
    kit::UseJpegBgrInput(true);
    ASSERT_EQ(result, 0);
    EXPECT_TRUE(filetest::ReadFile(path) == reference) << "differs from cjpeg -quality 75";
    if (kit::JpegTakesBgr() && bgrInput) {
      EXPECT_TRUE(rgbBuffer.empty()) << "no reordered copy of the frame";
    } else {
      EXPECT_GE(rgbBuffer.size(), pixels.size());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, JpegReferenceTest,
                         ::testing::Values(std::pair{640, 480}, std::pair{643, 479}, std::pair{1, 1},
                                           std::pair{2592, 1944}));

// A monochrome model's three equal bytes per pixel go to the library as they
// are, and the colour buffer is not touched.
TEST_F(JpegWriterTest, MonochromeFramePassesUnchanged) {
  REQUIRE_TOOL("cjpeg", "libjpeg-turbo-progs");
  const auto pixels = filetest::MakePattern(320, 240, 1);
  const std::string path = Path("mono.jpg");
  std::vector<uint8_t> rgbBuffer;
  ASSERT_EQ(WriteJpegFile(path.c_str(), pixels.data(), 320, 240, 0, rgbBuffer), 0);
  EXPECT_TRUE(filetest::ReadFile(path) == ReferenceJpeg(320, 240, pixels));
  EXPECT_TRUE(rgbBuffer.empty());
}

// Blue 10, green 20, red 30 must decode as red 30, green 20, blue 10; a flat
// colour survives quality 75 to within a step or two.
TEST_F(JpegWriterTest, DecodersSeeRedGreenBlueInTheirPlaces) {
  REQUIRE_TOOL("djpeg", "libjpeg-turbo-progs");
  std::vector<uint8_t> pixels(64 * 48 * 3);
  for (std::size_t i = 0; i < pixels.size(); i += 3) pixels[i] = 10, pixels[i + 1] = 20, pixels[i + 2] = 30;
  const std::string path = Path("flat.jpg");
  std::vector<uint8_t> rgbBuffer(5, 0xAB);  // too small for a copy: replaced when one is made
  ASSERT_EQ(WriteJpegFile(path.c_str(), pixels.data(), 64, 48, 1, rgbBuffer), 0);
  EXPECT_EQ(rgbBuffer.size(), kit::JpegTakesBgr() ? 5u : pixels.size());

  const std::string ppm = Path("flat.ppm");
  std::string output;
  ASSERT_EQ(filetest::Run("djpeg -ppm -outfile " + filetest::Quote(ppm) + " " + filetest::Quote(path), &output), 0)
      << output;
  filetest::Ppm decoded;
  ASSERT_TRUE(filetest::ReadPpm(ppm, &decoded));
  ASSERT_EQ(decoded.width, 64);
  ASSERT_EQ(decoded.height, 48);
  const int expected[3] = {30, 20, 10};
  for (std::size_t i = 0; i < decoded.rgb.size(); ++i) {
    ASSERT_NEAR(decoded.rgb[i], expected[i % 3], 2) << "sample " << i;
  }
}

TEST_F(JpegWriterTest, PillowDecodesAFrameCloseToThePattern) {
  REQUIRE_PILLOW();
  const int width = 200, height = 120;
  const auto pixels = filetest::MakePattern(width, height);
  const std::string path = Path("pattern.jpg");
  std::vector<uint8_t> rgbBuffer;
  ASSERT_EQ(WriteJpegFile(path.c_str(), pixels.data(), width, height, 1, rgbBuffer), 0);
  filetest::PillowImage image;
  ASSERT_TRUE(filetest::LoadWithPillow(path, &image));
  EXPECT_EQ(image.mode, "RGB");
  ASSERT_EQ(image.width, width);
  ASSERT_EQ(image.height, height);
  const auto rgb = filetest::ToRgb(pixels);
  ASSERT_EQ(image.bytes.size(), rgb.size());
  double error = 0;
  for (std::size_t i = 0; i < rgb.size(); ++i) error += std::abs(image.bytes[i] - rgb[i]);
  // About 1.3 at quality 75; swapped red and blue would make it about 43.
  EXPECT_LT(error / static_cast<double>(rgb.size()), 2.5) << "mean absolute error per sample";
}

TEST_F(JpegWriterTest, NothingToWriteIsNotAFailure) {
  const auto pixels = filetest::MakePattern(4, 4);
  std::vector<uint8_t> rgbBuffer;
  for (const auto& [width, height] : {std::pair{0, 4}, std::pair{4, 0}, std::pair{0, 0}}) {
    const std::string path = Path("empty_" + std::to_string(width) + "x" + std::to_string(height) + ".jpg");
    EXPECT_EQ(WriteJpegFile(path.c_str(), pixels.data(), width, height, 1, rgbBuffer), 0);
    EXPECT_FALSE(filetest::FileExists(path));
  }
}

// Every failure answers -1, closes what it opened and frees the library's
// object (the sanitizer runs see leaks and bad memory).
TEST_F(JpegWriterTest, FailuresReleaseEverything) {
  const auto pixels = filetest::MakePattern(8, 8);
  std::vector<uint8_t> rgbBuffer;
  const int descriptors = filetest::OpenDescriptorCount();
  struct Case {
    const char* what;
    std::string path;
    const uint8_t* pixels;
    int32_t width, height;
    bool fileRemains;
  };
  const Case cases[] = {
      {"missing directory", Path("no/such/dir/a.jpg"), pixels.data(), 8, 8, false},
      {"null pixels", Path("b.jpg"), nullptr, 8, 8, false},
      {"negative width", Path("c.jpg"), pixels.data(), -8, 8, false},
      // The library refuses images past 65500 pixels: its error exit jumps back,
      // and the file it had begun goes.
      {"library error", Path("d.jpg"), pixels.data(), 70000, 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WriteJpegFile(c.path.c_str(), c.pixels, c.width, c.height, 1, rgbBuffer), -1) << c.what;
    EXPECT_EQ(filetest::FileExists(c.path), c.fileRemains) << c.what;
    if (descriptors >= 0) {
      EXPECT_EQ(filetest::OpenDescriptorCount(), descriptors) << c.what << ": a file was left open";
    }
  }
  EXPECT_EQ(WriteJpegFile(nullptr, pixels.data(), 8, 8, 1, rgbBuffer), -1);
  // The writer still works after a jump out of the library.
  EXPECT_EQ(WriteJpegFile(Path("after.jpg").c_str(), pixels.data(), 8, 8, 1, rgbBuffer), 0);
}

// A write error inside the library (a full volume) also comes back as -1 by
// way of the error exit, with the file closed and removed.
TEST_F(JpegWriterTest, FullVolumeIsAFailure) {
  REQUIRE_FILE_SIZE_LIMIT();
  GTEST_FLAG_SET(death_test_style, "fast");  // the child writes into this test's directory
  const std::string path = Path("full.jpg");
  const auto pixels = filetest::MakePattern(640, 480);
  EXPECT_EXIT(
      {
        filetest::LimitFileSize(4000);
        std::vector<uint8_t> rgbBuffer;
        const int descriptors = filetest::OpenDescriptorCount();
        const int32_t result = WriteJpegFile(path.c_str(), pixels.data(), 640, 480, 1, rgbBuffer);
        std::_Exit(result == -1 && filetest::OpenDescriptorCount() == descriptors ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(filetest::FileExists(path)) << "no partly written image stays behind";
}

}  // namespace
