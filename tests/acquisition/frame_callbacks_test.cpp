// The kit's two delivery callbacks on a record in the camera table, without a
// device: the frame value handed on, region routing, and callback modes.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "VarnelSDK.h"
#include "acquisition/frame_callbacks.h"
#include "acquisition/processing_thread.h"
#include "acquisition/start_stop.h"
#include "device/camera_table.h"
#include "device/camera_device.h"

namespace {

using kit::CameraDevice;

struct Call {
  void* pixels;
  uint32_t value;
  void* context;
};
std::vector<Call> g_calls;

int32_t VARNEL_API Record(void* pixels, uint32_t value, void* context) {
  g_calls.push_back({pixels, value, context});
  return 0;
}

class FrameCallbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    device_ = kit::InstallCamera(4, std::make_unique<CameraDevice>(4));
  }
  void TearDown() override { kit::RemoveCamera(4); }
  CameraDevice* device_ = nullptr;
  uint8_t frame_[16] = {};
  uint8_t raw_[16] = {};
};

TEST_F(FrameCallbacks, FrameValueTable) {
  struct Case {
    int32_t tag, zeroOnly;
    uint32_t word, value;
  };
  const Case cases[] = {
      {0, 0, 0x10000007u, 0x00000007u},  // tag off: the frame value alone
      {1, 0, 0x10000007u, 0x20000007u},  // region index 1 -> tag 2
      {1, 0, 0x00000007u, 0x10000007u},
      {1, 1, 0x10000007u, 0xF0000007u},  // all regions in region 0's frames
      {1, 0, 0x10000000u, 0x00000000u},  // no image: 0 whatever the tag
      {2, 0, 0x30000009u, 0x00000009u},  // only 1 switches the tag on
  };
  for (const Case& c : cases) {
    device_->acquisition.frameTagEnabled.store(c.tag);
    device_->acquisition.regionZeroOnly.store(c.zeroOnly);
    EXPECT_EQ(kit::ApplicationFrameValue(*device_, c.word), c.value) << std::hex << c.word;
  }
}

TEST_F(FrameCallbacks, ARegionAboveFourOnlyUpdatesTheRegionIndex) {
  device_->acquisition.callbackMode.store(1);
  device_->Channel(0)->callbackEnabled.store(1);
  device_->acquisition.callbacks.Set(0, {Record, nullptr});
  EXPECT_EQ(kit::ProcessingFrameCallback(frame_, 0x50000001u, kit::CameraContext(4)), 42);
  EXPECT_EQ(device_->acquisition.delivery.frameRoiIndex.load(), 5);
  EXPECT_FALSE(device_->acquisition.frames.Pending()) << "the processing thread is not woken";
  kit::FrameView frame;
  EXPECT_FALSE(device_->acquisition.frames.Take(&frame));
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(FrameCallbacks, ModeOneCallsOnlyChannelsWithTheirCallbackEnabled) {
  device_->acquisition.callbackMode.store(1);
  device_->EnsureChannel(1);
  device_->acquisition.callbacks.Set(0, {Record, nullptr});
  device_->acquisition.callbacks.Set(1, {Record, &g_calls});
  device_->Channel(1)->callbackEnabled.store(1);
  device_->Channel(1)->width.store(4);
  device_->Channel(1)->height.store(2);
  EXPECT_EQ(kit::ProcessingFrameCallback(frame_, 0x00000003u, kit::CameraContext(4)), 42);
  EXPECT_TRUE(g_calls.empty()) << "channel 0 has its callback switched off";
  EXPECT_TRUE(device_->acquisition.frames.Pending());
  kit::FrameView frame;
  ASSERT_TRUE(device_->acquisition.frames.Take(&frame));
  EXPECT_EQ(frame.buffer, frame_);
  EXPECT_EQ(frame.roiIndex, 0);
  EXPECT_TRUE(frame.valid);
  EXPECT_EQ(frame.sequence, 1u);

  // A raw buffer of region 1 travels with region 1's next frame, with its size.
  kit::DirectFrameCallback(raw_, 0x10000001u, kit::CameraContext(4));
  EXPECT_TRUE(g_calls.empty()) << "the direct path calls nothing in mode 1";
  EXPECT_EQ(kit::ProcessingFrameCallback(frame_, 0x10000000u, kit::CameraContext(4)), 42);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].context, &g_calls);
  ASSERT_TRUE(device_->acquisition.frames.Take(&frame));
  EXPECT_FALSE(frame.valid) << "a delivery without image";
  EXPECT_EQ(frame.roiIndex, 1);
  EXPECT_EQ(frame.raw, raw_);
  EXPECT_EQ(frame.width, 4);
  EXPECT_EQ(frame.height, 2);
  EXPECT_EQ(frame.sequence, 2u);
}

