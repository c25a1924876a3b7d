// The accelerated renderer on X11 when the application destroys its window
// while the processing thread draws into it, in an Xvfb of the test's own:
// draws fail quietly, the release works, a set-up on the window that has gone
// answers -12 and one on a new window draws again.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "VarnelSDK.h"
#include "display/accelerated_renderer.h"
#include "display/live_view.h"
#include "frame_pattern.h"
#include "platform/accelerated.h"
#include "sensor/roi_channel.h"
#include "support/sim_fixture.h"
#include "support/x_server_posix.h"

namespace {

using testsupport::XClient;
using testsupport::XServer;

constexpr int32_t kAccelerated = 1;
constexpr int32_t kWidth = 64, kHeight = 48;

void* Handle(unsigned long window) { return reinterpret_cast<void*>(static_cast<uintptr_t>(window)); }

// The processing thread's part: frames drawn one after another until stopped.
class Drawer {
 public:
  explicit Drawer(kit::RoiChannel& channel)
      : frame_(testsupport::PatternFrame(kWidth, kHeight, 4)), thread_([this, &channel] {
          kit::FrameView view;
          view.pixels = frame_.data();
          view.width = kWidth;
          view.height = kHeight;
          view.valid = true;
          while (!stop_.load()) {
            kit::DrawFrame(channel, view, kAccelerated);
            drawn_.fetch_add(1);
          }
        }) {}
  ~Drawer() { Stop(); }
  // Waits until `more` frames have been drawn from now.
  bool DrawsOn(int64_t more) {
    const int64_t from = drawn_.load();
    return testsupport::WaitUntil([&] { return drawn_.load() >= from + more; });
  }
  void Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::vector<uint8_t> frame_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> drawn_{0};
  std::thread thread_;
};

class AcceleratedX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<XServer>();
    ASSERT_TRUE(server_->Started()) << server_->Error();
    ASSERT_TRUE(platform::ProbeAccelerated()) << "no GL context on Xvfb";
    client_ = std::make_unique<XClient>();
    ASSERT_TRUE(client_->Open());
    channel_ = kit::CreateRoiChannel(0, 0);
  }
  void TearDown() override {
    channel_.reset();
    client_.reset();
    server_.reset();
  }
  std::unique_ptr<XServer> server_;
  std::unique_ptr<XClient> client_;
  std::unique_ptr<kit::RoiChannel> channel_;
};

TEST_F(AcceleratedX11, TheApplicationDestroysItsWindowWhileFramesAreDrawn) {
  const unsigned long window = client_->CreateWindow(kWidth, kHeight);
  ASSERT_NE(window, 0u);
  ASSERT_EQ(kit::InitRenderer(*channel_, Handle(window), 1, kWidth, kHeight, kAccelerated), 0);
  Drawer drawer(*channel_);
  ASSERT_TRUE(drawer.DrawsOn(5));
  ASSERT_TRUE(client_->DestroyWindow(window));
  EXPECT_TRUE(drawer.DrawsOn(50)) << "draws into the window that has gone fail quietly";
  drawer.Stop();
  EXPECT_TRUE(kit::ReleaseAcceleratedRenderer(*channel_));

  // A set-up on that window fails; on a new one it draws again.
  EXPECT_EQ(kit::InitRenderer(*channel_, Handle(window), 1, kWidth, kHeight, kAccelerated),
            VARNEL_ERR_RENDERER);
  const unsigned long next = client_->CreateWindow(kWidth, kHeight);
  ASSERT_EQ(kit::InitRenderer(*channel_, Handle(next), 1, kWidth, kHeight, kAccelerated), 0);
  const std::vector<uint8_t> frame = testsupport::PatternFrame(kWidth, kHeight, 8);
  kit::FrameView view;
  view.pixels = frame.data();
  view.width = kWidth;
  view.height = kHeight;
  const testsupport::Picture shot = testsupport::WaitForClient(
      next, kWidth, kHeight,
      [&](const testsupport::Picture& p) { return p.pixels == frame; }, std::chrono::seconds(10),
      [&] { kit::DrawFrame(*channel_, view, kAccelerated); });
  EXPECT_EQ(shot.pixels, frame);
}

}  // namespace
