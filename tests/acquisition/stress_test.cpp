// Start, stop and close while the virtual camera delivers 1000 frames per
// second; run under ThreadSanitizer and AddressSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>

#include "VarnelSDK.h"
#include "support/sim_fixture.h"

namespace {

using testsupport::SimTest;

std::atomic<long> g_frames{0};
int32_t VARNEL_API CountFrame(void* pixels, uint32_t, void*) {
  // Touch the frame, as an application would.
  if (pixels != nullptr) (void)static_cast<volatile uint8_t*>(pixels)[0];
  g_frames.fetch_add(1);
  return 0;
}

class StressTest : public SimTest {};

TEST_F(StressTest, ThousandStartStopCyclesWhileFramesArrive) {
  Configure("type=5,fps=1000");
  ASSERT_EQ(VarnelSDK_Init(), 1);
  ASSERT_EQ(VarnelSDK_Open(0), 0);
  for (int cycle = 0; cycle < 1000; ++cycle) {
    const int32_t mode = cycle % 2;  // direct delivery and the processing path
    ASSERT_EQ(VarnelSDK_SetCallback(0, mode, CountFrame, nullptr), 0);
    const long before = g_frames.load();
    ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 1), 0) << cycle;
    if (cycle % 100 == 0) {  // now and then, stop only once frames are coming
      ASSERT_TRUE(testsupport::WaitUntil([&] { return g_frames.load() > before; })) << cycle;
    }
    ASSERT_EQ(VarnelSDK_Stop(0), 0) << cycle;
  }
  EXPECT_EQ(VarnelSDK_Close(0), 0);
  EXPECT_GT(g_frames.load(), 0);
}

TEST_F(StressTest, HundredClosesOfAStartedCamera) {
  Configure("type=5,fps=1000");
  ASSERT_EQ(VarnelSDK_Init(), 1);
  for (int round = 0; round < 100; ++round) {
    ASSERT_EQ(VarnelSDK_Open(0), 0) << round;
    ASSERT_EQ(VarnelSDK_SetCallback(0, round % 2, CountFrame, nullptr), 0);
    const long before = g_frames.load();
    ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 1), 0) << round;
    if (round % 10 == 0) {
      ASSERT_TRUE(testsupport::WaitUntil([&] { return g_frames.load() > before + 2; }));
    }
    ASSERT_EQ(VarnelSDK_Close(0), 0) << round;
    const long after = g_frames.load();
    EXPECT_EQ(g_frames.load(), after);
  }
}

}  // namespace
