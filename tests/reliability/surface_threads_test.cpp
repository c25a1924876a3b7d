// Two application threads that start and stop their own cameras with a live
// view, each on its own window: the X11 surfaces and own windows are set up
// and released by both threads at once, each on a connection of its own.
// libXext's per-extension lists of connections are shared by the process, and
// connections joining and leaving them on two threads at once corrupt the
// heap: in the release build "malloc(): unaligned tcache chunk detected" or
// "free(): invalid pointer" (7 runs in 10 of this test), a SEGV in
// XextRemoveDisplay <- XCloseDisplay <- Connection::Close from Stop; under
// ASan, whose checks do not reach into libXext, the 32-byte entries of
// XextAddDisplay that the broken list lost (LeakSanitizer).
#include <gtest/gtest.h>

#include <thread>

#include "VarnelSDK.h"
#include "fuzz_support.h"
#include "qel_sim.h"
#include "support/live_screen.h"
#include "support/sim_fixture.h"

namespace {

class SurfaceThreadsTest : public testsupport::SimTest {
 protected:
  void TearDown() override {
    for (int32_t camera : {0, 1}) VarnelSDK_Close(camera);
    SimTest::TearDown();
  }
};

TEST_F(SurfaceThreadsTest, TwoThreadsShowTwoCamerasAtOnce) {
  testsupport::LiveScreen screen;
  ASSERT_TRUE(screen.Ready()) << screen.Error();
  void* windows[2] = {screen.OpenAppWindow(320, 240), screen.OpenAppWindow(320, 240)};
  ASSERT_EQ(qel_sim_configure("type=5,fps=500;type=5,fps=500"), 0);
  ASSERT_EQ(VarnelSDK_Init(), 2);
  std::thread threads[2];
  for (int32_t camera : {0, 1}) {
    threads[camera] = std::thread([camera, &windows] {
      ASSERT_EQ(VarnelSDK_Open(camera), 0);
      for (int round = 0; round < 200; ++round) {
        // The application's window, then the kit's own.
        ASSERT_EQ(VarnelSDK_Start(camera, round % 2 == 0 ? windows[camera] : nullptr, 1, 1), 0);
        qel_sim_wait_frames(camera, qel_sim_frames_delivered(camera) + 1, 2000);
        ASSERT_EQ(VarnelSDK_Stop(camera), 0);
      }
      EXPECT_EQ(VarnelSDK_Close(camera), 0);
    });
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
