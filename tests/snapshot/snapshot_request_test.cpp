// Snapshot requests end to end on the virtual camera: the request rules, the
// wait, and the files with the exact pixels of the camera's test pattern.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "VarnelSDK.h"
#include "qel_sim.h"
#include "snapshot_fixture.h"
#include "support/sim_fixture.h"

namespace snapshottest {
namespace {

using testsupport::WaitUntil;

TEST_F(SnapshotTest, BmpHoldsTheFrameTopRowFirstWithPaddedRows) {
  // A 752 x 480 sensor windowed to 642 x 4: rows of 1926 bytes padded to 1928.
  Start("type=5");
  ResolutionRecord window = {1, 642, 4, 0, 0};
  ASSERT_EQ(VarnelSDK_SetResolution(0, &window), 0);
  const std::string path = File("frame.Bmp");
  ASSERT_EQ(VarnelSDK_SaveToFile(0, path.c_str()), 0);
  const std::vector<uint8_t> bmp = ReadFile(path);
  ASSERT_EQ(bmp.size(), 54u + 1928u * 4u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(Le32(bmp, 18), 642);
  EXPECT_EQ(Le32(bmp, 22), -4);
  const int red0 = bmp[54 + 2];  // (0 + 0 + n) mod 256
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 642; ++x) {
      const size_t at = 54 + static_cast<size_t>(y) * 1928 + static_cast<size_t>(x) * 3;
      ASSERT_EQ(bmp[at], x % 256) << x << "," << y;
      ASSERT_EQ(bmp[at + 1], y % 256) << x << "," << y;
      ASSERT_EQ(bmp[at + 2], (x + y + red0) % 256) << x << "," << y;
    }
    EXPECT_EQ(bmp[54 + y * 1928 + 1926], 0);
    EXPECT_EQ(bmp[54 + y * 1928 + 1927], 0);
  }
}

TEST_F(SnapshotTest, SixteenBitMonochromeTiffKeepsTheSamples) {
  Start("type=6,bits=16,color16=0");
  const std::string path = File("mono.TIF");
  ASSERT_EQ(VarnelSDK_SaveToFile(0, path.c_str()), 0);
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  uint32_t width = 0, height = 0;
  uint16_t bits = 0, samples = 0, photometric = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  EXPECT_EQ(width, 752u);
  EXPECT_EQ(height, 480u);
  EXPECT_EQ(bits, 16);
  EXPECT_EQ(samples, 1);
  EXPECT_EQ(photometric, PHOTOMETRIC_MINISBLACK);
  std::vector<uint16_t> row(width);
  ASSERT_EQ(TIFFReadScanline(tif, row.data(), 5, 0), 1);
  const int n = (row[0] >> 8) - 5;  // sample = ((x + y + n) mod 256) * 256 + x mod 256
  for (uint32_t x = 0; x < width; ++x) {
    ASSERT_EQ(row[x], ((x + 5 + n) % 256) * 256 + x % 256) << x;
  }
  TIFFClose(tif);
}

TEST_F(SnapshotTest, RequestRules) {
  Start("type=5");
  for (const char* name : {"a.jpeg", "a.tiff", "jp", "a.png"}) {
    EXPECT_EQ(VarnelSDK_SaveToFile(0, File(name).c_str()), VARNEL_ERR_ARGUMENT) << name;
  }
  EXPECT_EQ(VarnelSDK_SaveToFile(0, File("nodotjpg").c_str()), 0);
  EXPECT_TRUE(Exists(File("nodotjpg")));
  EXPECT_EQ(VarnelSDK_SaveToFile(0, nullptr), VARNEL_ERR_ARGUMENT);

  const std::string longest = "/" + std::string(254, 'n') + ".bmp";  // 259 characters
  const std::string tooLong = "/" + std::string(255, 'n') + ".bmp";  // 260
  EXPECT_EQ(VarnelSDK_SaveToFile(0, tooLong.c_str()), VARNEL_ERR_ARGUMENT);
  EXPECT_EQ(VarnelSDK_SaveToFile(0, longest.c_str()), VARNEL_ERR_NOT_OPEN)
      << "fits the buffer; the file cannot be created (its last name is too long)";

  ASSERT_EQ(VarnelSDK_Stop(0), 0);
  ClearLog();
  EXPECT_EQ(VarnelSDK_SaveToFile(0, File("stopped.bmp").c_str()), VARNEL_ERR_NOT_OPEN);
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  ASSERT_EQ(VarnelSDK_SaveToFile(0, File("next.bmp").c_str()), 0);
  EXPECT_FALSE(Exists(File("stopped.bmp"))) << "a refused request is not recorded";
}

TEST_F(SnapshotTest, OtherTriggerModesReturnAtOnceAndTheNextPassWrites) {
  Configure("type=5");
  ASSERT_EQ(VarnelSDK_Init(), 1);
  ASSERT_EQ(VarnelSDK_Open(0), 0);
  ASSERT_EQ(VarnelSDK_SetTrigger(0, 0), 0);
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  ASSERT_EQ(qel_sim_trigger(0), 0);  // one frame, then none
  ASSERT_TRUE(WaitUntil([] { int32_t g = 0; VarnelSDK_GetGoodFrames(0, &g); return g >= 1; }));
  const std::string path = File("triggered.jpg");
  ASSERT_EQ(VarnelSDK_SaveToFile(0, path.c_str()), 0);
  // No new frame comes: the pass 201 ms after the last one serves it.
  EXPECT_TRUE(WaitUntil([&] { return Exists(path); }, std::chrono::seconds(5)));
}

// A request answered with -1 is withdrawn: frames that come later do not
// write it.
TEST_F(SnapshotTest, AnExceededWaitReturnsMinusOneAndWithdrawsTheRequest) {
  Configure("type=5");
  ASSERT_EQ(VarnelSDK_Init(), 1);
  ASSERT_EQ(VarnelSDK_Open(0), 0);
  ASSERT_EQ(qel_sim_pause(0), 0);  // free running, but no frame comes
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  const std::string path = File("late.bmp");
  EXPECT_EQ(VarnelSDK_SaveToFile(0, path.c_str()), VARNEL_ERR_NOT_OPEN);
  EXPECT_FALSE(Exists(path));
  ASSERT_EQ(qel_sim_resume(0), 0);
  WaitForPasses(752 * 3 * 480);
  EXPECT_FALSE(Exists(path)) << "written after it was reported as failed";
}

TEST_F(SnapshotTest, ARejectedNameEndsThePendingRequestWithoutAFile) {
  Configure("type=5");
  ASSERT_EQ(VarnelSDK_Init(), 1);
  ASSERT_EQ(VarnelSDK_Open(0), 0);
  ASSERT_EQ(VarnelSDK_SetTrigger(0, 0), 0);
  ASSERT_EQ(qel_sim_pause(0), 0);  // no frame before the test sends one
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  ASSERT_EQ(VarnelSDK_SaveToFile(0, File("pending.bmp").c_str()), 0);
  ASSERT_EQ(VarnelSDK_SaveToFile(0, File("other.png").c_str()), VARNEL_ERR_ARGUMENT);
  // A recording shows the processing thread's passes: each pass with a frame
  // offers it to the recorder, which takes a frame only once it has written
  // the one before.  A second frame in the file means that the pass which
  // offered the first one, snapshot included, is over.
  const std::string passes = File("passes.avi");
  ASSERT_EQ(VarnelSDK_SaveAvi(0, passes.c_str(), 0, 30), 0);
  ASSERT_EQ(qel_sim_deliver(0, 2), 2);
  constexpr std::uintmax_t kOneFrame = 2048 + 8 + 752 * 3 * 480;  // headers, first chunk
  ASSERT_TRUE(WaitUntil([&] { return WrittenBytes(passes) > kOneFrame; }));
  EXPECT_FALSE(Exists(File("pending.bmp")));
  EXPECT_FALSE(Exists(File("other.png")));
  // The request has ended: a new one in free running is served and waited for.
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
  ASSERT_EQ(VarnelSDK_SetTrigger(0, 3), 0);
  ASSERT_EQ(qel_sim_resume(0), 0);
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  EXPECT_EQ(VarnelSDK_SaveToFile(0, File("after.tif").c_str()), 0);
  EXPECT_TRUE(Exists(File("after.tif")));
}

TEST_F(SnapshotTest, WriterFailuresBmpOnceTiffRetriedWithItsMessage) {
  Start("type=5");
  const std::string missing = TempDir() + "/no/such/dir";
  // BMP: the writer fails once, the request ends, and the caller hears of it.
  EXPECT_EQ(VarnelSDK_SaveToFile(0, (missing + "/a.bmp").c_str()), VARNEL_ERR_NOT_OPEN);
  // TIFF: the request stays pending and every pass tries again, with its message.
  testing::internal::CaptureStderr();
  const std::string tif = missing + "/b.tif";
  EXPECT_EQ(VarnelSDK_SaveToFile(0, tif.c_str()), VARNEL_ERR_NOT_OPEN) << "never served";
  const std::string text = testing::internal::GetCapturedStderr();
  const std::string message = "ERROR: Cannot open TIFF for writing:\n" + tif + "\n";
  size_t count = 0;
  for (size_t at = text.find(message); at != std::string::npos; at = text.find(message, at + 1)) ++count;
  EXPECT_GE(count, 2u) << text;
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
}

// A JPEG that cannot be written is tried again while the caller waits; once
// the wait has answered -1 it is not written when the way is clear.
TEST_F(SnapshotTest, AFailedJpegIsNotWrittenOnceReportedAsFailed) {
  Start("type=5");
  const std::string dir = TempDir() + "/later";
  const std::string path = dir + "/c.JPG";
  EXPECT_EQ(VarnelSDK_SaveToFile(0, path.c_str()), VARNEL_ERR_NOT_OPEN) << "the directory is missing";
  ASSERT_TRUE(std::filesystem::create_directory(dir));
  WaitForPasses(752 * 3 * 480);
  EXPECT_FALSE(Exists(path)) << "written after it was reported as failed";
}

// Frames so rare (one in 11.6 days: 1.4 periods are 1.4e9 ms) that three
// estimates of one pass what the wait limit holds: it saturates at INT32_MAX,
// and SaveToFile still waits for the frame (the limit plus one pause must not
// wrap into the past).
TEST_F(SnapshotTest, TheLargestWaitLimitStillWaitsForTheFrame) {
  Configure("type=11,fps=0.000001");
  ASSERT_EQ(VarnelSDK_Init(), 1);
  ASSERT_EQ(VarnelSDK_Open(0), 0);
  ResolutionRecord window = {1, 64, 48, 0, 0};
  ASSERT_EQ(VarnelSDK_SetResolution(0, &window), 0);
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  ASSERT_EQ(qel_sim_deliver(0, 1), 1);  // the pass 201 ms after it serves the request
  const std::string path = File("rare.bmp");
  EXPECT_EQ(VarnelSDK_SaveToFile(0, path.c_str()), 0);
  EXPECT_EQ(ReadFile(path).size(), 54u + 64 * 3 * 48);
}

}  // namespace
}  // namespace snapshottest
