// Found by the random walk under TSan: Close of a started camera whose stop
// fails part way.  CloseDevice (device/open_close.cpp) closes the device even
// when StopCamera failed, but StopCamera returns before it ends the processing
// thread when its first steps fail (the read of property 56, the trigger and
// region writes of dual-region models).  The library's Close frees the frame
// ring while that thread still draws from it; the thread is only joined when
// the record goes afterwards.  TSan: data race between free in
// qelsim::Camera::Ring::~Ring (from VarnelSDK_Close) and the read in
// RowsBgrxSsse3 (platform/posix/surface_pixels.cpp) on the processing thread;
// a use after free when the thread draws in between.  The promise: when Close
// returns, nothing of the kit reads the camera's frames any more, whatever
// failed on the way.  (Close ends the thread first since 8a416a8; on the code
// before it this test fails under TSan.)
#include <gtest/gtest.h>

#include "VarnelSDK.h"
#include "qel_sim.h"
#include "support/live_screen.h"
#include "support/sim_fixture.h"

namespace {

class CloseStopFailureTest : public testsupport::SimTest {
 protected:
  void TearDown() override {
    qel_sim_unfail(-1, "GetReg.56");
    qel_sim_unfail(-1, "SetReg.93");
    VarnelSDK_Close(0);
    SimTest::TearDown();
  }
};

TEST_F(CloseStopFailureTest, TheFramePathEndsBeforeTheDeviceClosesWhateverFailed) {
  testsupport::LiveScreen screen;
  ASSERT_TRUE(screen.Ready()) << screen.Error();
  void* window = screen.OpenAppWindow(320, 240);
  struct Case {
    const char* cameras;
    const char* failing;  // a step of the stop before the processing thread ends
  };
  const Case cases[] = {{"type=1,fps=1000", "GetReg.56"}, {"type=9,fps=1000", "SetReg.93"}};
  // The thread has to be drawing when the stop gives up: many rounds.
  for (int round = 0; round < 20; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.cameras) + ", " + c.failing);
      ASSERT_EQ(qel_sim_configure(c.cameras), 0);
      ASSERT_EQ(VarnelSDK_Init(), 1);
      ASSERT_EQ(VarnelSDK_Open(0), 0);
      // The live view draws every frame on the processing thread.
      ASSERT_EQ(VarnelSDK_Start(0, window, 1, 1), 0);
      ASSERT_EQ(qel_sim_wait_frames(0, qel_sim_frames_delivered(0) + 5, 5000), 0);
      ASSERT_EQ(qel_sim_fail(0, c.failing, 73), 0);
      EXPECT_NE(VarnelSDK_Close(0), 0);
      ASSERT_EQ(qel_sim_unfail(0, c.failing), 0);
    }
  }
}

}  // namespace
