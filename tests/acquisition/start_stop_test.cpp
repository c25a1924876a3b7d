// Start and stop against the virtual camera: the delivery kinds registered, the
// trigger mode around the library's start and stop, and every failing step.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "VarnelSDK.h"
#include "qel_sim.h"
#include "support/sim_fixture.h"

namespace {

using testsupport::SimTest;
using testsupport::WaitUntil;
using Lines = std::vector<std::string>;

// Runs the exported start and stop calls against the simulated camera and compares its log of
// device calls with the expected traffic. The fixture's Open brings up camera 0 and then resets
// the frame count and the log, and tests that loop over cases close the camera and open it anew in
// each pass. CountFrame records deliveries in atomics, which the tests poll or read after a
// delivery call that returns once the callbacks are done. Failures are injected by the name of a
// device call and lifted again before recovery is checked.
std::atomic<int> g_frames{0};
std::atomic<uint32_t> g_lastValue{0};
// The value is stored before the count rises, so a test that sees the new count reads this frame's
// value or a later one.
int32_t VARNEL_API CountFrame(void*, uint32_t value, void*) {
  g_lastValue.store(value);
  g_frames.fetch_add(1);
  return 0;
}

class StartStopTest : public SimTest {
 protected:
  // Must return void for the ASSERT macros, and a failing one leaves only this function, not the
  // calling test. The log is cleared last so that the traffic of Init and Open stays out of the
  // logs compared whole.
  void Open(const std::string& cameras) {
    Configure(cameras);
    ASSERT_EQ(VarnelSDK_Init(), 1);
    ASSERT_EQ(VarnelSDK_Open(0), 0);
    g_frames.store(0);
    ClearLog();
  }
  void TearDown() override {
    // The result is not checked because several tests have closed the camera themselves by now.
    VarnelSDK_Close(0);
    SimTest::TearDown();
  }
};

TEST_F(StartStopTest, DeliveryKindsRegisteredForEachCombination) {
  struct Case {
    const char* cameras;
    int32_t callbackMode, callback;
    // Expected log lines in order; the second number is the delivery kind. Mode 0 registers kind 0
    // alone and mode 1 registers kind 1, joined by kind 2 for the 16-bit camera with color16=0.
    Lines registrations;
  };
  const Case cases[] = {
      {"type=1", 0, 0, {"SetCallback 0 0 -> 0"}},
      {"type=1", 0, 1, {"SetCallback 0 0 -> 0"}},
      {"type=1", 1, 0, {"SetCallback 0 1 -> 0"}},
      {"type=1", 1, 1, {"SetCallback 0 1 -> 0"}},
      {"type=1,bits=16,color16=1", 1, 1, {"SetCallback 0 1 -> 0"}},
      {"type=8,bits=16,color16=0", 1, 1, {"SetCallback 0 1 -> 0", "SetCallback 0 2 -> 0"}},
      {"type=8,bits=16,color16=0", 0, 1, {"SetCallback 0 0 -> 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cameras) + " mode " + std::to_string(c.callbackMode) +
                 " callback " + std::to_string(c.callback));
    Open(c.cameras);
    ASSERT_EQ(qel_sim_pause(0), 0);  // frames come only as the test sends them
    ASSERT_EQ(VarnelSDK_SetCallback(0, c.callbackMode, CountFrame, nullptr), 0);
    ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, c.callback), 0);
    EXPECT_EQ(LogMatching({"SetCallback"}), c.registrations);
    // Three frames reach the kit, each through every registered kind, and the
    // callbacks have returned when the call does.
    ASSERT_EQ(qel_sim_deliver(0, 3), 3);
    // Start's callback switch counts only in mode 1: the first case passes 0 in mode 0 and still
    // gets its three frames.
    const bool delivered = c.callbackMode == 0 || c.callback != 0;
    if (delivered) {
      // With kinds 1 and 2 both registered, three frames arrive six times, yet the application
      // must be called three times, not six.
      EXPECT_EQ(g_frames.load(), 3) << "once per frame";
      EXPECT_EQ(g_lastValue.load(), 3u);
    } else {
      EXPECT_EQ(g_frames.load(), 0) << "region 0's callback is switched off";
    }
    ASSERT_EQ(VarnelSDK_Stop(0), 0);
    ASSERT_EQ(VarnelSDK_Close(0), 0);
  }
}

