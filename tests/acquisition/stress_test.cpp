// Start, stop and close while the virtual camera delivers 1000 frames per
// second, on both delivery paths: every frame reaches the application once, in
// the camera's order, with its own pixels, and no callback runs once Stop or
// Close has returned.  Run under ThreadSanitizer and AddressSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VarnelSDK.h"
#include "qel_sim.h"
#include "support/sim_fixture.h"

namespace {

using testsupport::SimTest;
using testsupport::WaitUntil;

constexpr int kWidth = 752, kHeight = 480;  // SensorType 5, colour

// What the application saw of one start: the callback's context.
struct Session {
  std::atomic<int> inside{0};  // callbacks running now
  std::atomic<int64_t> frames{0};
  std::atomic<int64_t> wrongPixels{0};
  // Plain on purpose: written by the callbacks and read once Stop or Close has
  // returned, so ThreadSanitizer reports a callback that is not over by then.
  std::vector<uint32_t> values;
};

std::atomic<Session*> g_session{nullptr};  // the start callbacks may belong to now
std::atomic<int64_t> g_strays{0};  // callbacks with another context, or between starts

// Pixel (x, y) of frame n, 8-bit colour: blue x, green y, red x + y + n (mod 256).
bool PatternPixel(const uint8_t* pixels, int x, int y, uint32_t n) {
  const uint8_t* p = pixels + (static_cast<std::size_t>(y) * kWidth + x) * 3;
  return p[0] == x % 256 && p[1] == y % 256 && p[2] == (x + y + n) % 256;
}

int32_t VARNEL_API RecordFrame(void* pixels, uint32_t value, void* context) {
  Session* session = static_cast<Session*>(context);
  if (session == nullptr || session != g_session.load()) {
    g_strays.fetch_add(1);
    return 0;
  }
  session->inside.fetch_add(1);
  const auto* p = static_cast<const uint8_t*>(pixels);
  if (p == nullptr || !PatternPixel(p, 0, 0, value) ||
      !PatternPixel(p, kWidth - 1, kHeight - 1, value)) {
    session->wrongPixels.fetch_add(1);
  }
  session->values.push_back(value);
  session->frames.fetch_add(1);
  session->inside.fetch_sub(1);
  return 0;
}

class StressTest : public SimTest {
 protected:
  void TearDown() override {
    VarnelSDK_Close(0);
    g_session.store(nullptr);
    SimTest::TearDown();
  }

  // A new session for the next start, registered as the callback's context.
  Session* Begin(int32_t mode) {
    sessions_.push_back(std::make_unique<Session>());
    Session* session = sessions_.back().get();
    g_session.store(session);
    EXPECT_EQ(VarnelSDK_SetCallback(0, mode, RecordFrame, session), 0);
    return session;
  }

  // Checks a session once Stop or Close has returned: no callback is inside, the
  // camera no longer delivers, and the frames seen are 1, 2, 3, ... as the
  // camera numbered them after the start (a stop may cut the sequence short).
  static void CheckEnded(const Session& session, const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(session.inside.load(), 0) << "a callback still runs after the call returned";
    int32_t running = -1;
    ASSERT_EQ(qel_sim_get_prop(0, 56, &running), 0);
    EXPECT_EQ(running, 0) << "the camera still delivers";
    EXPECT_EQ(qel_sim_delivering(0), 0);
    EXPECT_EQ(session.frames.load(), static_cast<int64_t>(session.values.size()));
    for (std::size_t i = 0; i < session.values.size(); ++i) {
      ASSERT_EQ(session.values[i], i + 1) << "frame " << i << " of " << session.values.size();
    }
    EXPECT_EQ(session.wrongPixels.load(), 0) << "frames handed over with other pixels";
    EXPECT_EQ(g_strays.load(), 0) << "callbacks outside their start";
  }

  // Every session stays allocated, so a late callback's context never matches a
  // newer session by a reused address.
  std::vector<std::unique_ptr<Session>> sessions_;
};

TEST_F(StressTest, ThousandStartStopCyclesWhileFramesArrive) {
  Configure("type=5,fps=1000");
  ASSERT_EQ(VarnelSDK_Init(), 1);
  ASSERT_EQ(VarnelSDK_Open(0), 0);
  int64_t seen = 0;
  for (int cycle = 0; cycle < 1000; ++cycle) {
    const int32_t mode = cycle % 2;  // direct delivery and the processing path
    const std::string where = "cycle " + std::to_string(cycle);
    Session* session = Begin(mode);
    ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 1), 0) << where;
    if (cycle % 4 < 2) {  // half of the stops race with a delivery, the rest with the start
      ASSERT_TRUE(WaitUntil([&] { return session->frames.load() >= 1 + cycle % 3; })) << where;
    }
    ASSERT_EQ(VarnelSDK_Stop(0), 0) << where;
    const int64_t atStop = session->frames.load();
    // Frames sent to the stopped camera reach the kit's registrations, never
    // the application.
    ASSERT_EQ(qel_sim_deliver(0, 2), 2) << where;
    EXPECT_EQ(session->frames.load(), atStop) << where << ": a frame after Stop";
    CheckEnded(*session, where);
    if (HasFailure()) return;
    seen += atStop;
    g_session.store(nullptr);
  }
  EXPECT_EQ(VarnelSDK_Close(0), 0);
  EXPECT_GT(seen, 0);
}

TEST_F(StressTest, HundredClosesOfAStartedCamera) {
  Configure("type=5,fps=1000");
  ASSERT_EQ(VarnelSDK_Init(), 1);
  for (int round = 0; round < 100; ++round) {
    const std::string where = "round " + std::to_string(round);
    ASSERT_EQ(VarnelSDK_Open(0), 0) << where;
    Session* session = Begin(round % 2);
    ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 1), 0) << where;
    if (round % 4 < 2) {
      ASSERT_TRUE(WaitUntil([&] { return session->frames.load() >= 1 + round % 3; })) << where;
    }
    ASSERT_EQ(VarnelSDK_Close(0), 0) << where;
    EXPECT_EQ(qel_sim_deliver(0, 1), -1) << where << ": the camera is closed";
    CheckEnded(*session, where);
    if (HasFailure()) return;
    g_session.store(nullptr);
  }
}

}  // namespace
