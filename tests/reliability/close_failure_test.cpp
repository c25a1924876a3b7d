// Found by the random walk and the fault sweep: the camera library fails a
// Close.  The kit answers the library's code but has already let its record
// go, while the library keeps the camera open: Close answers -1 from then on,
// and every later Open answers the library's "already open" (4), so the
// camera cannot be used again in this process.  Once the failure is gone, a
// Close and an Open must give an open camera (the kit keeps the record for
// another Close, or opens the library's camera afresh).
#include <gtest/gtest.h>

#include "VarnelSDK.h"
#include "fuzz_support.h"
#include "qel_sim.h"
#include "support/sim_fixture.h"

namespace {

class CloseFailureTest : public testsupport::SimTest {
 protected:
  void TearDown() override {
    qel_sim_unfail(-1, "Close");
    VarnelSDK_Close(0);
    SimTest::TearDown();
  }
};

TEST_F(CloseFailureTest, ACameraWhoseCloseFailedCanBeClosedAndOpenedAgain) {
  // VARNEL_RUN_KNOWN_FAILURES=1 runs it (to see it fail, and pass once fixed).
  if (!reliability::EnvFlag("VARNEL_RUN_KNOWN_FAILURES")) {
    GTEST_SKIP() << "known failure, owner of device/: CloseCamera removes the record when the "
                    "library's Close fails (device/open_close.cpp CloseCamera / CloseDevice); the "
                    "library keeps the camera open and every later Open answers 4";
  }
  for (const bool started : {false, true}) {
    SCOPED_TRACE(started ? "started" : "open");
    ASSERT_EQ(qel_sim_configure("type=5,fps=200"), 0);
    ASSERT_EQ(VarnelSDK_Init(), 1);
    ASSERT_EQ(VarnelSDK_Open(0), 0);
    if (started) {
      ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 1), 0);
    }
    ASSERT_EQ(qel_sim_fail(0, "Close", 73), 0);
    EXPECT_EQ(VarnelSDK_Close(0), 73);
    ASSERT_EQ(qel_sim_unfail(0, "Close"), 0);
    VarnelSDK_Close(0);  // 0 when the kit kept the camera, -1 when it did not
    ASSERT_EQ(VarnelSDK_Open(0), 0);
    EXPECT_EQ(VarnelSDK_Start(0, nullptr, 0, 1), 0);
    EXPECT_EQ(VarnelSDK_Close(0), 0);
  }
}

}  // namespace
