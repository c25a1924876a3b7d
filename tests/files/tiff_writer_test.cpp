// The TIFF writer: the three sample layouts read back by libtiff, Pillow and
// tiffdump, the tags it leaves to the library, and its messages on failure.
#include "snapshot/tiff_writer.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>

#include "file_test_support.h"
#include "test_pattern.h"

namespace {

using kit::WriteTiffFile;

class TiffWriterTest : public filetest::FileTest {};

// The samples of every row as libtiff reads them, or empty when it cannot.
std::vector<uint8_t> ReadSamples(const std::string& path, uint32_t* width, uint32_t* height) {
  std::vector<uint8_t> samples;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return samples;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, height);
  const auto rowBytes = static_cast<std::size_t>(TIFFScanlineSize64(tif));
  samples.resize(rowBytes * *height);
  for (uint32_t y = 0; y < *height; ++y) {
    if (TIFFReadScanline(tif, samples.data() + y * rowBytes, y, 0) != 1) {
      samples.clear();
      break;
    }
  }
  TIFFClose(tif);
  return samples;
}

// tiffdump's listing of the first directory: tag number -> values as printed.
struct Dump {
  std::string magic;
  std::map<int, std::string> tags;
};
Dump TiffDump(const std::string& path) {
  Dump dump;
  std::string output;
  EXPECT_EQ(filetest::Run("tiffdump " + filetest::Quote(path), &output), 0) << output;
  std::istringstream lines(output);
  const std::regex tagLine(R"(^\w+ \((\d+)\) \w+ \(\d+\) \d+<(.*)>$)");
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch m;
    if (line.rfind("Magic:", 0) == 0) dump.magic = line.substr(7, 6);
    if (std::regex_match(line, m, tagLine)) dump.tags[std::stoi(m[1])] = m[2];
  }
  return dump;
}

struct Layout {
  const char* name;
  int32_t width;
  int32_t height;
  int32_t bitsPerSample;
  int32_t highBitDepthColor;
};

// The frame the camera delivers for a layout, and the samples the file must hold.
void MakeFrame(const Layout& layout, std::vector<uint8_t>* input, std::vector<uint8_t>* expected) {
  const std::size_t pixels = static_cast<std::size_t>(layout.width) * layout.height;
  if (layout.bitsPerSample == 8) {
    *input = filetest::MakePattern(layout.width, layout.height, 3);
    (*input)[0] = 10, (*input)[1] = 20, (*input)[2] = 30;
    *expected = filetest::ToRgb(*input);
    return;
  }
  const std::size_t bytesPerPixel = layout.highBitDepthColor != 0 ? 6 : 2;
  input->resize(pixels * bytesPerPixel);
  for (std::size_t i = 0; i < input->size(); ++i) (*input)[i] = static_cast<uint8_t>(i * 7 + i / 251 + 1);
  if (bytesPerPixel == 2) {
    *expected = *input;
    return;
  }
  for (int i = 0; i < 6; ++i) (*input)[i] = static_cast<uint8_t>(i + 1);
  expected->resize(input->size());
  for (std::size_t p = 0; p < input->size(); p += 6) {
    const uint8_t* in = input->data() + p;
    uint8_t* out = expected->data() + p;
    // Red (input bytes 4, 5), green (2, 3), blue (0, 1).
    out[0] = in[4], out[1] = in[5], out[2] = in[2], out[3] = in[3], out[4] = in[0], out[5] = in[1];
  }
}

class TiffLayoutTest : public TiffWriterTest, public ::testing::WithParamInterface<Layout> {
 protected:
  // Writes the layout's frame; fills the samples the file must hold.
  std::string Write(std::vector<uint8_t>* expected) {
    const Layout layout = GetParam();
    std::vector<uint8_t> input;
    MakeFrame(layout, &input, expected);
    const std::string path = Path("frame.tif");
    filetest::StderrCapture capture(Path("stderr.txt"));
    EXPECT_EQ(WriteTiffFile(path.c_str(), input.data(), layout.width, layout.height, layout.bitsPerSample,
                            layout.highBitDepthColor),
              0);
    // libtiff's handlers stay in place, and a normal write gives them nothing to say.
    EXPECT_EQ(capture.Take(), "");
    return path;
  }
  bool Mono() const { return GetParam().bitsPerSample == 16 && GetParam().highBitDepthColor == 0; }
};

TEST_P(TiffLayoutTest, SamplesReadBackByLibtiffAndPillow) {
  const Layout layout = GetParam();
  std::vector<uint8_t> expected;
  const std::string path = Write(&expected);

  uint32_t width = 0, height = 0;
  const std::vector<uint8_t> samples = ReadSamples(path, &width, &height);
  EXPECT_EQ(width, static_cast<uint32_t>(layout.width));
  EXPECT_EQ(height, static_cast<uint32_t>(layout.height));
  ASSERT_EQ(samples.size(), expected.size());
  EXPECT_TRUE(samples == expected) << "libtiff reads other samples";
  if (layout.bitsPerSample == 8) {
    EXPECT_EQ(std::vector<int>(samples.begin(), samples.begin() + 3), (std::vector<int>{30, 20, 10}));
  } else if (!Mono()) {
    EXPECT_EQ(std::vector<int>(samples.begin(), samples.begin() + 6), (std::vector<int>{5, 6, 3, 4, 1, 2}));
  }

  // Pillow has no 48-bit RGB mode; it reads the other two layouts.
  if (layout.bitsPerSample == 16 && !Mono()) return;
  REQUIRE_PILLOW();
  filetest::PillowImage image;
  ASSERT_TRUE(filetest::LoadWithPillow(path, &image));
  EXPECT_EQ(image.mode, Mono() ? "I;16" : "RGB");
  EXPECT_EQ(image.width, layout.width);
  EXPECT_EQ(image.height, layout.height);
  EXPECT_TRUE(image.bytes == expected) << "Pillow reads other samples";
}

