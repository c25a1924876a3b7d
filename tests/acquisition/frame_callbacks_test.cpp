// The kit's two delivery callbacks on a record in the camera table, without a
// device: the frame value handed on, region routing, and callback modes.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "VarnelSDK.h"
#include "acquisition/frame_callbacks.h"
#include "acquisition/start_stop.h"
#include "api/camera_table.h"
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
    device_->frameTagEnabled.store(c.tag);
    device_->regionZeroOnly.store(c.zeroOnly);
    EXPECT_EQ(kit::ApplicationFrameValue(*device_, c.word), c.value) << std::hex << c.word;
  }
}

TEST_F(FrameCallbacks, ARegionAboveFourOnlyUpdatesTheRegionIndex) {
  device_->callbackMode.store(1);
  device_->Channel(0)->callbackEnabled.store(1);
  device_->frameCallbacks[0].store(Record);
  EXPECT_EQ(kit::ProcessingFrameCallback(frame_, 0x50000001u, kit::CameraContext(4)), 42);
  EXPECT_EQ(device_->frameRoiIndex.load(), 5);
  EXPECT_FALSE(device_->newFrame.load()) << "the processing thread is not woken";
  EXPECT_EQ(device_->frameBuffer.load(), nullptr);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(FrameCallbacks, ModeOneCallsOnlyChannelsWithTheirCallbackEnabled) {
  device_->callbackMode.store(1);
  device_->EnsureChannel(1);
  device_->frameCallbacks[0].store(Record);
  device_->frameCallbacks[1].store(Record);
  device_->callbackContexts[1].store(&g_calls);
  device_->Channel(1)->callbackEnabled.store(1);
  EXPECT_EQ(kit::ProcessingFrameCallback(frame_, 0x00000003u, kit::CameraContext(4)), 42);
  EXPECT_TRUE(g_calls.empty()) << "channel 0 has its callback switched off";
  EXPECT_TRUE(device_->newFrame.load());
  EXPECT_EQ(device_->frameBuffer.load(), frame_);
  EXPECT_EQ(device_->Channel(0)->frameValid.load(), 1);

  EXPECT_EQ(kit::ProcessingFrameCallback(frame_, 0x10000000u, kit::CameraContext(4)), 42);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].context, &g_calls);
  EXPECT_EQ(device_->Channel(1)->frameValid.load(), 0) << "a delivery without image";

  kit::DirectFrameCallback(frame_, 0x10000001u, kit::CameraContext(4));
  EXPECT_EQ(g_calls.size(), 1u) << "the direct path calls nothing in mode 1";
  EXPECT_EQ(device_->rawFrameBuffer.load(), frame_);
}

TEST_F(FrameCallbacks, ModeZeroCallsFromTheDirectPath) {
  device_->callbackMode.store(0);
  device_->frameCallbacks[2].store(Record);
  kit::DirectFrameCallback(frame_, 0x20000004u, kit::CameraContext(4));
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].pixels, frame_);
  EXPECT_EQ(g_calls[0].value, 4u);
  kit::ProcessingFrameCallback(frame_, 0x20000004u, kit::CameraContext(4));
  EXPECT_EQ(g_calls.size(), 1u) << "the processing path calls nothing in mode 0";
}

TEST_F(FrameCallbacks, StoppingOrAMissingRecordIsAnsweredWithoutEffect) {
  device_->callbackMode.store(0);
  device_->frameCallbacks[0].store(Record);
  device_->stopping.store(true);
  EXPECT_EQ(kit::DirectFrameCallback(frame_, 1, kit::CameraContext(4)), 42);
  EXPECT_EQ(kit::ProcessingFrameCallback(frame_, 1, kit::CameraContext(4)), 42);
  EXPECT_EQ(device_->rawFrameBuffer.load(), nullptr);
  EXPECT_FALSE(device_->newFrame.load());
  for (int32_t camera : {5, -1, 10}) {
    EXPECT_EQ(kit::DirectFrameCallback(frame_, 1, kit::CameraContext(camera)), 42);
    EXPECT_EQ(kit::ProcessingFrameCallback(frame_, 1, kit::CameraContext(camera)), 42);
  }
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(FrameCallbacks, SetCallbackStoresTheFunctionEvenWhenTheModeIsRefused) {
  EXPECT_EQ(kit::SetFrameCallback(*device_, 5, Record, &g_calls), VARNEL_ERR_ARGUMENT);
  EXPECT_EQ(device_->callbackMode.load(), 1) << "mode unchanged";
  EXPECT_EQ(device_->frameCallbacks[0].load(), Record);
  EXPECT_EQ(device_->callbackContexts[0].load(), &g_calls);
  EXPECT_EQ(kit::SetFrameCallback(*device_, 0, Record, nullptr), 0);
  EXPECT_EQ(device_->callbackMode.load(), 0);
}

}  // namespace
