// The kit's own live-view window of a camera started by one thread, and that
// camera stopped, closed or restarted by another.  Destroying a window waits
// until the thread that owns it takes the message; when the own window
// belonged to the thread that started the camera, a worker that runs no
// message loop, or that waits at the camera's gate for the very call that
// destroys the window, never did, and that call never returned (found by the
// random walk under Wine: win32u <- platform::DestroyLiveWindow on one thread,
// the owner in kit::CameraHold::CameraHold <- VarnelSDK_GetBinSkipList).
//
// Each case runs in a process of its own, which has to end within a limit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "VarnelSDK.h"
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

  // A worker thread starts the camera with the kit's own window, then does
  // `busy` until this thread has made `call` on the camera `rounds` times
  // (restarting it with the own window in between).
  template <typename Busy, typename Call>
  void Run(Busy&& busy, Call&& call, int rounds) {
    testsupport::LiveScreen screen;
    ASSERT_EQ(qel_sim_configure("type=5,fps=200"), 0);
    ASSERT_EQ(VarnelSDK_Init(), 1);
    ASSERT_EQ(VarnelSDK_Open(0), 0);
    std::atomic<int> step{0};
    std::thread worker([&] {
      EXPECT_EQ(VarnelSDK_Start(0, nullptr, 1, 1), 0);
      step.store(1);
      while (step.load() != 2) busy();  // never a message taken
    });
    while (step.load() != 1) std::this_thread::yield();
    for (int round = 0; round < rounds; ++round) {
      call();
      if (VarnelSDK_IsOpen(0) == 0) {
        ASSERT_EQ(VarnelSDK_Open(0), 0);
      }
      if (VarnelSDK_IsStarted(0) == 0) {
        ASSERT_EQ(VarnelSDK_Start(0, nullptr, 1, 1), 0);
      }
    }
    step.store(2);
    worker.join();
  }
};

void Spin() { std::this_thread::yield(); }
// Calls of the same camera: each waits at the camera's gate while this thread
// changes it.
void AskTheCamera() {
  int32_t count = 0, items[3] = {};
  VarnelSDK_GetBinSkipList(0, 0, &count, items);
}

TEST_F(OwnWindowThreadsTest, DISABLED_StopSpinning) {
  Run(Spin, [] { EXPECT_EQ(VarnelSDK_Stop(0), 0); }, 1);
}
TEST_F(OwnWindowThreadsTest, DISABLED_StopAsking) {
  Run(AskTheCamera, [] { EXPECT_EQ(VarnelSDK_Stop(0), 0); }, 20);
}
TEST_F(OwnWindowThreadsTest, DISABLED_CloseAsking) {
  Run(AskTheCamera, [] { EXPECT_EQ(VarnelSDK_Close(0), 0); }, 20);
}
TEST_F(OwnWindowThreadsTest, DISABLED_RestartAsking) {
  Run(AskTheCamera,
      [] {
        static int k = 0;
        const ResolutionRecord window{1, (++k % 2) != 0 ? 320 : 640, 240, 0, 0};
        EXPECT_EQ(VarnelSDK_SetResolution(0, &window), 0);
      },
      20);
}

TEST_F(OwnWindowThreadsTest, CallsOnAnOwnWindowReturnWhateverItsStarterDoes) {
  for (const char* name : {"StopSpinning", "StopAsking", "CloseAsking", "RestartAsking"}) {
    SCOPED_TRACE(name);
    testsupport::ChildProcess child(
        testsupport::TestProgram("fuzz_findings_tests"),
        {std::string("--gtest_filter=OwnWindowThreadsTest.DISABLED_") + name,
         "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Wait(std::chrono::seconds(30)), 0) << "did not end within 30 s:\n"
                                                       << child.Output();
  }
}

}  // namespace
