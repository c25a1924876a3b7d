// The accelerated renderer (render mode 1) of a channel, in windows of the
// test's own, read back from the screen: OpenGL on Xvfb's llvmpipe on Linux,
// Direct3D 9Ex under Wine.  Set-up blackens the window, frames of every width
// are shown exactly, a frame of another size is cut to the back buffer, a
// release while a draw outlasts its wait leaves the renderer, which a later
// set-up of another size makes again, set-up failures answer -12, and set-up
// and release never overlap a draw.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "VarnelSDK.h"
#include "display/accelerated_renderer.h"
#include "display/live_view.h"
#include "frame_pattern.h"
#include "platform/accelerated.h"
#include "sensor/roi_channel.h"
#include "support/live_screen.h"
#include "support/sim_fixture.h"

namespace {

using testsupport::AllBlack;
using testsupport::LiveScreen;
using testsupport::PatternFrame;
using testsupport::Shot;
using testsupport::ShotDifference;

constexpr int32_t kAccelerated = 1;

kit::FrameView View(const std::vector<uint8_t>& pixels, int32_t width, int32_t height) {
  kit::FrameView frame;
  frame.pixels = pixels.data();
  frame.width = width;
  frame.height = height;
  frame.valid = true;
  return frame;
}

// Runs `step` on a thread of its own every few milliseconds until destroyed.
class Repeating {
 public:
  explicit Repeating(std::function<void()> step)
      : thread_([this, step = std::move(step)] {
          while (!stop_.load()) {
            step();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a frame rate
          }
        }) {}
  ~Repeating() {
    stop_.store(true);
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class AcceleratedRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_ = std::make_unique<LiveScreen>();
    if (!screen_->Ready()) GTEST_SKIP() << "no display: " << screen_->Error();
    ASSERT_TRUE(platform::ProbeAccelerated()) << "no accelerated renderer on this display";
    channel_ = kit::CreateRoiChannel(0, 0);
  }
  void TearDown() override {
    channel_.reset();
    screen_.reset();
  }
  // Waits until the window shows the frame's top-left width x height pixels
  // while a thread of the test draws it again and again, as the processing
  // thread does with a live camera: what was presented once may be painted
  // over (under Wine by the windows of the test programs beside this one on
  // the shared display, and by the erase when the wait raises the window).
  std::string WaitShown(void* window, const std::vector<uint8_t>& frame, int32_t frameWidth,
                        int32_t frameHeight, int32_t width, int32_t height) {
    Repeating drawing([&] {
      kit::DrawFrame(*channel_, View(frame, frameWidth, frameHeight), kAccelerated);
    });
    const Shot shot = screen_->WaitFor(window, width, height, [&](const Shot& s) {
      return ShotDifference(s, frame.data(), frameWidth).empty();
    }, std::chrono::seconds(20));
    return ShotDifference(shot, frame.data(), frameWidth);
  }
  // Sets the renderer up, and again and again while the wait lasts (for the
  // same reasons); true when the window shows black (its own background is
  // white).
  bool SetUpBlackens(void* window, int32_t width, int32_t height) {
    std::atomic<bool> failed{false};
    {
      Repeating settingUp([&] {
        if (kit::InitRenderer(*channel_, window, 0, width, height, kAccelerated) != 0) failed.store(true);
      });
      if (!AllBlack(screen_->WaitFor(window, width, height, AllBlack, std::chrono::seconds(20)))) {
        return false;
      }
    }
    return !failed.load();
  }
  kit::AcceleratedRenderer* Renderer() {
    std::lock_guard<std::mutex> lock(channel_->live.drawMutex);
    return channel_->live.accelerated;
  }

  std::unique_ptr<LiveScreen> screen_;
  std::unique_ptr<kit::RoiChannel> channel_;
};

TEST_F(AcceleratedRendererTest, SetUpBlackensAndFramesOfEveryWidthAreShownExactly) {
  struct Size {
    int32_t width, height;
  };
  uint8_t seed = 1;
  for (const Size size : {Size{1, 1}, Size{3, 2}, Size{5, 7}, Size{17, 9}, Size{642, 4},
                          Size{320, 240}}) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    void* window = screen_->OpenAppWindow(size.width, size.height);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(SetUpBlackens(window, size.width, size.height));
    const std::vector<uint8_t> frame = PatternFrame(size.width, size.height, seed++);
    EXPECT_EQ(WaitShown(window, frame, size.width, size.height, size.width, size.height), "");
    kit::ReleaseRenderer(*channel_, window, size.width, size.height, kAccelerated);
    EXPECT_EQ(Renderer(), nullptr);
  }
}

TEST_F(AcceleratedRendererTest, AFrameOfAnotherSizeIsCutToTheBackBuffer) {
  void* window = screen_->OpenAppWindow(64, 32);
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(kit::InitRenderer(*channel_, window, 1, 64, 32, kAccelerated), 0);
  // Larger: its top-left 64 x 32 pixels, its own rows apart.
  const std::vector<uint8_t> large = PatternFrame(100, 50, 9);
  EXPECT_EQ(WaitShown(window, large, 100, 50, 64, 32), "");
  // Smaller: read no further than its own pixels (ASan sees the block's end).
  const std::vector<uint8_t> small = PatternFrame(40, 20, 23);
  EXPECT_EQ(WaitShown(window, small, 40, 20, 40, 20), "");
}