TEST_F(StartStopTest, StartSequenceAndStopSequenceOnTheDevice) {
  Open("type=1");
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  // The whole log is compared, so an added, lost or reordered device call fails here. No trigger
  // mode was set, hence no write of register 29 after the start.
  EXPECT_EQ(Log(), (Lines{"GetMode 0 -> 0", "SetMode 0 8 -> 0", "GetBinSkip 0 -> 0",
                          "SetCallback 0 1 -> 0", "GetReg 0 120 -> 0", "GetReg 0 55 -> 0",
                          "GetReg 0 96 -> 0", "GetReg 0 15 -> 0", "GetReg 0 83 -> 0",
                          "GetReg 0 7 -> 0", "GetReg 0 78 -> 0", "GetReg 0 87 -> 0",
                          "CalcFps 0 -> 0", "Start 0 -> 0"}));
  EXPECT_EQ(VarnelSDK_IsStarted(0), 1);
  ClearLog();
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), VARNEL_ERR_BUSY);
  EXPECT_EQ(Log(), Lines{}) << "start while started changes nothing";
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
  EXPECT_EQ(Log(), (Lines{"GetReg 0 56 -> 0", "Stop 0 -> 0"}));
  EXPECT_EQ(VarnelSDK_IsStarted(0), 0);
  ClearLog();
  ASSERT_EQ(VarnelSDK_Stop(0), 0) << "stopping a stopped camera";
  // Register 56 is read even when the camera is stopped; only the device's Stop is left out.
  EXPECT_EQ(Log(), (Lines{"GetReg 0 56 -> 0"}));
}

TEST_F(StartStopTest, StoredTriggerModeIsSentAfterTheStartAndFreeRunningAfterTheStop) {
  Open("type=1");
  ASSERT_EQ(VarnelSDK_SetTrigger(0, 0), 0);
  ASSERT_EQ(VarnelSDK_SetCallback(0, 0, CountFrame, nullptr), 0);
  // Drops the traffic of setting the trigger, so a write of register 29 seen below can only come
  // from the start.
  ClearLog();
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 1), 0);
  const Lines started = LogMatching({"Start", "SetReg"});
  EXPECT_EQ(started, (Lines{"Start 0 -> 0", "SetReg 0 29 0 -> 0"}));
  ASSERT_EQ(qel_sim_trigger(0), 0);
  EXPECT_TRUE(WaitUntil([] { return g_frames.load() == 1; })) << "software trigger delivers";
  ClearLog();
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
  EXPECT_EQ(Log(), (Lines{"GetReg 0 56 -> 0", "Stop 0 -> 0", "SetReg 0 29 3 -> 0"}));
  int32_t trigger = -1;
  // The mode 0 set before the start is no longer reported: the stop's write of 3 has taken its
  // place.
  ASSERT_EQ(VarnelSDK_GetTrigger(0, &trigger), 0);
  EXPECT_EQ(trigger, 3);
}

TEST_F(StartStopTest, EveryFailingStartStepReturnsItsCodeAndLeavesAUsableCamera) {
  struct Case {
    const char* entry;
    int32_t injected, expected;
    int32_t callbackMode;
  };
  // Most injected codes come back unchanged, but failures of GetMode and SetMode turn into
  // VARNEL_ERR_ARGUMENT, and those of register 96 and CalcFps into -1. A number after the dot
  // limits the failure to that register. SetCallback and Start are tried in both callback modes.
  const Case cases[] = {
      {"GetMode", 61, VARNEL_ERR_ARGUMENT, 1}, {"SetMode", 62, VARNEL_ERR_ARGUMENT, 1},
      {"GetBinSkip", 63, 63, 1},               {"SetCallback", 64, 64, 1},
      {"SetCallback", 65, 65, 0},              {"GetReg.120", 66, 66, 1},
      {"GetReg.55", 67, 67, 1},                {"GetReg.96", 68, -1, 1},
      {"CalcFps", 69, -1, 1},                  {"Start", 70, 70, 1},
      {"Start", 71, 71, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    Open("type=1");
    ASSERT_EQ(VarnelSDK_SetCallback(0, c.callbackMode, CountFrame, nullptr), 0);
    // Injected only after the callback is set, so that Start is the first export to meet the
    // failure.
    ASSERT_EQ(qel_sim_fail(0, c.entry, c.injected), 0);
    EXPECT_EQ(VarnelSDK_Start(0, nullptr, 0, 1), c.expected);
    EXPECT_EQ(VarnelSDK_IsStarted(0), 0);
    ASSERT_EQ(qel_sim_unfail(0, c.entry), 0);
    // A stop after a failed start must succeed although the camera never counted as started.
    EXPECT_EQ(VarnelSDK_Stop(0), 0);
    ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 1), 0) << "starts again";
    EXPECT_TRUE(WaitUntil([] { return g_frames.load() > 0; }));
    EXPECT_EQ(VarnelSDK_Stop(0), 0);
    EXPECT_EQ(VarnelSDK_Close(0), 0);
  }
}

