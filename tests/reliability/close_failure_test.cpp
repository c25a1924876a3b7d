// Found by the random walk and the fault sweep: the camera library refuses a
// Close.  The kit answers the library's code and lets its record go (Close
// releases the record whatever happens), while the library keeps the camera
// open.  The next Open closes the camera in the library before it opens it, so
// that the camera can be used again in this process; without that, every later
// Open answered the library's "already open" (4).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VarnelSDK.h"
#include "qel_sim.h"
#include "support/sim_fixture.h"

namespace {

using Lines = std::vector<std::string>;

class CloseFailureTest : public testsupport::SimTest {
 protected:
  void TearDown() override {
    qel_sim_unfail(-1, "Close");
    VarnelSDK_Close(0);
    SimTest::TearDown();
  }
};

TEST_F(CloseFailureTest, ACameraWhoseCloseFailedCanBeOpenedAgain) {
  for (const bool started : {false, true}) {
    SCOPED_TRACE(started ? "started" : "open");
    Configure("type=5,fps=200");
    ASSERT_EQ(qel_sim_configure(nullptr), 0);  // a fresh camera, even for the same text
    ASSERT_EQ(VarnelSDK_Init(), 1);
    ASSERT_EQ(VarnelSDK_Open(0), 0);
    if (started) {
      ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 1), 0);
    }
    ASSERT_EQ(qel_sim_fail(0, "Close", 73), 0);
    EXPECT_EQ(VarnelSDK_Close(0), 73);
    EXPECT_EQ(VarnelSDK_IsOpen(0), 0) << "the record is released all the same";
    EXPECT_EQ(VarnelSDK_Close(0), VARNEL_ERR_NOT_OPEN);

    // While the library goes on refusing, Open answers what the library says
    // and leaves nothing open in the kit.
    ClearLog();
    EXPECT_EQ(VarnelSDK_Open(0), QEL_SIM_E_OPEN);
    EXPECT_EQ(Log(), (Lines{"Close 0 -> 73", "Destroy 0 -> 4", "Open 0 -> 4"}));
    EXPECT_EQ(VarnelSDK_IsOpen(0), 0);

    ASSERT_EQ(qel_sim_unfail(0, "Close"), 0);
    ClearLog();
    ASSERT_EQ(VarnelSDK_Open(0), 0);
    EXPECT_EQ(Log(), (Lines{"Close 0 -> 0", "Destroy 0 -> 0", "Open 0 -> 0", "GetReg 0 84 -> 0",
                            "GetReg 0 119 -> 0", "GetReg 0 95 -> 0"}));
    EXPECT_EQ(VarnelSDK_Start(0, nullptr, 0, 1), 0);
    EXPECT_EQ(qel_sim_wait_frames(0, qel_sim_frames_delivered(0) + 2, 5000), 0);
    EXPECT_EQ(VarnelSDK_Close(0), 0);

    // Once the camera opened again, an open is the plain one.
    ClearLog();
    ASSERT_EQ(VarnelSDK_Open(0), 0);
    EXPECT_EQ(Log().front(), "Open 0 -> 0");
    EXPECT_EQ(VarnelSDK_Close(0), 0);
  }
}

}  // namespace