TEST_F(FrameCallbacks, ModeZeroCallsFromTheDirectPath) {
  device_->acquisition.callbackMode.store(0);
  device_->acquisition.callbacks.Set(2, {Record, nullptr});
  kit::DirectFrameCallback(frame_, 0x20000004u, kit::CameraContext(4));
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].pixels, frame_);
  EXPECT_EQ(g_calls[0].value, 4u);
  kit::ProcessingFrameCallback(frame_, 0x20000004u, kit::CameraContext(4));
  EXPECT_EQ(g_calls.size(), 1u) << "the processing path calls nothing in mode 0";
}

TEST_F(FrameCallbacks, StoppingOrAMissingRecordIsAnsweredWithoutEffect) {
  device_->acquisition.callbackMode.store(0);
  device_->acquisition.callbacks.Set(0, {Record, nullptr});
  device_->acquisition.stopping.store(true);
  EXPECT_EQ(kit::DirectFrameCallback(frame_, 1, kit::CameraContext(4)), 42);
  EXPECT_EQ(kit::ProcessingFrameCallback(frame_, 1, kit::CameraContext(4)), 42);
  kit::FrameView frame;
  EXPECT_FALSE(device_->acquisition.frames.Pending());
  EXPECT_FALSE(device_->acquisition.frames.Take(&frame)) << "nothing published";
  for (int32_t camera : {5, -1, 10}) {
    EXPECT_EQ(kit::DirectFrameCallback(frame_, 1, kit::CameraContext(camera)), 42);
    EXPECT_EQ(kit::ProcessingFrameCallback(frame_, 1, kit::CameraContext(camera)), 42);
  }
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(FrameCallbacks, SetCallbackStoresTheFunctionEvenWhenTheModeIsRefused) {
  EXPECT_EQ(kit::SetFrameCallback(*device_, 5, Record, &g_calls), VARNEL_ERR_ARGUMENT);
  EXPECT_EQ(device_->acquisition.callbackMode.load(), 1) << "mode unchanged";
  EXPECT_EQ(device_->acquisition.callbacks.Get(0).function, Record);
  EXPECT_EQ(device_->acquisition.callbacks.Get(0).context, &g_calls);
  EXPECT_EQ(kit::SetFrameCallback(*device_, 0, Record, nullptr), 0);
  EXPECT_EQ(device_->acquisition.callbackMode.load(), 0);
}


// In mode 1 the processing thread is woken before a callback that takes its
// time, so that the frame's pass runs while the callback is still working.
// Only after a streak of very short callbacks does the callback come first
// (the thread then waits no longer than its wake would take); the first slow
// callback after such a streak ends it.
bool g_slow = false;
bool g_passSeen = false;
int32_t VARNEL_API WatchPass(void*, uint32_t, void* context) {
  if (!g_slow) return 0;
  auto* device = static_cast<CameraDevice*>(context);
  const uint32_t before = device->acquisition.framesProcessed.load();
  // Inside the 201 ms after which a sleeping thread looks again by itself, and
  // long enough for a loaded machine (or Wine) to schedule the woken thread.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
  g_passSeen = false;
  while (std::chrono::steady_clock::now() < end) {
    if (device->acquisition.framesProcessed.load() != before) {
      g_passSeen = true;
      break;
    }
  }
  return 0;
}

TEST_F(FrameCallbacks, ASlowCallbackNeverHoldsUpTheFramesPass) {
  device_->acquisition.callbackMode.store(1);
  device_->Channel(0)->width.store(4);
  device_->Channel(0)->height.store(1);
  device_->Channel(0)->callbackEnabled.store(1);
  device_->acquisition.callbacks.Set(0, {WatchPass, device_});
  ASSERT_EQ(kit::StartProcessingThread(*device_), 0);
  const auto deliver = [&](bool slow) {
    g_slow = slow;
    // The thread is asleep when a slow callback's frame comes.
    if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    kit::ProcessingFrameCallback(frame_, 1, kit::CameraContext(4));
  };
  // A slow callback's frame, up to three times: a loaded machine (or Wine) may
  // now and then leave the woken thread unscheduled for a whole window, while
  // a pass that waited for the callback would miss every one of them.
  const auto passDuringSlowCallback = [&] {
    for (int attempt = 0; attempt < 3; ++attempt) {
      deliver(true);
      if (g_passSeen) return true;
    }
    return false;
  };
  EXPECT_TRUE(passDuringSlowCallback())
      << "the first callback is not known to be short: the wake comes first";
  // Short callbacks until the streak is full (an instrumented build may need
  // a few more tries).
  for (int i = 0; i < 5000 && device_->acquisition.delivery.shortCallbacks.load() < kit::kShortStreak; ++i) {
    deliver(false);
  }
  ASSERT_EQ(device_->acquisition.delivery.shortCallbacks.load(), kit::kShortStreak);
  deliver(true);  // comes before the wake: its pass waits for it, once
  EXPECT_EQ(device_->acquisition.delivery.shortCallbacks.load(), 0u);
  EXPECT_TRUE(passDuringSlowCallback()) << "a slow callback after the streak ended";
  kit::StopProcessingThread(*device_);
}

}  // namespace
