// Frames through varnel::Camera: the layout per sample depth and callback
// mode (checked pixel by pixel against the virtual camera's pattern), the
// callback's exceptions, wait_frame, and geometry changes of a started camera.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "cpp_api_fixture.h"
#include "qel_sim.h"

namespace cppapitest {
namespace {

using namespace std::chrono_literals;
using varnel::Camera;
using varnel::PixelFormat;

class FramesTest : public CppApiTest {};

TEST_F(FramesTest, EachDepthAndModeGivesTheLayoutItsPixelsHave) {
  struct Case {
    const char* cameras;
    varnel::StartOptions options;
    PixelFormat format;
    int channels;
    int bytesPerSample;
    bool colour;
  } cases[] = {
      {"type=1,fps=200", {1, false, nullptr}, PixelFormat::bgr8, 3, 1, true},
      {"type=1,fps=200", {0, false, nullptr}, PixelFormat::bgr8, 3, 1, true},
      {"type=1,fps=200,bits=16", {1, false, nullptr}, PixelFormat::bgr16, 3, 2, true},
      {"type=1,fps=200,bits=16", {0, false, nullptr}, PixelFormat::bgr16, 3, 2, true},
      {"type=4,fps=200", {1, false, nullptr}, PixelFormat::bgr8, 3, 1, false},
      // 16-bit monochrome: the 8-bit form, except straight from the delivery
      // while the processing path runs too.
      {"type=4,fps=200,bits=16", {1, false, nullptr}, PixelFormat::bgr8, 3, 1, false},
      {"type=4,fps=200,bits=16", {0, false, nullptr}, PixelFormat::bgr8, 3, 1, false},
      {"type=4,fps=200,bits=16", {0, true, nullptr}, PixelFormat::mono16, 1, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cameras) + " mode " + std::to_string(c.options.callback_mode) +
                 (c.options.display ? " display" : ""));
    // Declared before the camera and so destroyed after it: the X server outlives the live-view
    // window that the camera draws in.
    std::optional<OwnDisplay> display;
    if (c.options.display) {
      display.emplace();
      if (!display->Problem().empty()) {
        ADD_FAILURE() << display->Problem();
        // Without a display this case fails, but the cases after it still run.
        continue;
      }
    }
    Configure(c.cameras);
    Camera camera(0);
    camera.set_mode(1);  // 640 x 480
    std::atomic<int> frames{0};
    // Starts true and can only turn false, so one wrong frame is remembered however many good ones
    // follow. It is atomic because the callback runs while this thread waits.
    std::atomic<bool> layoutSeen{true};
    camera.start(
        [&](const varnel::FrameView& frame) {
          // The stride has no padding: 640 * 3 * 2 = 3840 bytes for bgr16 and 640 * 1 * 2 = 1280
          // for mono16.
          if (frame.format != c.format || frame.width != 640 || frame.height != 480 ||
              frame.stride() != 640 * c.channels * c.bytesPerSample || frame.region != 0) {
            layoutSeen.store(false);
          }
          frames.fetch_add(1);
        },
        c.options);
    // wait_frame() works beside the callback, and the frame it returns is checked here at leisure.
    const std::optional<varnel::Frame> frame = camera.wait_frame(10s);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->format, c.format);
    EXPECT_EQ(frame->channels(), c.channels);
    EXPECT_EQ(frame->bytes_per_sample(), c.bytesPerSample);
    EXPECT_EQ(frame->pixels.size(), 640u * 480u * c.channels * c.bytesPerSample);
    // The pattern depends on the frame number, which is taken from the frame itself, so any frame
    // will do.
    EXPECT_EQ(PatternMismatch(*frame, c.colour), "");
    // Three callbacks make sure that the layout was seen on more than one frame.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return frames.load() >= 3; }));
    camera.stop();
    EXPECT_TRUE(layoutSeen.load()) << "every callback saw the same layout";
  }
}

TEST_F(FramesTest, AnExceptionInTheCallbackIsKeptAndTheStreamGoesOn) {
  Configure("type=1,fps=200");
  Camera camera(0);
  camera.set_mode(1);
  std::atomic<int> calls{0};
  camera.start([&](const varnel::FrameView& frame) {
    calls.fetch_add(1);
    // Every second frame throws, so good and failing calls alternate and the stream has to survive
    // each failure.
    if (frame.number % 2 == 1) throw std::runtime_error("odd frame " + std::to_string(frame.number));
  });
  ASSERT_TRUE(testsupport::WaitUntil([&] { return calls.load() >= 10; }));
  EXPECT_TRUE(camera.started());
  const std::optional<varnel::Frame> after = camera.wait_frame(10s);
  EXPECT_TRUE(after.has_value()) << "frames still come after the exceptions";
  camera.stop();
  // Ten calls with consecutive numbers hold five odd frames; asking for 4 leaves one to spare.
  EXPECT_GE(camera.callback_errors(), 4);
  // Taking the error also clears it, as the second call below shows.
  std::exception_ptr error = camera.take_callback_error();
  ASSERT_NE(error, nullptr);
  try {
    std::rethrow_exception(error);
  } catch (const std::runtime_error& e) {
    // rfind() with position 0 looks only at the start of the text, so this is a prefix check;
    // which odd frame was kept is left open.
    EXPECT_EQ(std::string(e.what()).rfind("odd frame ", 0), 0u) << e.what();
  }
  EXPECT_EQ(camera.take_callback_error(), nullptr) << "taken once";
}

