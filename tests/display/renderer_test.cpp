// The GDI-style renderer on its own, in a window of the test's: frames taller
// than 2748 rows are not drawn, a renderer released while frames are drawn
// from another thread never overlaps a draw.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "display/live_view.h"
#include "sensor/roi_channel.h"
#include "support/live_screen.h"

namespace {

using testsupport::LiveScreen;
using testsupport::Shot;

// Matches each three-byte pixel exactly, in blue, green, red order. An empty shot counts as a
// mismatch, so a capture without pixels cannot pass for a black window.
bool Uniform(const Shot& shot, uint8_t b, uint8_t g, uint8_t r) {
  if (shot.Empty()) return false;
  for (size_t i = 0; i + 2 < shot.pixels.size(); i += 3) {
    if (shot.pixels[i] != b || shot.pixels[i + 1] != g || shot.pixels[i + 2] != r) return false;
  }
  return true;
}

class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_ = std::make_unique<LiveScreen>();
    // The skip returns from SetUp at once, so channel_ stays null and the test body does not run;
    // TearDown still does, and resetting a null pointer is harmless.
    if (!screen_->Ready()) GTEST_SKIP() << "no display: " << screen_->Error();
    channel_ = kit::CreateRoiChannel(0, 0);
  }
  void TearDown() override {
    channel_.reset();
    screen_.reset();
  }
  std::unique_ptr<LiveScreen> screen_;
  std::unique_ptr<kit::RoiChannel> channel_;
};

TEST_F(RendererTest, FramesTallerThan2748RowsAreNotDrawn) {
  constexpr int32_t kWidth = 16;
  void* window = screen_->OpenAppWindow(kWidth, 64);
  ASSERT_NE(window, nullptr);
  // One row past the limit, then exactly the limit, on the same window and channel.
  for (int32_t rows : {2749, 2748}) {
    SCOPED_TRACE(rows);
    ASSERT_EQ(kit::InitRenderer(*channel_, window, 1, kWidth, rows, 0), 0);
    // Black is the starting state that the later checks rely on to tell a drawn frame from an
    // undrawn one.
    ASSERT_TRUE(Uniform(screen_->WaitFor(window, kWidth, 64,
                                         [](const Shot& s) { return Uniform(s, 0, 0, 0); }),
                        0, 0, 0));
    // Rows of 16 x 3 = 48 bytes are already a multiple of 4, so the buffer needs no row padding.
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * rows * 3);
    for (size_t i = 0; i < pixels.size(); i += 3) {
      pixels[i] = 0x20;
      pixels[i + 1] = 0x40;
      pixels[i + 2] = 0x60;
    }
    kit::FrameView frame;
    frame.pixels = pixels.data();
    frame.width = kWidth;
    frame.height = rows;
    frame.valid = true;
    kit::DrawFrame(*channel_, frame, 0);
    const auto drawn = [](const Shot& s) { return Uniform(s, 0x20, 0x40, 0x60); };
    if (rows > kit::kMaxDrawnRows) {
      // The window is already black, so the wait below could succeed immediately; pumping first
      // gives a wrongly drawn frame time to show.
      screen_->Pump(std::chrono::milliseconds(200));
      EXPECT_TRUE(Uniform(screen_->WaitFor(window, kWidth, 64,
                                           [](const Shot& s) { return Uniform(s, 0, 0, 0); }),
                          0, 0, 0))
          << "not drawn";
    } else {
      EXPECT_TRUE(drawn(screen_->WaitFor(window, kWidth, 64, drawn)));
    }
    kit::ReleaseRenderer(*channel_, window, kWidth, rows, 0);
  }
}

TEST_F(RendererTest, ReleaseNeverOverlapsADraw) {
  void* window = screen_->OpenAppWindow(64, 48);
  ASSERT_NE(window, nullptr);
  std::vector<uint8_t> pixels(64 * 48 * 3, 0x7F);
  kit::FrameView frame;
  frame.pixels = pixels.data();
  frame.width = 64;
  frame.height = 48;
  frame.valid = true;
  std::atomic<bool> done{false};
  // Draws run unsynchronised with the loop below, so they can land before, during or after each
  // renderer's lifetime.
  std::thread drawer([&] {
    while (!done.load()) kit::DrawFrame(*channel_, frame, 0);
  });
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(kit::InitRenderer(*channel_, window, i % 2, 64, 48, 0), 0);
    kit::ReleaseRenderer(*channel_, window, 64, 48, 0);
  }
  // The drawer's loop ends only on this flag, so it must be set before the join.
  done.store(true);
  drawer.join();
}

}  // namespace
