// CAVIFile: the byte layout of the headers, frame chunks and index, the sizes
// written at close, the first RIFF's 2^31 - 1 size limit, the row flipping and padding of
// the recorder's copy, and what ffprobe and ffmpeg make of real files.
#include "video/avi_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>

#include "file_test_support.h"
#include "test_pattern.h"

namespace {

using filetest::Fourcc;
using filetest::Le16;
using filetest::Le32;
using kit::CAVIFile;

class AviFileTest : public filetest::FileTest {
 protected:
  // Records `frames` frames of the test pattern (frame n with n = its number),
  // copied the way the recorder copies them.
  std::string Record(const std::string& name, int32_t width, int32_t height, int32_t fps, int frames) {
    const std::string path = Path(name);
    CAVIFile avi;
    EXPECT_TRUE(avi.Open(path.c_str(), width, height, fps, 10));
    const int64_t frameBytes = CAVIFile::FrameBytes(width, height);
    std::vector<uint8_t> buffer(static_cast<std::size_t>(frameBytes));
    for (int n = 0; n < frames; ++n) {
      CAVIFile::CopyRowsFlippedPadded(filetest::MakePattern(width, height, n).data(), width, height, buffer.data());
      avi.WriteFrame(buffer.data(), static_cast<int32_t>(frameBytes));
    }
    avi.Close(static_cast<int32_t>(frameBytes));
    return path;
  }
};

struct Field {
  std::size_t offset;
  int size;  // 2 or 4 bytes, or 0 for a four-character code
  uint32_t value;
  const char* fourcc;
};

void ExpectFields(const std::vector<uint8_t>& file, std::initializer_list<Field> fields) {
  for (const Field& f : fields) {
    if (f.size == 0) {
      EXPECT_EQ(Fourcc(file, f.offset), f.fourcc) << "offset " << f.offset;
    } else {
      EXPECT_EQ(f.size == 2 ? Le16(file, f.offset) : Le32(file, f.offset), f.value) << "offset " << f.offset;
    }
  }
}

TEST_F(AviFileTest, OpenWritesTheCompleteHeader) {
  const std::string path = Path("open.avi");
  CAVIFile avi;
  ASSERT_TRUE(avi.Open(path.c_str(), 640, 480, 25, 7));
  const auto file = filetest::ReadFile(path);
  ASSERT_EQ(file.size(), 2048u);
  ExpectFields(file, {
      {0, 0, 0, "RIFF"},    {8, 0, 0, "AVI "},   {12, 0, 0, "LIST"},  {16, 4, 192, nullptr},
      {20, 0, 0, "hdrl"},   {24, 0, 0, "avih"},  {28, 4, 56, nullptr},
      // Main header.
      {32, 4, 40000, nullptr}, {36, 4, 0, nullptr}, {40, 4, 0, nullptr}, {44, 4, 0x810, nullptr},
      {48, 4, 0, nullptr},  {52, 4, 0, nullptr}, {56, 4, 1, nullptr}, {60, 4, 921600, nullptr},
      {64, 4, 640, nullptr}, {68, 4, 480, nullptr},
      {72, 4, 0, nullptr},  {76, 4, 0, nullptr}, {80, 4, 0, nullptr}, {84, 4, 0, nullptr},
      {88, 0, 0, "LIST"},   {92, 4, 116, nullptr}, {96, 0, 0, "strl"}, {100, 0, 0, "strh"},
      {104, 4, 56, nullptr},
      // Stream header.
      {108, 0, 0, "vids"},  {112, 0, 0, "DIB "}, {116, 4, 0, nullptr}, {120, 2, 0, nullptr},
      {122, 2, 0, nullptr}, {124, 4, 0, nullptr}, {128, 4, 1, nullptr}, {132, 4, 25, nullptr},
      {136, 4, 0, nullptr}, {140, 4, 7, nullptr}, {144, 4, 921600, nullptr}, {148, 4, 0, nullptr},
      {152, 4, 0, nullptr}, {156, 2, 0, nullptr}, {158, 2, 0, nullptr}, {160, 2, 640, nullptr},
      {162, 2, 480, nullptr},
      // Stream format: a bottom-up 24-bit bitmap.
      {164, 0, 0, "strf"},  {168, 4, 40, nullptr}, {172, 4, 40, nullptr}, {176, 4, 640, nullptr},
      {180, 4, 480, nullptr}, {184, 2, 1, nullptr}, {186, 2, 24, nullptr}, {188, 4, 0, nullptr},
      {192, 4, 921600, nullptr}, {196, 4, 0, nullptr}, {200, 4, 0, nullptr}, {204, 4, 0, nullptr},
      {208, 4, 0, nullptr},
      {212, 0, 0, "JUNK"},  {216, 4, 1816, nullptr},
      {2036, 0, 0, "LIST"}, {2040, 4, 0, nullptr}, {2044, 0, 0, "movi"},
  });
  for (std::size_t i = 220; i < 2036; ++i) ASSERT_EQ(file[i], 0) << "JUNK byte " << i;
  avi.Close(921600);
}

TEST_F(AviFileTest, CloseAfterNoFramesLeavesAnEmptyIndex) {
  const std::string path = Record("empty.avi", 640, 480, 25, 0);
  const auto file = filetest::ReadFile(path);
  ASSERT_EQ(file.size(), 2056u);
  ExpectFields(file, {{4, 4, 2048, nullptr}, {48, 4, 0, nullptr}, {140, 4, 0, nullptr},
                      {2040, 4, 4, nullptr}, {2048, 0, 0, "idx1"}, {2052, 4, 0, nullptr}});
}

TEST_F(AviFileTest, ThreeFramesGiveChunksIndexAndSizes) {
  const std::string path = Record("three.avi", 640, 480, 30, 3);
  const auto file = filetest::ReadFile(path);
  const std::size_t f = 921600;
  const std::size_t index = 2048 + 3 * (8 + f);
  ASSERT_EQ(file.size(), index + 8 + 3 * 16);
  ExpectFields(file, {{4, 4, static_cast<uint32_t>(file.size() - 8), nullptr},
                      {48, 4, 3, nullptr}, {140, 4, 3, nullptr}, {132, 4, 30, nullptr},
                      {32, 4, 33333, nullptr},
                      {2040, 4, static_cast<uint32_t>(4 + 3 * (8 + f)), nullptr},
                      {index, 0, 0, "idx1"}, {index + 4, 4, 48, nullptr}});
  const uint32_t offsets[] = {4, 921612, 1843220};
  for (int n = 0; n < 3; ++n) {
    const std::size_t entry = index + 8 + 16 * n;
    ExpectFields(file, {{entry, 0, 0, "00db"}, {entry + 4, 4, 0x10, nullptr},
                        {entry + 8, 4, offsets[n], nullptr}, {entry + 12, 4, 921600, nullptr}});
    // The offset counts from the "movi" identifier at 2044.
    const std::size_t chunk = 2044 + offsets[n];
    ExpectFields(file, {{chunk, 0, 0, "00db"}, {chunk + 4, 4, 921600, nullptr}});
    // Bottom row first: the chunk's first row is the frame's last.
    const auto pattern = filetest::MakePattern(640, 480, n);
    EXPECT_EQ(std::memcmp(file.data() + chunk + 8, pattern.data() + 479 * 1920, 1920), 0) << "frame " << n;
  }
}

TEST_F(AviFileTest, UnalignedWidthPadsEveryRow) {
  const std::string path = Record("padded.avi", 642, 5, 25, 1);
  const auto file = filetest::ReadFile(path);
  const uint32_t f = 1928 * 5;
  ExpectFields(file, {{60, 4, f, nullptr}, {144, 4, f, nullptr}, {192, 4, f, nullptr},
                      {2052, 4, f, nullptr}, {2048 + 8 + f + 8 + 12, 4, f, nullptr}});
  EXPECT_EQ(CAVIFile::FrameBytes(642, 5), f);
  ASSERT_EQ(file.size(), 2048 + 8 + f + 8 + 16);
  const auto pattern = filetest::MakePattern(642, 5);
  for (int row = 0; row < 5; ++row) {
    const uint8_t* stored = file.data() + 2056 + row * 1928;
    EXPECT_EQ(std::memcmp(stored, pattern.data() + (4 - row) * 1926, 1926), 0) << "row " << row;
    EXPECT_EQ(stored[1926], 0);
    EXPECT_EQ(stored[1927], 0);
  }
}

TEST_F(AviFileTest, RefusedOpenCreatesNoFile) {
  struct Case {
    const char* what;
    std::string path;
    int32_t width, height, fps;
  };
  const Case cases[] = {
      {"rate of zero", Path("a.avi"), 640, 480, 0},
      {"negative rate", Path("b.avi"), 640, 480, -5},
      {"zero width", Path("c.avi"), 0, 480, 25},
      {"negative height", Path("d.avi"), 640, -1, 25},
      {"one frame past 2^31 - 1 bytes", Path("e.avi"), 30000, 30000, 25},
      {"missing directory", Path("no/such/dir/f.avi"), 640, 480, 25},
  };
  for (const Case& c : cases) {
    CAVIFile avi;
    EXPECT_FALSE(avi.Open(c.path.c_str(), c.width, c.height, c.fps, 10)) << c.what;
    EXPECT_FALSE(avi.IsOpen()) << c.what;
    EXPECT_FALSE(filetest::FileExists(c.path)) << c.what;
    // Without a file, frames and close do nothing.
    const uint8_t frame[12] = {};
    avi.WriteFrame(frame, sizeof frame);
    avi.Close(sizeof frame);
    EXPECT_EQ(avi.FrameCount(), 0) << c.what;
  }
  CAVIFile avi;
  EXPECT_FALSE(avi.Open(nullptr, 640, 480, 25, 10));
}

TEST_F(AviFileTest, SecondOpenLeavesTheOpenFileAlone) {
  CAVIFile avi;
  ASSERT_TRUE(avi.Open(Path("first.avi").c_str(), 4, 1, 25, 1));
  EXPECT_FALSE(avi.Open(Path("second.avi").c_str(), 4, 1, 25, 1));
  EXPECT_FALSE(filetest::FileExists(Path("second.avi")));
  const uint8_t frame[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  avi.WriteFrame(frame, 12);
  avi.Close(12);
  EXPECT_EQ(filetest::FileSize(Path("first.avi")), 2048 + 8 + 12 + 8 + 16);
}

// The finished file (headers, N frames of F + 8, index of N x 16 + 8) must stay
// within 2^31 - 1 bytes.  At frame count 0 one frame fits up to F = 2^31 - 1 -
// 2080.
TEST_F(AviFileTest, OverflowEdgeForTheFirstFrame) {
  CAVIFile avi;
  ASSERT_TRUE(avi.Open(Path("edge.avi").c_str(), 4, 1, 25, 1));
  const struct {
    int32_t frameBytes;
    bool overflows;
  } cases[] = {{0, false}, {12, false}, {2147481567, false}, {2147481568, true}, {0x7FFFFFFF, true}, {-1, true}};
  for (const auto& c : cases) EXPECT_EQ(avi.WouldOverflow(c.frameBytes), c.overflows) << c.frameBytes;
  avi.Close(12);
  EXPECT_FALSE(avi.WouldOverflow(12)) << "nothing more is written once closed";
}

// Full-size frames fill the first RIFF after 142 of them: 2056 + 142 x
// (15116544 + 24) = 2146554712 bytes fit below 2^31 - 1, 143 would make
// 2161671280.  The recording no longer stops there: the 143rd frame begins a
// RIFF AVIX part (tests/video/avi_parts_test.cpp writes both files whole).
// Chunks without data stand in for the frames, so no 2 GiB land on disk, and
// they never leave the first RIFF.
TEST_F(AviFileTest, FullSizeFramesFillTheFirstRiffBelowTheLimit) {
  const int32_t width = 2592, height = 1944;
  const int32_t frameBytes = static_cast<int32_t>(CAVIFile::FrameBytes(width, height));
  ASSERT_EQ(frameBytes, 15116544);
  const uint8_t nothing[1] = {};
  CAVIFile avi;
  ASSERT_TRUE(avi.Open(Path("limit.avi").c_str(), width, height, 25, 10));
  for (int n = 0; n < 142; ++n) {
    ASSERT_FALSE(avi.WouldOverflow(frameBytes)) << n;
    ASSERT_TRUE(avi.WriteFrame(nothing, 0));
  }
  EXPECT_FALSE(avi.WouldOverflow(frameBytes)) << "the 143rd frame goes into a second part";
  EXPECT_EQ(avi.PartCount(), 1);
  avi.Close(frameBytes);
  EXPECT_EQ(filetest::FileSize(Path("limit.avi")), 2048 + 142 * 8 + 8 + 142 * 16);
}

// A volume that fills up, as a limit on the size of the files the child may
// write: writes past it fail.  Five frames of 64 x 48 (chunks of 9224 bytes) are
// handed over; the file must come out complete, with the frames written whole
// before the failure or as many as leave room for their index, and each kept
// chunk holding its own frame.
TEST_F(AviFileTest, AFullVolumeLeavesACompleteFileOfTheFramesWritten) {
  REQUIRE_FILE_SIZE_LIMIT();
  GTEST_FLAG_SET(death_test_style, "fast");  // the child writes into this test's directory
  constexpr int32_t kWidth = 64, kHeight = 48, kFrames = 5;
  constexpr int64_t kF = 9216, kChunk = 8 + kF;
  struct Case {
    const char* what;
    int64_t limit;
    int written;  // WriteFrame calls that succeed
    int kept;     // frames in the finished file
  };
  const Case cases[] = {
      {"a chunk cut short, room for the index after it", 2048 + 3 * kChunk + 5000, 3, 3},
      {"every frame written, no room for the index", 2048 + 5 * kChunk + 40, 5, 4},
      {"no room for the first frame", 2048 + 100, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Path("full.avi");
    EXPECT_EXIT(
        {
          filetest::LimitFileSize(static_cast<uint64_t>(c.limit));
          CAVIFile avi;
          bool expected = avi.Open(path.c_str(), kWidth, kHeight, 25, 10);
          std::vector<uint8_t> frame(kF);
          for (int n = 0; n < kFrames; ++n) {
            CAVIFile::CopyRowsFlippedPadded(filetest::MakePattern(kWidth, kHeight, n).data(), kWidth,
                                            kHeight, frame.data());
            expected &= avi.WriteFrame(frame.data(), kF) == (n < c.written);
          }
          expected &= !avi.Close(kF) && avi.FrameCount() == c.kept;
          std::_Exit(expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    const auto file = filetest::ReadFile(path);
    const std::size_t index = static_cast<std::size_t>(2048 + c.kept * kChunk);
    ASSERT_EQ(file.size(), index + 8 + 16 * c.kept) << "cut to the frames kept and their index";
    ExpectFields(file, {{4, 4, static_cast<uint32_t>(file.size() - 8), nullptr},
                        {48, 4, static_cast<uint32_t>(c.kept), nullptr},
                        {140, 4, static_cast<uint32_t>(c.kept), nullptr},
                        {2040, 4, static_cast<uint32_t>(4 + c.kept * kChunk), nullptr},
                        {index, 0, 0, "idx1"}, {index + 4, 4, static_cast<uint32_t>(16 * c.kept), nullptr}});
    std::vector<uint8_t> frame(kF);
    for (int n = 0; n < c.kept; ++n) {
      CAVIFile::CopyRowsFlippedPadded(filetest::MakePattern(kWidth, kHeight, n).data(), kWidth, kHeight,
                                      frame.data());
      EXPECT_EQ(std::memcmp(file.data() + 2048 + n * kChunk + 8, frame.data(), kF), 0) << "frame " << n;
    }
    if (filetest::HaveTool("ffprobe")) {
      auto fields = filetest::ProbeVideo(path);
      EXPECT_EQ(fields["codec_name"], "rawvideo");
      if (c.kept > 0) {
        EXPECT_EQ(fields["nb_read_frames"], std::to_string(c.kept));
      }
      EXPECT_EQ(fields["errors"], "");
    }
  }
}

// Not even the header fits: no file is left.
TEST_F(AviFileTest, AVolumeWithoutRoomForTheHeaderLeavesNoFile) {
  REQUIRE_FILE_SIZE_LIMIT();
  GTEST_FLAG_SET(death_test_style, "fast");
  const std::string path = Path("header.avi");
  EXPECT_EXIT(
      {
        filetest::LimitFileSize(1000);
        CAVIFile avi;
        std::_Exit(!avi.Open(path.c_str(), 64, 48, 25, 10) && !avi.IsOpen() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(filetest::FileExists(path));
}

TEST(AviRowCopy, CopyRowsFlippedReversesWholeRowsOnly) {
  const std::vector<uint8_t> source = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  struct Case {
    int32_t totalBytes, rowBytes;
    std::vector<uint8_t> expected;  // 0xEE: untouched
  };
  const Case cases[] = {
      {9, 3, {7, 8, 9, 4, 5, 6, 1, 2, 3, 0xEE, 0xEE}},
      {11, 4, {5, 6, 7, 8, 1, 2, 3, 4, 0xEE, 0xEE, 0xEE}},  // the partial row is left out
      {11, 11, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {2, 3, std::vector<uint8_t>(11, 0xEE)},
      {9, 0, std::vector<uint8_t>(11, 0xEE)},
      {-3, 3, std::vector<uint8_t>(11, 0xEE)},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> target(11, 0xEE);
    CAVIFile::CopyRowsFlipped(c.totalBytes, source.data(), target.data(), c.rowBytes);
    EXPECT_EQ(target, c.expected) << c.totalBytes << " bytes in rows of " << c.rowBytes;
  }
}

// Every amount of padding; the pad bytes are zeroed over a dirty buffer and not
// one byte past F is written.
TEST(AviRowCopy, PaddedCopyFillsExactlyTheFrame) {
  for (int32_t width = 1; width <= 5; ++width) {
    const int32_t height = 3;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    const std::size_t stride = (rowBytes + 3) / 4 * 4;
    const auto pixels = filetest::MakePattern(width, height, 9);
    ASSERT_EQ(CAVIFile::FrameBytes(width, height), static_cast<int64_t>(stride * height));
    std::vector<uint8_t> target(stride * height + 8, 0xEE);
    CAVIFile::CopyRowsFlippedPadded(pixels.data(), width, height, target.data());
    for (int32_t row = 0; row < height; ++row) {
      const uint8_t* stored = target.data() + row * stride;
      EXPECT_EQ(std::memcmp(stored, pixels.data() + (height - 1 - row) * rowBytes, rowBytes), 0)
          << "width " << width << " row " << row;
      for (std::size_t i = rowBytes; i < stride; ++i) EXPECT_EQ(stored[i], 0) << "width " << width;
    }
    for (std::size_t i = stride * height; i < target.size(); ++i) EXPECT_EQ(target[i], 0xEE) << "width " << width;
  }
  uint8_t untouched[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  CAVIFile::CopyRowsFlippedPadded(nullptr, 1, 1, untouched);
  CAVIFile::CopyRowsFlippedPadded(untouched, 0, 1, untouched);
  EXPECT_EQ(untouched[0], 0xEE);
}

// ---- Independent readers ----

class AviReaderTest : public AviFileTest,
                      public ::testing::WithParamInterface<std::tuple<int32_t, int32_t, int32_t>> {};

TEST_P(AviReaderTest, FfprobeReadsTheStream) {
  REQUIRE_TOOL("ffprobe", "ffmpeg");
  const auto [width, height, fps] = GetParam();
  const std::string path = Record("probe.avi", width, height, fps, 3);
  auto fields = filetest::ProbeVideo(path);
  EXPECT_EQ(fields["codec_type"], "video");
  EXPECT_EQ(fields["codec_name"], "rawvideo");
  EXPECT_EQ(fields["pix_fmt"], "bgr24");
  EXPECT_EQ(fields["width"], std::to_string(width));
  EXPECT_EQ(fields["height"], std::to_string(height));
  EXPECT_EQ(fields["r_frame_rate"], std::to_string(fps) + "/1");
  EXPECT_EQ(fields["nb_frames"], "3");
  EXPECT_EQ(fields["nb_read_frames"], "3");
}

// ffmpeg turns the bottom-up rows the right way round: every decoded frame is
// the source image of its number, pixel for pixel.
TEST_P(AviReaderTest, FfmpegDecodesTheSourceFrames) {
  REQUIRE_TOOL("ffmpeg", "ffmpeg");
  const auto [width, height, fps] = GetParam();
  const std::string path = Record("decode.avi", width, height, fps, 3);
  std::string output;
  ASSERT_EQ(filetest::Run("ffmpeg -nostdin -v error -i " + filetest::Quote(path) + " -f image2 -vcodec ppm " +
                              filetest::Quote(Path("frame%d.ppm")),
                          &output),
            0)
      << output;
  for (int n = 0; n < 3; ++n) {
    filetest::Ppm frame;
    ASSERT_TRUE(filetest::ReadPpm(Path("frame" + std::to_string(n + 1) + ".ppm"), &frame)) << "frame " << n;
    EXPECT_EQ(frame.width, width);
    EXPECT_EQ(frame.height, height);
    EXPECT_TRUE(frame.rgb == filetest::ToRgb(filetest::MakePattern(width, height, n))) << "frame " << n;
  }
  EXPECT_FALSE(filetest::FileExists(Path("frame4.ppm")));
}

INSTANTIATE_TEST_SUITE_P(Sizes, AviReaderTest,
                         ::testing::Values(std::tuple{640, 480, 25}, std::tuple{642, 31, 7},
                                           std::tuple{33, 17, 1}));

}  // namespace