TEST_F(FramesTest, WaitFrameStartsTheCameraAndAnswersNothingWhenNoFrameComes) {
  Configure("type=1,fps=100");
  Camera camera(0);
  camera.set_mode(1);
  ASSERT_FALSE(camera.started());
  // The camera is stopped, so wait_frame() starts it itself and leaves it started.
  const std::optional<varnel::Frame> first = camera.wait_frame(10s);
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(camera.started());
  const std::optional<varnel::Frame> second = camera.wait_frame(10s);
  ASSERT_TRUE(second.has_value());
  EXPECT_GT(second->number, first->number) << "a frame that came after the call";

  ASSERT_EQ(qel_sim_pause(0), 0);
  // A delivery still under way could hand over one more frame and end the wait below early, so it
  // has to be over first.
  ASSERT_TRUE(testsupport::WaitUntil([] { return qel_sim_delivering(0) == 0; }));
  const auto t0 = std::chrono::steady_clock::now();
  // The camera is still started but paused, so the time runs out and the answer is empty rather
  // than an exception.
  EXPECT_FALSE(camera.wait_frame(300ms).has_value());
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(waited, 300ms);
  // The lower bound proves that the whole time was waited; the upper one is wide so that a busy
  // machine does not fail the test.
  EXPECT_LT(waited, 5s);
  // The same camera goes on without a new start, so the timeout has not harmed it.
  ASSERT_EQ(qel_sim_resume(0), 0);
  EXPECT_TRUE(camera.wait_frame(10s).has_value());
}

TEST_F(FramesTest, StartingAStartedCameraIsRefusedAndChangesNothing) {
  Configure("type=1,fps=200");
  Camera camera(0);
  camera.set_mode(1);
  std::atomic<int> first{0}, second{0};
  camera.start([&](const varnel::FrameView&) { first.fetch_add(1); });
  int code = 0;
  try {
    camera.start([&](const varnel::FrameView&) { second.fetch_add(1); });
  } catch (const varnel::Error& error) {
    code = error.code();
  }
  // The refusal must come before the new callback replaces the old one: `first` goes on counting
  // and `second` stays at 0.
  EXPECT_EQ(code, VARNEL_ERR_BUSY);
  const int seen = first.load();
  // More than two further frames are awaited, so a call already under way during the refused start
  // is not enough.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return first.load() > seen + 2; }));
  EXPECT_EQ(second.load(), 0);
}

TEST_F(FramesTest, AGeometryChangeOfAStartedCameraRestartsItWithTheNewLayout) {
  Configure("type=1,fps=200");
  Camera camera(0);
  // Keeps width and height together, as the callback writes both while the test reads them.
  std::mutex mutex;
  int lastWidth = 0, lastHeight = 0;
  camera.start([&](const varnel::FrameView& frame) {
    std::lock_guard<std::mutex> lock(mutex);
    lastWidth = frame.width;
    lastHeight = frame.height;
  });
  ASSERT_TRUE(camera.wait_frame(10s).has_value());
  // The camera is running, so the change has to stop it, apply the window and start it again with
  // the same callback.
  camera.set_window(320, 200, 16, 8);
  EXPECT_TRUE(camera.started());
  std::optional<varnel::Frame> frame = camera.wait_frame(10s);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->width, 320);
  EXPECT_EQ(frame->height, 200);
  // The expected pattern counts from the frame's own corner, so the last two arguments of
  // set_window() do not shift it.
  EXPECT_EQ(PatternMismatch(*frame, true), "");
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(lastWidth, 320) << "the application's callback came along";
    EXPECT_EQ(lastHeight, 200);
  }
  // Halves the full 2592 x 1944 image to 1296 x 972; the 320 x 200 window set before does not
  // carry over.
  camera.set_bin_skip(1, 0);
  frame = camera.wait_frame(10s);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->width, 1296);
  EXPECT_EQ(frame->height, 972);
  EXPECT_EQ(camera.layout().width, 1296);

  // A refused change throws and leaves the camera running as it was.
  int code = 0;
  try {
    // Larger than the 2592 x 1944 sensor, so it must be refused.
    camera.set_window(5000, 5000);
  } catch (const varnel::Error& error) {
    code = error.code();
  }
  EXPECT_NE(code, 0);
  EXPECT_TRUE(camera.started());
  // A new frame, not just started(), shows that the stream runs on with the former 1296 width.
  frame = camera.wait_frame(10s);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->width, 1296);

  // The full frame, which the kit applies only at the start.
  camera.set_window(320, 200);
  // Coming from a small window, a frame of 2592 x 1944 can only mean that the camera was
  // restarted.
  camera.set_full_frame();
  frame = camera.wait_frame(10s);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->width, 2592);
  EXPECT_EQ(frame->height, 1944);
  EXPECT_EQ(PatternMismatch(*frame, true), "");
}

}  // namespace
}  // namespace cppapitest
