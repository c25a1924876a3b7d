// The live view end to end on the virtual camera, read back from the screen:
// the kit's own window, an application's window, the three display modes,
// two cameras side by side and rows that need padding.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "VarnelSDK.h"
#include "support/live_screen.h"
#include "support/sim_fixture.h"

namespace {

using testsupport::LiveScreen;
using testsupport::Shot;
using testsupport::SimTest;

// The test pattern of a colour model seen through a display: pixel (x, y) of
// the shot shows image pixel (x0 + x * sx, y0 + y * sy) with sx = sw / w (a
// stretch maps destination x to x * sw / w), blue = its x, green = its y, red
// = x + y + n for one frame number n.  A stretch may sample the next source
// pixel where it rounds (a sampling point at the pixel's centre), and Wine's
// 24-bit StretchBlt gets red wrong on a few pixels.
bool ShowsPattern(const Shot& shot, int32_t x0, int32_t y0, int32_t sourceWidth = 0,
                  int32_t sourceHeight = 0) {
  if (shot.Empty()) return false;
  const int32_t sw = sourceWidth > 0 ? sourceWidth : shot.width;
  const int32_t sh = sourceHeight > 0 ? sourceHeight : shot.height;
  int64_t redOff = -1;
  int64_t misses = 0;
  for (int32_t y = 0; y < shot.height; ++y) {
    for (int32_t x = 0; x < shot.width; ++x) {
      const int32_t ix = x0 + static_cast<int32_t>(static_cast<int64_t>(x) * sw / shot.width);
      const int32_t iy = y0 + static_cast<int32_t>(static_cast<int64_t>(y) * sh / shot.height);
      const uint8_t* p = shot.At(x, y);
      const bool stretched = sw != shot.width || sh != shot.height;
      const int32_t dx = (p[0] - ix % 256 + 256) % 256;
      const int32_t dy = (p[1] - iy % 256 + 256) % 256;
      if (dx > (stretched ? 1 : 0) || dy > (stretched ? 1 : 0)) return false;
      const int64_t off = (p[2] - (ix + dx + iy + dy) % 256 + 512) % 256;
      if (redOff < 0) redOff = off;
      if (off != redOff) ++misses;
    }
  }
  return misses * 100 <= static_cast<int64_t>(shot.width) * shot.height;  // below 1 %
}

bool AllBlack(const Shot& shot) {
  if (shot.Empty()) return false;
  for (uint8_t v : shot.pixels) {
    if (v != 0) return false;
  }
  return true;
}

class LiveViewTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    screen_ = std::make_unique<LiveScreen>();
    if (!screen_->Ready()) GTEST_SKIP() << "no display: " << screen_->Error();
  }
  void TearDown() override {
    for (int32_t camera = 0; camera < 2; ++camera) VarnelSDK_Close(camera);
    screen_.reset();
    SimTest::TearDown();
  }
  void Open(const std::string& cameras, int32_t count = 1) {
    Configure(cameras);
    ASSERT_EQ(VarnelSDK_Init(), count);
    for (int32_t camera = 0; camera < count; ++camera) ASSERT_EQ(VarnelSDK_Open(camera), 0);
  }
  static std::string OwnClass(int32_t roi, int32_t camera) {
    return "Varnel SDK Window Class" + std::to_string(roi) + " " + std::to_string(camera);
  }
  std::unique_ptr<LiveScreen> screen_;
};

TEST_F(LiveViewTest, OwnWindowOfTheImageSizeShowsTheFrames) {
  Open("type=5");  // 752 x 480 colour
  ASSERT_EQ(screen_->FindOwnWindow(OwnClass(0, 0)), nullptr);
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 1, 0), 0);
  void* window = screen_->FindOwnWindow(OwnClass(0, 0));
  ASSERT_NE(window, nullptr);
  const testsupport::LiveWindowFacts facts = screen_->Facts(window);
  EXPECT_EQ(facts.className, OwnClass(0, 0));
  EXPECT_EQ(facts.title, "live view");
  EXPECT_TRUE(facts.shown);
  EXPECT_EQ(facts.outerWidth, 752);
  EXPECT_EQ(facts.outerHeight, 480);
  // The client area of a framed window is smaller than its outer size: what
  // it shows is the image's top-left part, cut at the edge.
  const Shot shot = screen_->WaitFor(window, 320, 240, [](const Shot& s) { return ShowsPattern(s, 0, 0); });
  EXPECT_TRUE(ShowsPattern(shot, 0, 0));
  EXPECT_EQ(VarnelSDK_Stop(0), 0);
  EXPECT_EQ(screen_->FindOwnWindow(OwnClass(0, 0)), nullptr) << "the stop destroys the window";
}

TEST_F(LiveViewTest, AnApplicationWindowIsDrawnIntoAndNoWindowIsCreated) {
  Open("type=5");
  void* window = screen_->OpenAppWindow(400, 300);
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(VarnelSDK_Start(0, window, 1, 0), 0);
  EXPECT_EQ(screen_->FindOwnWindow(OwnClass(0, 0)), nullptr);
  const Shot shot = screen_->WaitFor(window, 400, 300, [](const Shot& s) { return ShowsPattern(s, 0, 0); });
  EXPECT_TRUE(ShowsPattern(shot, 0, 0));
  EXPECT_EQ(VarnelSDK_Stop(0), 0);
  // The stop paints the image's area black.
  EXPECT_TRUE(AllBlack(screen_->WaitFor(window, 400, 300, AllBlack)));
}

