// Found by the random walk: frames delivered by qel_sim_deliver on one thread
// while another closes, opens and starts the camera again.  A period of the
// virtual camera planned before Close went on after it: before each callback it
// asked only whether the camera was open, so once the camera was open again it
// handed the new session buffers of the ring Close had freed, and Close did
// not wait for a period that began after its Stop.  The kit, which finds its
// camera by index, kept such a frame for the camera opened again, and its
// processing thread drew from the freed ring: ASan heap-use-after-free in
// RowsBgrxSsse3 (platform/posix/surface_pixels.cpp), the ring freed in
// qelsim::Camera::Deliver; SIGSEGV in the release build.
// The promise: once Close has returned, no delivery of the closed camera runs.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "VarnelSDK.h"
#include "qel_sim.h"
#include "support/live_screen.h"
#include "support/sim_fixture.h"

namespace {

class CloseDuringDeliveryTest : public testsupport::SimTest {
 protected:
  void TearDown() override {
    VarnelSDK_Close(0);
    SimTest::TearDown();
  }
};

TEST_F(CloseDuringDeliveryTest, NoFrameOfAClosedCameraReachesItOpenedAgain) {
  testsupport::LiveScreen screen;
  ASSERT_TRUE(screen.Ready()) << screen.Error();
  ASSERT_EQ(qel_sim_configure("type=1,fps=200"), 0);
  ASSERT_EQ(VarnelSDK_Init(), 1);
  std::atomic<bool> done{false};
  std::thread deliverer([&] {
    while (!done.load()) qel_sim_deliver(0, 3);
  });
  for (int round = 0; round < 100; ++round) {
    ASSERT_EQ(VarnelSDK_Open(0), 0);
    // The live view draws on the processing thread the frame it kept, after
    // the delivery has returned.
    ASSERT_EQ(VarnelSDK_Start(0, nullptr, 1, 1), 0);
    qel_sim_wait_frames(0, qel_sim_frames_delivered(0) + 2, 2000);
    ASSERT_EQ(VarnelSDK_Close(0), 0);
  }
  done.store(true);
  deliverer.join();
}

}  // namespace
