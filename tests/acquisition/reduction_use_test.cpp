// The 16-to-8 reduction of 16-bit colour frames runs only for frames that a
// consumer of 8-bit pixels takes (live view, recording, an 8-bit snapshot),
// decided at each frame; what those consumers get is unchanged.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <tiffio.h>
#include <vector>

#include "VarnelSDK.h"
#include "device/camera_device.h"
#include "device/camera_table.h"
#include "support/sim_fixture.h"

namespace {

using testsupport::SimTest;
using testsupport::WaitUntil;

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 8;

int32_t VARNEL_API Ignore(void*, uint32_t, void*) { return 0; }

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class ReductionUse : public SimTest {
 protected:
  void TearDown() override {
    VarnelSDK_Close(0);
    SimTest::TearDown();
  }
  uint64_t Reduced() const { return device_->acquisition.framesReduced.load(); }
  // Returns once `passes` more passes of the processing thread are over.
  void WaitForPasses(uint32_t passes) {
    const uint32_t from = device_->acquisition.framesProcessed.load();
    ASSERT_TRUE(WaitUntil([&] { return device_->acquisition.framesProcessed.load() - from >= passes; }));
  }
  kit::CameraDevice* device_ = nullptr;
};

TEST_F(ReductionUse, OnlyFramesTakenAsEightBitPixelsAreReduced) {
  Configure("type=5,bits=16,color16=1,fps=300");
  ASSERT_EQ(VarnelSDK_Init(), 1);
  ASSERT_EQ(VarnelSDK_Open(0), 0);
  ResolutionRecord window = {1, kWidth, kHeight, 0, 0};
  ASSERT_EQ(VarnelSDK_SetResolution(0, &window), 0);
  ASSERT_EQ(VarnelSDK_SetCallback(0, 1, Ignore, nullptr), 0);
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 1), 0);  // no live view, callback on
  device_ = kit::FindCamera(0);
  ASSERT_NE(device_, nullptr);

  WaitForPasses(10);
  EXPECT_EQ(Reduced(), 0u) << "callbacks get the library's 16-bit buffer: nothing to reduce";

  const std::string tif = TempDir() + "/frame.tif";
  ASSERT_EQ(VarnelSDK_SaveToFile(0, tif.c_str()), 0);
  EXPECT_EQ(Reduced(), 0u) << "a TIFF keeps the 16-bit samples";
  TIFF* image = TIFFOpen(tif.c_str(), "r");
  ASSERT_NE(image, nullptr);
  uint16_t bits = 0;
  TIFFGetField(image, TIFFTAG_BITSPERSAMPLE, &bits);
  EXPECT_EQ(bits, 16);
  TIFFClose(image);

  // A bitmap takes the reduction: each byte is the upper byte of its sample
  // (blue x, green y, red (x + y + n) mod 256 in the test pattern).
  const std::string bmp = TempDir() + "/frame.bmp";
  ASSERT_EQ(VarnelSDK_SaveToFile(0, bmp.c_str()), 0);
  EXPECT_GE(Reduced(), 1u);
  const std::vector<uint8_t> file = ReadFile(bmp);
  ASSERT_EQ(file.size(), 54u + kWidth * kHeight * 3u);
  const int n = file[54 + 2];
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const std::size_t at = 54 + (static_cast<std::size_t>(y) * kWidth + x) * 3;
      ASSERT_EQ(file[at], x % 256);
      ASSERT_EQ(file[at + 1], y % 256);
      ASSERT_EQ(file[at + 2], (x + y + n) % 256);
    }
  }

  // A recording takes every frame it is offered while it runs, and only then.
  WaitForPasses(5);
  const uint64_t beforeRecording = Reduced();
  const std::string avi = TempDir() + "/frames.avi";
  ASSERT_EQ(VarnelSDK_SaveAvi(0, avi.c_str(), 0, 1), 0);
  ASSERT_TRUE(WaitUntil([&] { return Reduced() >= beforeRecording + 20; }));
  ASSERT_TRUE(WaitUntil([&] { return !device_->Channel(0)->recording.load(); }, std::chrono::seconds(20)));
  WaitForPasses(2);
  const uint64_t afterRecording = Reduced();
  WaitForPasses(10);
  EXPECT_EQ(Reduced(), afterRecording) << "nothing takes 8-bit frames any more";
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
}

}  // namespace
