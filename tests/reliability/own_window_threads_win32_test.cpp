// Found by the random walk under Wine: the kit's own live-view window belongs
// to the thread that started the camera (CreateWindowExA in
// platform/win32/live_window.cpp runs on the caller's thread).  A Stop, Close
// or restart of that camera from another thread destroys the window there
// (platform::DestroyLiveWindow: CloseWindow and DestroyWindow), which waits
// until the owner's thread takes the window's messages.  A worker thread that
// started the camera and runs no message loop never does, nor does an owner
// waiting at the camera's gate for that very restart: the call never returns.
// Stack of the walk: win32u <- platform::DestroyLiveWindow <- ...; the owner in
// kit::CameraHold::CameraHold <- VarnelSDK_GetBinSkipList.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "VarnelSDK.h"
#include "fuzz_support.h"
#include "qel_sim.h"
#include "support/live_screen.h"
#include "support/process.h"
#include "support/sim_fixture.h"

namespace {

class OwnWindowThreadsTest : public testsupport::SimTest {
 protected:
  void TearDown() override {
    VarnelSDK_Close(0);
    SimTest::TearDown();
  }
};

// A worker thread starts the camera with the kit's own window (which makes
// the window the worker's) and then waits for this thread, which stops the
// camera.
TEST_F(OwnWindowThreadsTest, DISABLED_StopFromAnotherThread) {
  testsupport::LiveScreen screen;
  ASSERT_EQ(qel_sim_configure("type=5,fps=200"), 0);
  ASSERT_EQ(VarnelSDK_Init(), 1);
  ASSERT_EQ(VarnelSDK_Open(0), 0);
  std::atomic<int> step{0};
  std::thread worker([&] {
    EXPECT_EQ(VarnelSDK_Start(0, nullptr, 1, 1), 0);
    step.store(1);
    while (step.load() != 2) std::this_thread::yield();  // busy elsewhere, no messages
  });
  while (step.load() != 1) std::this_thread::yield();
  EXPECT_EQ(VarnelSDK_Stop(0), 0);
  step.store(2);
  worker.join();
}

TEST_F(OwnWindowThreadsTest, AStopFromAnotherThreadReturnsWhateverTheOwnerDoes) {
  if (!reliability::EnvFlag("VARNEL_RUN_KNOWN_FAILURES")) {
    GTEST_SKIP() << "known failure, owner of display/ and platform/win32: the own window is "
                    "created on the starting thread and destroyed from whichever thread stops "
                    "the camera (platform/win32/live_window.cpp DestroyLiveWindow)";
  }
  testsupport::ChildProcess child(
      testsupport::TestProgram("fuzz_findings_tests"),
      {"--gtest_filter=OwnWindowThreadsTest.DISABLED_StopFromAnotherThread",
       "--gtest_also_run_disabled_tests"});
  ASSERT_TRUE(child.Started());
  EXPECT_EQ(child.Wait(std::chrono::seconds(60)), 0) << "did not end within 60 s:\n"
                                                     << child.Output();
}

}  // namespace
