// Regions enabled, resized and disabled again and again while the virtual
// camera delivers 1000 frame periods a second, with the live view on, the
// application's callbacks of every region, a recording of one region running
// throughout and recordings of the regions that are deleted.  Run under
// ThreadSanitizer and AddressSanitizer: no delivery, processing pass,
// renderer or recorder may touch a deleted channel, and the channels retired
// while the camera runs stay few (region_channels.h).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "VarnelSDK.h"
#include "device/camera_device.h"
#include "device/camera_table.h"
#include "qel_sim.h"
#include "sensor/region_channels.h"
#include "support/live_screen.h"
#include "support/sim_fixture.h"

namespace regiontest {
namespace {

using testsupport::WaitUntil;

struct Counts {
  std::atomic<int64_t> frames[5] = {};
  std::atomic<int64_t> wrongRegion{0};
  std::atomic<bool> closed{false};  // set once Stop has returned
  std::atomic<int64_t> afterStop{0};
};
Counts* g_counts = nullptr;

int32_t VARNEL_API OnFrame(void* pixels, uint32_t value, void* context) {
  const auto slot = static_cast<int32_t>(reinterpret_cast<intptr_t>(context));
  Counts* counts = g_counts;
  if (counts == nullptr) return 0;
  if (counts->closed.load()) counts->afterStop.fetch_add(1);
  if (pixels == nullptr || static_cast<int32_t>(value >> 28) != slot + 1) {
    counts->wrongRegion.fetch_add(1);
  }
  counts->frames[slot].fetch_add(1);
  return 0;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
uint32_t Le32(const std::vector<uint8_t>& b, std::size_t at) {
  return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}

class RegionStress : public testsupport::SimTest {
 protected:
  void TearDown() override {
    VarnelSDK_Close(0);
    g_counts = nullptr;
    screen_.reset();
    SimTest::TearDown();
  }
  static int32_t Select(int32_t number) { return VarnelSDK_SetCamParameter(0, 27, number); }
  static int32_t Window(int32_t active, int32_t width, int32_t height, int32_t x, int32_t y) {
    const ResolutionRecord record = {active, width, height, x, y};
    return VarnelSDK_SetResolution(0, &record);
  }
  std::unique_ptr<testsupport::LiveScreen> screen_;
};

TEST_F(RegionStress, RegionsComeAndGoWhileFramesArriveDrawnRecordedAndDelivered) {
  screen_ = std::make_unique<testsupport::LiveScreen>();
  if (!screen_->Ready()) GTEST_SKIP() << "no display: " << screen_->Error();
  Counts counts;
  g_counts = &counts;
  // 1000 frame periods a second; every enabled region has a frame in each.
  Configure("type=5,multiroi=1,fps=1000");
  ASSERT_EQ(VarnelSDK_Init(), 1);
  ASSERT_EQ(VarnelSDK_Open(0), 0);
  ASSERT_EQ(VarnelSDK_SetCamParameter(0, 105, 1), 0);
  for (int32_t number = 1; number <= 5; ++number) {
    ASSERT_EQ(Select(number), 0);
    ASSERT_EQ(VarnelSDK_SetCallback(0, 1, OnFrame,
                                    reinterpret_cast<void*>(static_cast<intptr_t>(number - 1))),
              0);
  }
  // The live views: the kit's own windows, created and destroyed with the
  // regions; on Windows, where the kit's own window class needs the kit's
  // DLL (this test links the kit's objects), application windows instead.
  void* targets[5] = {};
#if defined(_WIN32)
  for (void*& target : targets) {
    target = screen_->OpenAppWindow(160, 120);
    ASSERT_NE(target, nullptr);
  }
#endif
  ASSERT_EQ(Select(1), 0);
  // Small regions: the virtual camera fills every frame, also under a sanitizer.
  ASSERT_EQ(Window(1, 160, 120, 0, 0), 0);
  ASSERT_EQ(VarnelSDK_Start(0, targets[0], 1, 1), 0);  // region 1 shown live

  // Region 2 shown and recorded throughout (small: the disk guard asks for
  // 1000 frames a second of it).
  ASSERT_EQ(Select(2), 0);
  ASSERT_EQ(VarnelSDK_SetResolutionParam(0, targets[1], 1, 1), 0);
  ASSERT_EQ(Window(1, 96, 72, 420, 10), 0);
  const std::string longFile = TempDir() + "/region2.avi";
  ASSERT_EQ(VarnelSDK_SaveAvi(0, longFile.c_str(), 0, 60), 0);

  kit::CameraDevice* device = kit::FindCamera(0);
  ASSERT_NE(device, nullptr);
  std::size_t mostRetired = 0;
  int64_t deleted = 0;
  int32_t round = 0;
  const auto check = [&](int32_t code, const char* what) {
    EXPECT_EQ(code, 0) << what << " in round " << round;
    mostRetired = std::max(mostRetired, device->channels.RetiredCount());
  };
  // At least four seconds and 4000 frames of churn (on a slow, loaded machine
  // under a sanitizer, as long as it takes them, up to two minutes).
  const auto start = std::chrono::steady_clock::now();
  const int64_t framesBefore = qel_sim_frames_delivered(0);
  const auto goOn = [&] {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (round < 20) return true;
    if (elapsed > std::chrono::minutes(2)) return false;
    return elapsed < std::chrono::seconds(4) || qel_sim_frames_delivered(0) - framesBefore < 4000;
  };
  for (; goOn(); ++round) {
    const int32_t grow = (round % 7) * 8;
    // Regions 3 and 4 appear with a live view and a callback, region 5 with a
    // callback only.
    for (int32_t number = 3; number <= 5; ++number) {
      check(Select(number), "select");
      check(VarnelSDK_SetResolutionParam(0, targets[number - 1], number < 5 ? 1 : 0, 1),
            "parameters");
      check(Window(1, 48 + grow, 32 + grow, 8 * number, 300), "enable");
    }
    // Region 3 is recorded until it goes.
    if (round % 4 == 0) {
      check(Select(3), "select");
      const std::string file = TempDir() + "/region3-" + std::to_string(round) + ".avi";
      check(VarnelSDK_SaveAvi(0, file.c_str(), 0, 5), "record region 3");
    }
    // Resized while frames arrive: the channel's display is made again.
    for (int32_t number : {3, 4}) {
      check(Select(number), "select");
      check(Window(1, 80 - grow, 40, 8 * number, 320), "resize");
    }
    // Gone again, from the highest: the channels go while frames arrive.
    for (int32_t number : {5, 4, 3}) {
      check(Select(number), "select");
      check(Window(0, 0, 0, 0, 0), "disable");
      ++deleted;
    }
    EXPECT_EQ(VarnelSDK_IsStarted(0), 1) << "no restart";
  }
  const int64_t frames = qel_sim_frames_delivered(0) - framesBefore;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LE(mostRetired, kit::kRetiredChannelLimit)
      << "the retired channels stay few while the camera runs";
  EXPECT_GE(deleted, 60);
  EXPECT_GE(frames, 1000) << "at least a second of frames";

  // Region 2's recording went on all the while.
  ASSERT_EQ(Select(2), 0);
  int32_t state = -9;
  ASSERT_EQ(VarnelSDK_GetCamParameter(0, 24, &state), 0);
  EXPECT_EQ(state, 1);
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
  counts.closed.store(true);
  EXPECT_EQ(device->channels.RetiredCount(), 0u) << "the stop frees what is left";
  EXPECT_EQ(counts.wrongRegion.load(), 0);
  EXPECT_GT(counts.frames[0].load(), 0);
  EXPECT_GT(counts.frames[1].load(), 0);
  EXPECT_GT(counts.frames[2].load(), 0);
  EXPECT_GT(counts.frames[4].load(), 0);
  ASSERT_EQ(VarnelSDK_Close(0), 0);
  EXPECT_EQ(counts.afterStop.load(), 0) << "no callback after the stop";

  const std::vector<uint8_t> file = ReadFile(longFile);
  ASSERT_GT(file.size(), 2048u);
  EXPECT_EQ(Le32(file, 64), 96u);
  EXPECT_EQ(Le32(file, 68), 72u);
  EXPECT_GT(Le32(file, 48), 0u) << "frames recorded";
  EXPECT_EQ(Le32(file, 4), file.size() - 8) << "the file was finished";
  std::printf("%d rounds in %.1f s, %lld channels deleted, %lld frames (%.0f a second), at most "
              "%zu retired\n",
              round, seconds, static_cast<long long>(deleted), static_cast<long long>(frames),
              frames / seconds, mostRetired);
}

// The bound itself: a channel retired while a processing thread runs is freed
// by a later reclaim once the thread has moved on, and never while a pass
// that may hold it can still be running.
TEST(RegionChannelsReclaim, FreesAfterTwoPassesAndWithoutAThread) {
  kit::RegionChannels channels(0);
  int drains = 0;
  const auto drain = [&] { ++drains; };
  channels.Ensure(1);
  channels.Ensure(2);
  channels.Delete(1);
  EXPECT_EQ(channels.Get(1), nullptr);
  EXPECT_EQ(channels.Reclaim({10, true}, drain), 1u) << "marked, not yet free";
  EXPECT_EQ(drains, 0) << "no drain while nothing is free";
  EXPECT_EQ(channels.Reclaim({11, true}, drain), 1u) << "the pass running at the mark may hold it";
  EXPECT_EQ(channels.Reclaim({12, true}, drain), 0u);
  EXPECT_EQ(drains, 1) << "the deliveries are drained before the free";

  channels.Delete(2);
  EXPECT_EQ(channels.Reclaim({0xFFFFFFFFu, true}, drain), 1u);
  EXPECT_EQ(channels.Reclaim({1u, true}, drain), 0u) << "the count wraps";

  channels.Ensure(3);
  channels.Delete(3);
  EXPECT_EQ(channels.Reclaim({5, false}, drain), 0u) << "no processing thread: free at once";
  channels.Ensure(4);
  channels.Delete(4);
  EXPECT_EQ(channels.Reclaim({5, true}, drain), 1u);
  EXPECT_EQ(channels.Reclaim({5, false}, drain), 0u) << "the thread ended since";
  EXPECT_NE(channels.Get(0), nullptr) << "channel 0 is never touched";
}

}  // namespace
}  // namespace regiontest
