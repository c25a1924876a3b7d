// Fixture of the region-rule tests: a multi-region camera
// opened on the virtual camera, region selection as an application makes it
// (camera parameter 27), window requests, and the pieces of device traffic
// that the rules' stops and restarts always send.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "VarnelSDK.h"
#include "qel_sim.h"
#include "sensor_fixture.h"

namespace sensortest {

// Frames that reached the application's callback slots, by region index.
struct SlotCounts {
  std::atomic<int64_t> frames[5] = {};
  std::atomic<int64_t> wrongSize{0};
  int32_t expectedWidth[5] = {};  // 0: not checked
};

class RegionTest : public SensorTest {
 protected:
  // VarnelSDK_SetResolution of the selected region.
  static int32_t Apply(int32_t active, int32_t width, int32_t height, int32_t x = 0,
                       int32_t y = 0) {
    const ResolutionRecord record = {active, width, height, x, y};
    return VarnelSDK_SetResolution(0, &record);
  }
  // Selects a region as an application does (camera parameter 27).
  static void Select(int32_t region) { ASSERT_EQ(VarnelSDK_SetCamParameter(0, 27, region), 0); }
  // Selects a region and applies a window to it; the log is emptied afterwards.
  void Enable(int32_t region, int32_t width, int32_t height, int32_t x = 0, int32_t y = 0) {
    Select(region);
    ASSERT_EQ(Apply(1, width, height, x, y), 0) << "region " << region;
    ClearLog();
  }
  // The device's property now (no log line).
  static int32_t Property(int32_t property) {
    int32_t value = -12345;
    qel_sim_get_prop(0, property, &value);
    return value;
  }
  // The image size of a region's channel ({-1, -1} without a channel), and the
  // selection put back as it was, without a log line.
  static ImageSize RegionSize(int32_t region) {
    const int32_t before = Property(27);
    qel_sim_set_prop(0, 27, region);
    const ImageSize size = Size();
    qel_sim_set_prop(0, 27, before);
    return size;
  }
  // Frames delivered by the camera from now on, waited for.
  static void WaitForFrames(int64_t count) {
    const int64_t delivered = qel_sim_frames_delivered(0);
    ASSERT_EQ(qel_sim_wait_frames(0, delivered + count, 20000), 0);
  }

  // Counts the frames of each callback slot; the width of the image, told by
  // the test pattern of a colour model (blue = x mod 256 along the first
  // row), is checked against the slot's expected width.
  static int32_t VARNEL_API CountFrame(void* pixels, uint32_t value, void* context) {
    (void)value;
    auto* slot = static_cast<std::pair<SlotCounts*, int32_t>*>(context);
    SlotCounts* counts = slot->first;
    const int32_t index = slot->second;
    const int32_t width = counts->expectedWidth[index];
    if (width > 0 && pixels != nullptr) {
      const auto* p = static_cast<const uint8_t*>(pixels);
      if (p[(width - 1) * 3] != (width - 1) % 256) counts->wrongSize.fetch_add(1);
    }
    counts->frames[index].fetch_add(1);
    return 0;
  }
  // Registers CountFrame for the slot of `region` (selected meanwhile, then put
  // back without a log line), with the region's callback switched on unless
  // `switchOn` is false (the regions of property 96 = 1 have no switch).
  void CountRegion(int32_t region, SlotCounts* counts, int32_t expectedWidth = 0,
                   bool switchOn = true) {
    contexts_[region - 1] = {counts, region - 1};
    counts->expectedWidth[region - 1] = expectedWidth;
    const int32_t before = Property(27);
    qel_sim_set_prop(0, 27, region);
    EXPECT_EQ(VarnelSDK_SetCallback(0, 1, CountFrame, &contexts_[region - 1]), 0);
    // Region 1's switch is channel 0's.
    if (switchOn) {
      EXPECT_EQ(VarnelSDK_SetResolutionParam(0, nullptr, 0, 1), 0);
    }
    qel_sim_set_prop(0, 27, before);
  }

  // Fails one device call (qel_sim_fail_once) of camera 0.
  static void FailOnce(const char* entry, int nth, int32_t code = 5) {
    ASSERT_EQ(qel_sim_fail_once(0, entry, code, nth), 0) << entry;
  }
  // A call of the log answered with the failure code FailOnce gives by default.
  bool LoggedFailure() const {
    for (const std::string& line : Log()) {
      if (line.size() > 5 && line.compare(line.size() - 5, 5, " -> 5") == 0) return true;
    }
    return false;
  }
  // The camera can be stopped, started, delivers frames, stopped and closed.
  void ExpectUsable() {
    EXPECT_EQ(VarnelSDK_Stop(0), 0);
    EXPECT_EQ(VarnelSDK_IsStarted(0), 0);
    EXPECT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
    EXPECT_EQ(VarnelSDK_IsStarted(0), 1);
    int32_t goodBefore = 0;
    VarnelSDK_GetGoodFrames(0, &goodBefore);
    EXPECT_TRUE(testsupport::WaitUntil([&] {
      int32_t good = 0;
      return VarnelSDK_GetGoodFrames(0, &good) == 0 && good >= goodBefore + 3;
    }));
    EXPECT_EQ(VarnelSDK_Stop(0), 0);
    EXPECT_EQ(VarnelSDK_Close(0), 0);
  }

  static Lines Join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  }

  // The restart of a started camera as Geometry() shows it: StartCamera sizes
  // channel 0 from the device, reads property 96 and starts.
  const Lines kStartTail = {"GetBinSkip 0 -> 0", "GetReg 0 96 -> 0", "Start 0 -> 0"};

 private:
  std::pair<SlotCounts*, int32_t> contexts_[5] = {};
};

}  // namespace sensortest