TEST_P(TiffLayoutTest, TagsListedByTiffdump) {
  REQUIRE_TOOL("tiffdump", "libtiff-tools");
  const Layout layout = GetParam();
  std::vector<uint8_t> expected;
  const std::string path = Write(&expected);
  Dump dump = TiffDump(path);
  const std::string bits = std::to_string(layout.bitsPerSample);
  EXPECT_EQ(dump.magic, "0x4949") << "host (little-endian) byte order";
  EXPECT_EQ(dump.tags[256], std::to_string(layout.width));
  EXPECT_EQ(dump.tags[257], std::to_string(layout.height));
  EXPECT_EQ(dump.tags[258], Mono() ? bits : bits + " " + bits + " " + bits);
  EXPECT_EQ(dump.tags[259], "1");
  EXPECT_EQ(dump.tags[262], Mono() ? "1" : "2");
  EXPECT_EQ(dump.tags[277], Mono() ? "1" : "3");
  EXPECT_EQ(dump.tags[284], "1");
  // Nothing beyond our seven tags and the strip layout that libtiff adds.
  for (const auto& [tag, values] : dump.tags) {
    EXPECT_TRUE(tag == 256 || tag == 257 || tag == 258 || tag == 259 || tag == 262 || tag == 273 ||
                tag == 277 || tag == 278 || tag == 279 || tag == 284)
        << "unexpected tag " << tag << " <" << values << ">";
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, TiffLayoutTest,
                         ::testing::Values(Layout{"Rgb8", 4, 2, 8, 0}, Layout{"Rgb8ColourFlagIgnored", 4, 2, 8, 1},
                                           Layout{"Rgb16", 5, 3, 16, 1}, Layout{"Gray16", 7, 3, 16, 0},
                                           Layout{"TallRgb8", 480, 640, 8, 0},
                                           Layout{"TallRgb16", 480, 640, 16, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TiffWriterTest, MissingDirectoryPrintsOpenMessageAndCreatesNothing) {
  const std::string path = Path("no/such/dir/a.tif");
  const auto pixels = filetest::MakePattern(4, 2);
  filetest::StderrCapture capture(Path("stderr.txt"));
  const int32_t result = WriteTiffFile(path.c_str(), pixels.data(), 4, 2, 8, 0);
  const std::string text = capture.Take();
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(filetest::FileExists(path));
  // libtiff's own handler may explain the reason first; our message ends it.
  const std::string message = "ERROR: Cannot open TIFF for writing:\n" + path + "\n";
  ASSERT_GE(text.size(), message.size()) << text;
  EXPECT_EQ(text.substr(text.size() - message.size()), message) << text;
}

TEST_F(TiffWriterTest, ArgumentsThatDescribeNoImageAreRefusedSilently) {
  const auto pixels = filetest::MakePattern(4, 2);
  struct Case {
    const char* what;
    const uint8_t* pixels;
    int32_t width, height, bits;
  };
  const Case cases[] = {
      {"null pixels", nullptr, 4, 2, 8},        {"zero width", pixels.data(), 0, 2, 8},
      {"negative height", pixels.data(), 4, -2, 8}, {"12 bits per sample", pixels.data(), 4, 2, 12},
  };
  const std::string path = Path("refused.tif");
  filetest::StderrCapture capture(Path("stderr.txt"));
  for (const Case& c : cases) {
    EXPECT_EQ(WriteTiffFile(path.c_str(), c.pixels, c.width, c.height, c.bits, 0), -1) << c.what;
  }
  EXPECT_EQ(WriteTiffFile(nullptr, pixels.data(), 4, 2, 8, 0), -1);
  EXPECT_EQ(capture.Take(), "");
  EXPECT_FALSE(filetest::FileExists(path));
}

// A volume that fills up: libtiff keeps the single strip of the default layout
// until the file is finished, so the failure shows when it is flushed.  The
// writer must not call that a success (the request would be dropped with a
// broken file), and the broken file goes.
TEST_F(TiffWriterTest, FullVolumeIsAFailure) {
  REQUIRE_FILE_SIZE_LIMIT();
  GTEST_FLAG_SET(death_test_style, "fast");  // the child writes into this test's directory
  const std::string path = Path("full.tif");
  const auto pixels = filetest::MakePattern(640, 480);
  EXPECT_EXIT(
      {
        filetest::LimitFileSize(100000);
        std::_Exit(WriteTiffFile(path.c_str(), pixels.data(), 640, 480, 8, 0) == -1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(filetest::FileExists(path));
}

}  // namespace