TEST_F(LiveViewTest, StretchedToTheClientSizeCapturedWhenTheModeWasSet) {
  Open("type=5,p93=1");
  void* window = screen_->OpenAppWindow(376, 240);  // half the image each way
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(VarnelSDK_Start(0, window, 1, 0), 0);
  ASSERT_EQ(VarnelSDK_SetDisplayMode(0, 1, 0, 0, 0, 0), 0);
  screen_->Resize(window, 600, 400);  // later resizing changes nothing
  const auto stretched = [](const Shot& s) { return ShowsPattern(s, 0, 0, 752, 480); };
  const Shot shot = screen_->WaitFor(window, 376, 240, stretched);
  EXPECT_TRUE(stretched(shot));
}

TEST_F(LiveViewTest, PartOfTheImageInModeTwoSizesTheOwnWindow) {
  Open("type=1");  // 2592 x 1944
  ASSERT_EQ(VarnelSDK_SetDisplayMode(0, 2, 100, 50, 740, 530), 0);
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 1, 0), 0);
  void* window = screen_->FindOwnWindow(OwnClass(0, 0));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(screen_->Facts(window).outerWidth, 640);
  EXPECT_EQ(screen_->Facts(window).outerHeight, 480);
  const Shot shot = screen_->WaitFor(window, 320, 240, [](const Shot& s) { return ShowsPattern(s, 100, 50); });
  EXPECT_TRUE(ShowsPattern(shot, 100, 50));
}

TEST_F(LiveViewTest, AnEmptyPartDrawsNothing) {
  Open("type=5");
  void* window = screen_->OpenAppWindow(200, 100);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(VarnelSDK_SetDisplayMode(0, 2, 10, 10, 10, 200), 0);
  ASSERT_EQ(VarnelSDK_Start(0, window, 1, 0), 0);
  ASSERT_TRUE(testsupport::WaitUntil([] {
    int32_t good = 0;
    return VarnelSDK_GetGoodFrames(0, &good) == 0 && good >= 3;
  }));
  // The renderer's set-up blackened the window; no frame drew over it.
  const Shot shot = screen_->WaitFor(window, 200, 100, AllBlack);
  EXPECT_TRUE(AllBlack(shot));
}

TEST_F(LiveViewTest, TwoCamerasEachHaveAWindowOfTheirOwnClass) {
  Open("type=5;type=6", 2);
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 1, 0), 0);
  ASSERT_EQ(VarnelSDK_Start(1, nullptr, 1, 0), 0);
  void* first = screen_->FindOwnWindow(OwnClass(0, 0));
  void* second = screen_->FindOwnWindow(OwnClass(0, 1));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(screen_->Facts(second).title, "live view");
  EXPECT_EQ(VarnelSDK_Stop(0), 0);
  EXPECT_EQ(screen_->FindOwnWindow(OwnClass(0, 0)), nullptr);
  EXPECT_NE(screen_->FindOwnWindow(OwnClass(0, 1)), nullptr) << "the other camera's stays";
}

TEST_F(LiveViewTest, AWidthThatIsNoMultipleOfFourIsDrawnExactly) {
  Open("type=5");
  ResolutionRecord window = {1, 642, 4, 0, 0};
  ASSERT_EQ(VarnelSDK_SetResolution(0, &window), 0);
  void* target = screen_->OpenAppWindow(642, 4);
  ASSERT_NE(target, nullptr);
  ASSERT_EQ(VarnelSDK_Start(0, target, 1, 0), 0);
  const Shot shot = screen_->WaitFor(target, 642, 4, [](const Shot& s) { return ShowsPattern(s, 0, 0); });
  EXPECT_TRUE(ShowsPattern(shot, 0, 0));
}

TEST_F(LiveViewTest, DisplayModeChecks) {
  Open("type=5");
  EXPECT_EQ(VarnelSDK_SetDisplayMode(0, 3, 0, 0, 0, 0), VARNEL_ERR_ARGUMENT);
  EXPECT_EQ(VarnelSDK_SetDisplayMode(0, -1, 0, 0, 0, 0), VARNEL_ERR_ARGUMENT);
  EXPECT_EQ(VarnelSDK_SetDisplayMode(0, 2, 10, 0, 9, 0), VARNEL_ERR_ARGUMENT);
  EXPECT_EQ(VarnelSDK_SetDisplayMode(0, 2, 0, 10, 0, 9), VARNEL_ERR_ARGUMENT);
  EXPECT_EQ(VarnelSDK_SetDisplayMode(0, 1, 0, 0, 0, 0), 0) << "stopped: nothing to capture yet";
  EXPECT_EQ(VarnelSDK_SetDisplayMode(3, 0, 0, 0, 0, 0), VARNEL_ERR_NOT_OPEN);
  // Started without a live view: no window whose client area could be asked.
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  EXPECT_EQ(VarnelSDK_SetDisplayMode(0, 1, 0, 0, 0, 0), 1);
  EXPECT_EQ(VarnelSDK_SetDisplayMode(0, 0, 0, 0, 0, 0), 0);
}

}  // namespace
