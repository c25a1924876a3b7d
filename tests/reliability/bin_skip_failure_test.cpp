// Found by the fault sweep: SetBinSkip sent the reduction to the device and
// did not look at its answer.  When the device refused it, the export still
// answered 0 and the kit took the frames for reduced ones: GetSize reported half
// the size the device delivers, and a started camera was restarted for a size
// it does not get.  A refused reduction answers the device's code, and the
// size stays the one the device delivers.
#include <gtest/gtest.h>

#include "VarnelSDK.h"
#include "qel_sim.h"
#include "support/sim_fixture.h"

namespace {

class BinSkipFailureTest : public testsupport::SimTest {
 protected:
  void TearDown() override {
    qel_sim_unfail(0, "SetBinSkip");
    VarnelSDK_Close(0);
    SimTest::TearDown();
  }
};

TEST_F(BinSkipFailureTest, AReductionTheDeviceRefusesIsReportedAndChangesNothing) {
  for (const bool started : {false, true}) {
    SCOPED_TRACE(started ? "started" : "open");
    ASSERT_EQ(qel_sim_configure("type=1,fps=200"), 0);
    ASSERT_EQ(VarnelSDK_Init(), 1);
    ASSERT_EQ(VarnelSDK_Open(0), 0);
    if (started) {
      ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 1), 0);
    }
    int32_t width = 0, height = 0;
    ASSERT_EQ(VarnelSDK_GetSize(0, &width, &height), 0);
    ASSERT_EQ(qel_sim_fail(0, "SetBinSkip", 73), 0);
    EXPECT_EQ(VarnelSDK_SetBinSkip(0, 1, 0), 73);
    ASSERT_EQ(qel_sim_unfail(0, "SetBinSkip"), 0);
    int32_t after[2] = {0, 0};
    EXPECT_EQ(VarnelSDK_GetSize(0, &after[0], &after[1]), 0);
    EXPECT_EQ(after[0], width);
    EXPECT_EQ(after[1], height);
    int32_t factor = -1;
    EXPECT_EQ(VarnelSDK_GetBinSkip(0, &factor, 0), 0);
    EXPECT_EQ(factor, 0) << "no reduction in force";
    // The reduction the device takes is the next request's, as ever.
    EXPECT_EQ(VarnelSDK_SetBinSkip(0, 1, 0), 0);
    EXPECT_EQ(VarnelSDK_GetSize(0, &after[0], &after[1]), 0);
    EXPECT_EQ(after[0], width / 2);
    EXPECT_EQ(after[1], height / 2);
    // A refused change of a reduction in force leaves that reduction.
    ASSERT_EQ(qel_sim_fail(0, "SetBinSkip", 73), 0);
    EXPECT_EQ(VarnelSDK_SetBinSkip(0, 2, 0), 73);
    ASSERT_EQ(qel_sim_unfail(0, "SetBinSkip"), 0);
    EXPECT_EQ(VarnelSDK_GetSize(0, &after[0], &after[1]), 0);
    EXPECT_EQ(after[0], width / 2);
    EXPECT_EQ(after[1], height / 2);
    EXPECT_EQ(VarnelSDK_GetBinSkip(0, &factor, 0), 0);
    EXPECT_EQ(factor, 1);
    EXPECT_EQ(VarnelSDK_Close(0), 0);
  }
}

}  // namespace
