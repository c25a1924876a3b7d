// Two independent regions of different sizes arriving in frames of their own,
// interleaved at a high rate, with snapshots of one and a recording of the
// other: every consumer sees each frame with its own region's size.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "VarnelSDK.h"
#include "device/camera_device.h"
#include "device/camera_table.h"
#include "qel_sim.h"
#include "support/sim_fixture.h"
#include "usbio/usb_io.h"

namespace {

using testsupport::SimTest;
using testsupport::WaitUntil;

struct Region {
  int32_t width, height, x, y;
};
// Region index 0 (number 1, the base region) and 1 (number 2).
constexpr Region kRegions[2] = {{640, 480, 0, 0}, {320, 240, 100, 60}};

std::atomic<int64_t> g_frames[2];
std::atomic<int64_t> g_wrong{0};

// The test pattern's last pixel and the start of the last row tell the size
// of the image the buffer holds: B = x mod 256, G = y mod 256.
int32_t VARNEL_API CheckFrame(void* pixels, uint32_t value, void*) {
  const int32_t tag = static_cast<int32_t>(value >> 28);  // region index + 1
  if (tag < 1 || tag > 2) {
    g_wrong.fetch_add(1);
    return 0;
  }
  const Region& r = kRegions[tag - 1];
  const auto* p = static_cast<const uint8_t*>(pixels);
  const std::size_t last = (static_cast<std::size_t>(r.width) * r.height - 1) * 3;
  const std::size_t rowStart = static_cast<std::size_t>(r.width) * (r.height - 1) * 3;
  if (p[last] != (r.width - 1) % 256 || p[last + 1] != (r.height - 1) % 256 ||
      p[rowStart] != 0 || p[rowStart + 1] != (r.height - 1) % 256) {
    g_wrong.fetch_add(1);
  }
  g_frames[tag - 1].fetch_add(1);
  return 0;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
uint32_t Le32(const std::vector<uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

class RegionFrames : public SimTest {
 protected:
  void TearDown() override {
    VarnelSDK_Close(0);
    SimTest::TearDown();
  }
};

TEST_F(RegionFrames, EveryConsumerSeesItsOwnRegionsSize) {
  Configure("type=1,multiroi=1,fps=400");
  ASSERT_EQ(VarnelSDK_Init(), 1);
  ASSERT_EQ(VarnelSDK_Open(0), 0);
  // The mode first (the start re-sends it otherwise, which resets the base
  // window), then the regions' windows on the device and their channels in the kit.
  ASSERT_EQ(VarnelSDK_SetMode(0, 8), 0);
  for (int32_t k = 0; k < 2; ++k) {
    ASSERT_EQ(qel_sim_set_prop(0, 27, k + 1), 0);
    const Region& r = kRegions[k];
    ASSERT_EQ(usbio::SetResolution(0, r.width, r.height, r.x, r.y), 0);
  }
  kit::CameraDevice* device = kit::FindCamera(0);
  kit::RoiChannel* channel1 = device->EnsureChannel(1);
  channel1->width.store(kRegions[1].width);
  channel1->height.store(kRegions[1].height);
  channel1->callbackEnabled.store(1);
  device->geometry.roiCount.store(2);
  ASSERT_EQ(VarnelSDK_SetCamParameter(0, 105, 1), 0);  // frame values carry the region
  for (int32_t number : {1, 2}) {
    ASSERT_EQ(qel_sim_set_prop(0, 27, number), 0);
    ASSERT_EQ(VarnelSDK_SetCallback(0, 1, CheckFrame, nullptr), 0);
  }
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 1), 0);

  // Record region 1 (index 0) while region 2 is snapped again and again.
  const std::string avi = TempDir() + "/region1.avi";
  ASSERT_EQ(qel_sim_set_prop(0, 27, 1), 0);
  ASSERT_EQ(VarnelSDK_SaveAvi(0, avi.c_str(), 0, 1), 0);
  ASSERT_EQ(qel_sim_set_prop(0, 27, 2), 0);
  for (int i = 0; i < 8; ++i) {
    const std::string bmp = TempDir() + "/region2-" + std::to_string(i) + ".bmp";
    ASSERT_EQ(VarnelSDK_SaveToFile(0, bmp.c_str()), 0);
    const std::vector<uint8_t> file = ReadFile(bmp);
    ASSERT_EQ(file.size(), 54u + 320u * 3u * 240u) << bmp;
    EXPECT_EQ(Le32(file, 18), 320u);
    EXPECT_EQ(static_cast<int32_t>(Le32(file, 22)), -240);  // top row first
    // The last row is y = 239 and ends at x = 319.
    EXPECT_EQ(file[54 + 239 * 960 + 1], 239);
    EXPECT_EQ(file[54 + 239 * 960 + 319 * 3], 319 % 256);
  }
  // The one-second recording finishes its file by itself.
  ASSERT_TRUE(WaitUntil([&] { return !device->Channel(0)->recording.load(); },
                        std::chrono::seconds(20)));
  ASSERT_EQ(VarnelSDK_Stop(0), 0);

  EXPECT_GT(g_frames[0].load(), 0);
  EXPECT_GT(g_frames[1].load(), 0);
  EXPECT_EQ(g_wrong.load(), 0) << "a callback saw a buffer of another region's size";
  // The file is read piece by piece: hundreds of megabytes do not fit a
  // 32-bit process whole.
  std::ifstream in(avi, std::ios::binary);
  const auto bytesAt = [&](std::size_t at, std::size_t count) {
    std::vector<uint8_t> bytes(count);
    in.seekg(static_cast<std::streamoff>(at));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    return in ? bytes : std::vector<uint8_t>{};
  };
  const std::vector<uint8_t> header = bytesAt(0, 2048);
  ASSERT_EQ(header.size(), 2048u);
  EXPECT_EQ(Le32(header, 64), 640u);  // avih width and height
  EXPECT_EQ(Le32(header, 68), 480u);
  const uint32_t frames = Le32(header, 48);
  EXPECT_GT(frames, 0u);
  // Every frame in the file is region 1's: bottom-up, the first row is y = 479.
  for (uint32_t f = 0; f < frames; ++f) {
    const std::vector<uint8_t> row = bytesAt(2048 + 8 + f * (8 + 640u * 480u * 3u), 640 * 3);
    ASSERT_EQ(row.size(), 640u * 3u) << "frame " << f;
    EXPECT_EQ(row[1], 479 % 256) << "frame " << f;
    EXPECT_EQ(row[639 * 3], 639 % 256) << "frame " << f;
  }
}

}  // namespace
