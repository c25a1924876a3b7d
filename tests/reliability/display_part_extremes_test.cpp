// A display part (mode 2) whose corners are far apart (found by the random
// walk).  The live view takes right - left and bottom - top as ints for the
// size of the kit's own window and the part drawn; a part whose sides do not
// fit one overflowed there (UBSan: "signed integer overflow: 4 - -2147483648"
// in display/live_window.cpp).  Such a part is refused with -2; one that fits
// is shown.
#include <gtest/gtest.h>

#include <climits>

#include "VarnelSDK.h"
#include "qel_sim.h"
#include "support/live_screen.h"
#include "support/sim_fixture.h"

namespace {

class DisplayPartExtremesTest : public testsupport::SimTest {
 protected:
  void TearDown() override {
    VarnelSDK_Close(0);
    SimTest::TearDown();
  }
};

TEST_F(DisplayPartExtremesTest, APartWiderThan32BitsIsRefusedOrShownWithoutOverflow) {
  testsupport::LiveScreen screen;
  ASSERT_TRUE(screen.Ready()) << screen.Error();
  void* window = screen.OpenAppWindow(320, 240);
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(qel_sim_configure("type=5,fps=200"), 0);
  ASSERT_EQ(VarnelSDK_Init(), 1);
  ASSERT_EQ(VarnelSDK_Open(0), 0);

  struct Part {
    int32_t left, top, right, bottom;
  };
  const Part parts[] = {{INT_MIN, 0, 4, 4},
                        {0, INT_MIN, 4, 4},
                        {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
                        {-1, -1, INT_MAX, INT_MAX}};
  for (const Part& p : parts) {
    SCOPED_TRACE(::testing::Message()
                 << p.left << ", " << p.top << ", " << p.right << ", " << p.bottom);
    const int32_t set = VarnelSDK_SetDisplayMode(0, 2, p.left, p.top, p.right, p.bottom);
    ASSERT_TRUE(set == 0 || set == VARNEL_ERR_ARGUMENT) << set;
    if (set != 0) continue;
    for (void* target : {static_cast<void*>(nullptr), window}) {
      // The kit's own window (sized from the part), then the application's.
      const int32_t started = VarnelSDK_Start(0, target, 1, 1);
      if (started != 0) continue;
      const int64_t delivered = qel_sim_frames_delivered(0);
      EXPECT_EQ(qel_sim_wait_frames(0, delivered + 3, 5000), 0);
      EXPECT_EQ(VarnelSDK_Stop(0), 0);
    }
  }
}

}  // namespace