TEST_F(StartStopTest, AFailingTriggerResendLeavesTheCameraStarted) {
  Open("type=1");
  ASSERT_EQ(VarnelSDK_SetTrigger(0, 2), 0);
  ASSERT_EQ(qel_sim_fail(0, "SetReg.29", 72), 0);
  // The trigger mode is sent after the device's own start, so this error code comes with a running
  // camera, which the caller still has to stop.
  EXPECT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 72);
  EXPECT_EQ(VarnelSDK_IsStarted(0), 1);
  EXPECT_EQ(VarnelSDK_Stop(0), 72) << "free running cannot be written either";
  ASSERT_EQ(qel_sim_unfail(0, "SetReg.29"), 0);
  // The same stop succeeds once register 29 can be written, so a failed stop may simply be
  // repeated.
  EXPECT_EQ(VarnelSDK_Stop(0), 0);
  EXPECT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  EXPECT_EQ(VarnelSDK_Stop(0), 0);
}

TEST_F(StartStopTest, EveryFailingStopStepReturnsItsCodeAndTheCameraCanBeStoppedAgain) {
  // These are the device calls of a stop in their order; the write of register 29 that follows for
  // a stored trigger mode is covered by the test above.
  for (const char* entry : {"GetReg.56", "Stop"}) {
    SCOPED_TRACE(entry);
    Open("type=1");
    ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
    ASSERT_EQ(qel_sim_fail(0, entry, 73), 0);
    EXPECT_EQ(VarnelSDK_Stop(0), 73);
    ASSERT_EQ(qel_sim_unfail(0, entry), 0);
    EXPECT_EQ(VarnelSDK_Stop(0), 0);
    EXPECT_EQ(VarnelSDK_IsStarted(0), 0);
    EXPECT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
    EXPECT_EQ(VarnelSDK_Close(0), 0);
  }
}

TEST_F(StartStopTest, WithoutADisplayTheOwnWindowFailsAndLeavesNothingBehind) {
  // X11 without DISPLAY: no own window (-5); the camera starts without the
  // live view, and a second try fails the same way (no class left registered).
  // Windows always has its window system: there the live view simply starts.
  testsupport::UnsetEnvironment("DISPLAY");
  Open("type=1");
  // The null window with the live view switched on asks the kit for a window of its own.
  const int32_t first = VarnelSDK_Start(0, nullptr, 1, 0);
  ASSERT_TRUE(first == VARNEL_ERR_WINDOW_CREATE || first == 0) << first;
  if (first == 0) {
    EXPECT_EQ(VarnelSDK_Stop(0), 0);
    return;
  }
  EXPECT_EQ(VarnelSDK_IsStarted(0), 0);
  EXPECT_EQ(VarnelSDK_Start(0, nullptr, 1, 0), VARNEL_ERR_WINDOW_CREATE);
  EXPECT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  EXPECT_EQ(VarnelSDK_Stop(0), 0);
}

TEST_F(StartStopTest, ACallbackSlotOutsideTheRegionsIsRefused) {
  Open("type=9");
  // Property 27 holds the region number counted from 1, and the callback slot is that number less
  // one: 6 means slot 5 and 0 means slot -1, both refused.
  ASSERT_EQ(qel_sim_set_prop(0, 27, 6), 0);
  EXPECT_EQ(VarnelSDK_SetCallback(0, 1, CountFrame, nullptr), VARNEL_ERR_NOT_OPEN);
  ASSERT_EQ(qel_sim_set_prop(0, 27, 0), 0);
  EXPECT_EQ(VarnelSDK_SetCallback(0, 1, CountFrame, nullptr), VARNEL_ERR_NOT_OPEN);
  ASSERT_EQ(qel_sim_set_prop(0, 27, 2), 0);
  EXPECT_EQ(VarnelSDK_SetCallback(0, 9, CountFrame, nullptr), 0) << "slot 1 ignores the mode";
  // Region number 2 is still selected, but the callback now goes to slot 0, where mode 9 is
  // checked. The different error code tells a bad mode from a bad slot.
  ASSERT_EQ(qel_sim_set_prop(0, 96, 1), 0);
  EXPECT_EQ(VarnelSDK_SetCallback(0, 9, CountFrame, nullptr), VARNEL_ERR_ARGUMENT)
      << "all regions in region 0's frames: slot 0";
}

}  // namespace
