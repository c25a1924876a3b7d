// Parameter 126 on a live camera of the virtual camera, read back from the
// screen: GDI-style -> accelerated -> GDI-style, each renderer showing the
// frames that come after the switch (OpenGL on llvmpipe under Xvfb, Direct3D
// 9Ex under Wine); the accelerated renderer chosen before the start draws in
// the kit's own window.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "VarnelSDK.h"
#include "frame_pattern.h"
#include "qel_sim.h"
#include "support/live_screen.h"
#include "support/sim_fixture.h"

namespace {

using testsupport::LiveScreen;
using testsupport::Shot;
using testsupport::SimTest;

constexpr int32_t kWidth = 752;  // type 5
constexpr int32_t kHeight = 480;

// Frame n of a colour model, one to one: blue x, green y, red x + y + n.
bool ShowsFrame(const Shot& shot, uint32_t n) {
  if (shot.Empty()) return false;
  for (int32_t y = 0; y < shot.height; ++y) {
    for (int32_t x = 0; x < shot.width; ++x) {
      const uint8_t* p = shot.At(x, y);
      if (p[0] != static_cast<uint8_t>(x) || p[1] != static_cast<uint8_t>(y) ||
          p[2] != static_cast<uint8_t>(x + y + n)) {
        return false;
      }
    }
  }
  return true;
}

// One frame of the pattern stretched to a client area up to an eighth smaller
// than the image (a framed window): blue and green near x and y, and red -
// blue - green the frame's number everywhere, but for a rounding step and the
// few pixels where a filtering stretch blends a red that wraps through 0.  For
// shots of at most 240 x 240 pixels.
std::string StretchDifference(const Shot& shot) {
  if (shot.Empty()) return "no picture";
  const auto n = static_cast<uint8_t>(shot.At(0, 0)[2] - shot.At(0, 0)[0] - shot.At(0, 0)[1]);
  int64_t misses = 0;
  for (int32_t y = 0; y < shot.height; ++y) {
    for (int32_t x = 0; x < shot.width; ++x) {
      const uint8_t* p = shot.At(x, y);
      if (p[0] < x || p[0] > x + 2 + x / 8 || p[1] < y || p[1] > y + 2 + y / 8) {
        char text[80];
        std::snprintf(text, sizeof text, "(%d, %d): rgb %d,%d,%d", x, y, p[2], p[1], p[0]);
        return text;
      }
      const auto off = static_cast<uint8_t>(p[2] - p[0] - p[1] - n);
      if (off > 1 && off < 255) ++misses;
    }
  }
  if (misses * 100 > int64_t{shot.width} * shot.height) {
    return std::to_string(misses) + " pixels of another red";
  }
  return "";
}

class RendererSwitchTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    screen_ = std::make_unique<LiveScreen>();
    if (!screen_->Ready()) GTEST_SKIP() << "no display: " << screen_->Error();
    Configure("type=5");
    ASSERT_EQ(VarnelSDK_Init(), 1);
    ASSERT_EQ(VarnelSDK_Open(0), 0);
    CamParameterRange range{};
    ASSERT_EQ(VarnelSDK_GetCamParameterRange(0, VARNEL_PARAM_RENDERER, &range), 0);
    ASSERT_EQ(range.available, 1) << "no accelerated renderer on this display";
  }
  void TearDown() override {
    qel_sim_resume(0);
    VarnelSDK_Close(0);
    screen_.reset();
    SimTest::TearDown();
  }
  int32_t Renderer() {
    int32_t value = -1;
    EXPECT_EQ(VarnelSDK_GetCamParameter(0, VARNEL_PARAM_RENDERER, &value), 0);
    return value;
  }
  // Delivers frame n and waits until the window shows it.
  bool Shows(void* window, uint32_t n) {
    EXPECT_EQ(qel_sim_set_frame_number(0, n - 1), 0);
    EXPECT_EQ(qel_sim_deliver(0, 1), 1);
    return ShowsFrame(screen_->WaitFor(window, kWidth, kHeight,
                                       [n](const Shot& s) { return ShowsFrame(s, n); }),
                      n);
  }
  std::unique_ptr<LiveScreen> screen_;
};

