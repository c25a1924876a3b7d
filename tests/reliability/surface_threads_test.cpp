// Found by the random walk under ASan (a few runs in a hundred): the X11
// surfaces of the live view, set up and released by two application threads
// at once, each on its own camera and window.  Each surface has a display
// connection of its own, and MIT-SHM keeps the connections in one list of
// libXext's; without XInitThreads (see platform/posix/live_window.cpp) nothing
// guards that list, and two threads that open or close connections at once
// break it.  Stacks: a SEGV in XextRemoveDisplay <- XCloseDisplay <-
// platform::x11::Connection::Close <- Surface::~Surface <- DestroySurface <-
// DestroyLiveWindow <- ReleaseDisplay <- StopCamera; a double free in
// XCloseDisplay <- platform::x11::Connection::Close <- Surface::~Surface <-
// DestroySurface <- ReleaseRenderer / DestroyLiveWindow <- ReleaseDisplay <-
// StopCamera; a SEGV in XextFindDisplay <- XShmQueryExtension <-
// Surface::Create <- InitRenderer <- PrepareDisplay <- StartCamera; and in the
// release build "malloc_consolidate(): unaligned fastbin chunk detected".
// Two threads that start and stop their own cameras with a live view must not
// disturb each other.  (LeakSanitizer also reports the 32-byte list entries
// of XextAddDisplay that the broken list lost.)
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
  if (!reliability::EnvFlag("VARNEL_RUN_KNOWN_FAILURES")) {
    GTEST_SKIP() << "known failure, owner of platform/posix: libXext's list of displays is "
                    "changed by two threads at once (no XInitThreads; Surface::Create, "
                    "Connection::Close); fails under ASan, crashes now and then in release";
  }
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
