// A snapshot asked for from a mode-1 frame callback is served by that
// callback's frame, never by one that came before it, whether the callback
// runs before the frame's hand-over to the processing thread (after a streak
// of short callbacks) or after it.  The frames are handed in by the test on an
// opened camera of the virtual library; the processing thread is started from
// inside the callback with the earlier frame still waiting for it, so that it
// takes that frame while the request is pending.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "VarnelSDK.h"
#include "acquisition/frame_callbacks.h"
#include "acquisition/processing_thread.h"
#include "device/camera_device.h"
#include "device/camera_table.h"
#include "snapshot/snapshot_request.h"
#include "support/sim_fixture.h"

namespace {

using testsupport::SimTest;
using testsupport::WaitUntil;

struct SnapshotAsk {
  kit::CameraDevice* device;
  std::string path;
  int32_t result = -99;
  uint32_t processedInCallback = 0;
};

int32_t VARNEL_API AskForSnapshot(void*, uint32_t, void* context) {
  auto* ask = static_cast<SnapshotAsk*>(context);
  kit::AcquisitionState& acq = ask->device->acquisition;
  ask->result = kit::SaveSnapshot(*ask->device, ask->path.c_str());
  if (kit::StartProcessingThread(*ask->device) != 0) return 0;
  // The processing thread takes the frame that waited for it, with the request pending.
  WaitUntil([&] { return acq.framesProcessed.load() > 0; }, std::chrono::seconds(5));
  ask->processedInCallback = acq.framesProcessed.load();
  return 0;
}

class CallbackSnapshotTest : public SimTest {
 protected:
  void TearDown() override {
    VarnelSDK_Close(0);
    SimTest::TearDown();
  }
};

TEST_F(CallbackSnapshotTest, IsOfTheFrameWhoseCallbackAskedForIt) {
  for (const bool callFirst : {true, false}) {
    SCOPED_TRACE(callFirst ? "callback before the hand-over" : "callback after the hand-over");
    Configure("type=1");
    ASSERT_EQ(VarnelSDK_Init(), 1);
    ASSERT_EQ(VarnelSDK_Open(0), 0);
    kit::CameraDevice* device = kit::FindCamera(0);
    ASSERT_NE(device, nullptr);
    kit::RoiChannel* channel = device->Channel(0);
    channel->width.store(4);
    channel->height.store(1);
    device->acquisition.callbackMode.store(1);
    uint8_t earlier[12], asking[12];
    std::fill(std::begin(earlier), std::end(earlier), uint8_t{0x11});
    std::fill(std::begin(asking), std::end(asking), uint8_t{0x22});
    // The earlier frame waits for a processing thread that is not there yet.
    kit::ProcessingFrameCallback(earlier, 1, kit::CameraContext(0));
    SnapshotAsk ask{device, TempDir() + "/asked-in-callback.bmp"};
    device->acquisition.processingRunning.store(true);  // a snapshot needs a started camera
    device->acquisition.delivery.shortCallbacks.store(callFirst ? kit::kShortStreak : 0);
    channel->callbackEnabled.store(1);
    device->acquisition.callbacks.Set(0, {AskForSnapshot, &ask});
    ClearLog();
    kit::ProcessingFrameCallback(asking, 2, kit::CameraContext(0));
    EXPECT_EQ(ask.result, 0);
    EXPECT_EQ(ask.processedInCallback, 1u);
    EXPECT_TRUE(WaitUntil([&] { return device->snapshot.request.load() == kit::kSnapshotIdle; },
                          std::chrono::seconds(5)));
    kit::StopProcessingThread(*device);
    // The request's one look at the device: the region it is for.
    EXPECT_EQ(Log(), std::vector<std::string>{"GetReg 0 27 -> 0"});
    std::ifstream in(ask.path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 54u + 12u) << "no snapshot was written";
    EXPECT_EQ(std::count(bytes.begin() + 54, bytes.end(), uint8_t{0x22}), 12)
        << "served by the frame before the callback's";
    std::remove(ask.path.c_str());
    device->acquisition.callbacks.Set(0, {});
    ASSERT_EQ(VarnelSDK_Close(0), 0);
  }
}

}  // namespace