TEST_F(AcceleratedRendererTest, AReleaseWhileADrawOutlastsTheWaitLeavesTheRendererInPlace) {
  void* first = screen_->OpenAppWindow(64, 48);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(kit::InitRenderer(*channel_, first, 1, 64, 48, kAccelerated), 0);
  kit::AcceleratedRenderer* kept = Renderer();
  ASSERT_NE(kept, nullptr);

  // A draw that cannot finish while the test holds the draw lock.
  const std::vector<uint8_t> frame = PatternFrame(64, 48, 5);
  std::atomic<bool> drawn{false};
  std::unique_lock<std::mutex> hold(channel_->live.drawMutex);
  std::thread drawer([&] {
    kit::DrawFrame(*channel_, View(frame, 64, 48), kAccelerated);
    drawn.store(true);
  });
  ASSERT_TRUE(testsupport::WaitUntil([&] { return channel_->live.acceleratedDrawing.load(); }));
  EXPECT_FALSE(kit::ReleaseAcceleratedRenderer(*channel_)) << "given up after 501 pauses";
  EXPECT_FALSE(drawn.load());
  EXPECT_EQ(channel_->live.accelerated, kept) << "the renderer stays";
  hold.unlock();
  drawer.join();
  EXPECT_TRUE(drawn.load());
  EXPECT_EQ(WaitShown(first, frame, 64, 48, 64, 48), "") << "the kept renderer still draws";

  // A set-up for another window and size makes the device again: its back
  // buffer has the new size (ASan: nothing is written past it).
  void* second = screen_->OpenAppWindow(96, 40);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(kit::InitRenderer(*channel_, second, 1, 96, 40, kAccelerated), 0);
  EXPECT_EQ(Renderer(), kept) << "the same record";
  const std::vector<uint8_t> wider = PatternFrame(96, 40, 77);
  EXPECT_EQ(WaitShown(second, wider, 96, 40, 96, 40), "");
  EXPECT_TRUE(kit::ReleaseAcceleratedRenderer(*channel_));
  EXPECT_EQ(Renderer(), nullptr);
}

TEST_F(AcceleratedRendererTest, SetUpFailuresAnswerMinusTwelveAndLeaveNothingToDraw) {
  void* window = screen_->OpenAppWindow(32, 16);
  ASSERT_NE(window, nullptr);
  const std::vector<uint8_t> frame = PatternFrame(32, 16, 3);
  struct Case {
    void* window;
    int32_t width, height;
  };
  for (const Case c : {Case{nullptr, 32, 16}, Case{window, 0, 16}, Case{window, 32, -1}}) {
    EXPECT_EQ(kit::InitRenderer(*channel_, c.window, 1, c.width, c.height, kAccelerated),
              VARNEL_ERR_RENDERER);
    ASSERT_NE(Renderer(), nullptr) << "attached until released";
    EXPECT_EQ(Renderer()->device, nullptr);
    kit::DrawFrame(*channel_, View(frame, 32, 16), kAccelerated);  // skipped
  }
  // The same renderer sets up once the window and size are right.
  ASSERT_EQ(kit::InitRenderer(*channel_, window, 1, 32, 16, kAccelerated), 0);
  EXPECT_EQ(WaitShown(window, frame, 32, 16, 32, 16), "");
}

TEST_F(AcceleratedRendererTest, SetUpAndReleaseNeverOverlapADraw) {
  void* window = screen_->OpenAppWindow(64, 48);
  ASSERT_NE(window, nullptr);
  const std::vector<uint8_t> frame = PatternFrame(64, 48, 11);
  // As the processing thread does: frames drawn back to back while the live
  // view is ready; the release comes right after it stops being, often in
  // the middle of a draw.
  std::atomic<bool> ready{false};
  std::atomic<bool> done{false};
  std::thread drawer([&] {
    while (!done.load()) {
      if (ready.load()) {
        kit::DrawFrame(*channel_, View(frame, 64, 48), kAccelerated);
      } else {
        std::this_thread::yield();
      }
    }
  });
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(kit::InitRenderer(*channel_, window, 1, 64, 48, kAccelerated), 0);
    ready.store(true);
    const Shot shot = screen_->WaitFor(window, 64, 48, [&](const Shot& s) {
      return ShotDifference(s, frame.data(), 64).empty();
    });
    EXPECT_EQ(ShotDifference(shot, frame.data(), 64), "") << "cycle " << i;
    ready.store(false);
    EXPECT_TRUE(kit::ReleaseAcceleratedRenderer(*channel_)) << "cycle " << i;
  }
  done.store(true);
  drawer.join();
  EXPECT_EQ(Renderer(), nullptr);
}

}  // namespace