TEST_F(RendererSwitchTest, GdiToAcceleratedToGdiOnALiveCamera) {
  void* window = screen_->OpenAppWindow(kWidth, kHeight);
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(VarnelSDK_Start(0, window, 1, 0), 0);
  EXPECT_EQ(Renderer(), 0);
  ASSERT_TRUE(testsupport::WaitUntil([] { return qel_sim_frames_delivered(0) >= 2; }));
  ASSERT_EQ(qel_sim_pause(0), 0);  // from now on only the frames delivered here
  EXPECT_TRUE(Shows(window, 50)) << "GDI-style";

  // Each renderer lets go of the window before the next takes it: a frame
  // after the switch can only be drawn by the new one.
  ASSERT_EQ(VarnelSDK_SetCamParameter(0, VARNEL_PARAM_RENDERER, 1), 0);
  EXPECT_EQ(Renderer(), 1);
  EXPECT_TRUE(Shows(window, 101)) << "accelerated";
  EXPECT_EQ(VarnelSDK_SetCamParameter(0, VARNEL_PARAM_RENDERER, 1), 0) << "the same renderer again";
  EXPECT_TRUE(Shows(window, 120));

  ASSERT_EQ(VarnelSDK_SetCamParameter(0, VARNEL_PARAM_RENDERER, 0), 0);
  EXPECT_EQ(Renderer(), 0);
  EXPECT_TRUE(Shows(window, 201)) << "GDI-style again";

  EXPECT_EQ(VarnelSDK_SetCamParameter(0, VARNEL_PARAM_RENDERER, 2), VARNEL_ERR_ARGUMENT);
  EXPECT_EQ(VarnelSDK_SetCamParameter(0, VARNEL_PARAM_RENDERER, -1), VARNEL_ERR_ARGUMENT);
  EXPECT_EQ(Renderer(), 0);
  EXPECT_EQ(VarnelSDK_Stop(0), 0);
}

TEST_F(RendererSwitchTest, ChosenBeforeTheStartItDrawsInTheOwnWindow) {
  ASSERT_EQ(VarnelSDK_SetCamParameter(0, VARNEL_PARAM_RENDERER, 1), 0);
  EXPECT_EQ(Renderer(), 1);
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 1, 0), 0);
  void* window = screen_->FindOwnWindow("Varnel SDK Window Class0 0");
  ASSERT_NE(window, nullptr);
  // The image fills the client area, which a framed window has smaller.
  const auto shown = [](const Shot& s) { return StretchDifference(s).empty(); };
  EXPECT_EQ(StretchDifference(screen_->WaitFor(window, 240, 160, shown)), "");
  EXPECT_EQ(VarnelSDK_Stop(0), 0);
  EXPECT_EQ(screen_->FindOwnWindow("Varnel SDK Window Class0 0"), nullptr);
  // Started again, the same way.
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 1, 0), 0);
  window = screen_->FindOwnWindow("Varnel SDK Window Class0 0");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(StretchDifference(screen_->WaitFor(window, 240, 160, shown)), "");
  EXPECT_EQ(VarnelSDK_Stop(0), 0);
}

// Stops while the processing thread draws into the kit's own window: each
// takes the renderer out of the window's way before it is destroyed.
TEST_F(RendererSwitchTest, StartsAndStopsWhileFramesAreDrawnIntoTheOwnWindow) {
  ASSERT_EQ(VarnelSDK_SetCamParameter(0, VARNEL_PARAM_RENDERER, 1), 0);
  for (int cycle = 0; cycle < 10; ++cycle) {
    ASSERT_EQ(VarnelSDK_Start(0, nullptr, 1, 0), 0) << "cycle " << cycle;
    const int64_t from = qel_sim_frames_delivered(0);
    ASSERT_EQ(qel_sim_wait_frames(0, from + 2, 30000), 0) << "cycle " << cycle;
    ASSERT_EQ(VarnelSDK_Stop(0), 0) << "cycle " << cycle;
  }
}

}  // namespace
