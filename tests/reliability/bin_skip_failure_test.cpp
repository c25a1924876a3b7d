// Found by the fault sweep: SetBinSkip sends the reduction to the device and
// does not look at its answer (sensor/bin_skip.cpp SendRequest).  When the
// device refuses it, the export still answers 0 and the kit takes the frames
// for reduced ones: GetSize reports half the size the device delivers, and a
// started camera is restarted for a size it does not get.
#include <gtest/gtest.h>

#include "VarnelSDK.h"
#include "fuzz_support.h"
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
  if (!reliability::EnvFlag("VARNEL_RUN_KNOWN_FAILURES")) {
    GTEST_SKIP() << "known failure, owner of sensor/: SendRequest ignores the answer of the "
                    "device's SetBinSkip (sensor/bin_skip.cpp)";
  }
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
    EXPECT_NE(VarnelSDK_SetBinSkip(0, 1, 0), 0);
    ASSERT_EQ(qel_sim_unfail(0, "SetBinSkip"), 0);
    int32_t after[2] = {0, 0};
    EXPECT_EQ(VarnelSDK_GetSize(0, &after[0], &after[1]), 0);
    EXPECT_EQ(after[0], width);
    EXPECT_EQ(after[1], height);
    EXPECT_EQ(VarnelSDK_Close(0), 0);
  }
}

}  // namespace
