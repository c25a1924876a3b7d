// A window of a region model whose size is near the 32-bit limit (found by the
// random walk under UBSan).  Enabling region 1 of a dual-region model compares
// region 0's saved size (set by a window of region number 0) plus the new
// window with channel 0's size; in 32 bits that overflowed ("signed integer
// overflow: 640 + 2147483647" in sensor/region_rules_dual.cpp Enable) before
// anything looked at the window.  Such a window is refused without overflow,
// on every region model, started or not.
#include <gtest/gtest.h>

#include <climits>

#include "VarnelSDK.h"
#include "qel_sim.h"
#include "support/sim_fixture.h"

namespace {

class RegionWindowExtremesTest : public testsupport::SimTest {
 protected:
  void TearDown() override {
    VarnelSDK_Close(0);
    SimTest::TearDown();
  }
};

TEST_F(RegionWindowExtremesTest, AWindowNearThe32BitLimitIsRefusedWithoutOverflow) {
  const ResolutionRecord windows[] = {{1, INT_MAX, 480, 0, 0},
                                      {1, 640, INT_MAX, 0, 0},
                                      {1, INT_MAX - 4, INT_MAX - 4, 4, 4},
                                      {1, 640, 480, INT_MAX, INT_MAX}};
  for (const char* cameras :
       {"type=9,fps=200", "type=28,variant=1,fps=200", "type=1,multiroi=1,fps=200"}) {
    for (const bool started : {false, true}) {
      for (const int32_t region : {1, 2}) {
        for (const ResolutionRecord& w : windows) {
          SCOPED_TRACE(::testing::Message()
                       << cameras << (started ? " started" : "") << ", region " << region << ", "
                       << w.width << " x " << w.height << " at " << w.offsetX << ", " << w.offsetY);
          ASSERT_EQ(qel_sim_configure(cameras), 0);
          ASSERT_EQ(VarnelSDK_Init(), 1);
          ASSERT_EQ(VarnelSDK_Open(0), 0);
          if (started) {
            ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 1), 0);
          }
          // Region 0 (number 0) with a window of its own, saved for the sums.
          const ResolutionRecord base{1, 640, 480, 0, 0};
          VarnelSDK_SetCamParameter(0, 27, 0);
          VarnelSDK_SetResolution(0, &base);
          VarnelSDK_SetCamParameter(0, 27, region);
          EXPECT_NE(VarnelSDK_SetResolution(0, &w), 0);
          EXPECT_EQ(VarnelSDK_Close(0), 0);
        }
      }
    }
  }
}

}  // namespace
