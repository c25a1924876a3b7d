// The region rules of independent-region models against the virtual camera: the independent regions of the models
// whose property 95 is 1, as the device sees them, call by call: enabling,
// resizing and disabling regions 1-5 on started and stopped cameras, in frames
// of their own or all together in region 0's frames (property 96), the
// channels of regions 2-5, the return to the full frame, the refusals, and a
// camera that stays usable after every failing step.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "region_fixture.h"
#include "support/live_screen.h"

namespace sensortest {
namespace {

// SensorType 5 (752 x 480, colour, mode 2) with independent regions.
constexpr const char* kSeparate = "type=5,multiroi=1,fps=200";
constexpr const char* kTogether = "type=5,multiroi=1,together=1,fps=200";

class MultiRegionTest : public RegionTest {
 protected:
  // Opens the camera, applies the mode once (so that the rules' mode step
  // sends nothing), optionally enables region 1 with 640 x 480 and starts it.
  void OpenRegions(const char* camera, bool region1, bool started) {
    OpenCamera(camera);
    ASSERT_EQ(VarnelSDK_SetMode(0, 2), 0);
    if (region1) Enable(1, 640, 480);
    if (started) {
      ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
    }
    ClearLog();
  }
  const Lines kRead = {"GetReg 0 27 -> 0", "GetReg 0 96 -> 0"};
};

// Must show: region 3 at 320 x 240 on a running camera whose region 1 is
// enabled needs no restart; its channel 2 is created with the size.
TEST_F(MultiRegionTest, ARegionBesideRegionOneNeedsNoRestart) {
  OpenRegions(kSeparate, true, true);
  Select(3);
  ClearLog();
  ASSERT_EQ(Apply(1, 320, 240, 40, 20), 0);
  EXPECT_EQ(Geometry(), Join({kRead, {"SetResolution 0 320 240 40 20 -> 0"}}))
      << "no stop, no start, no frame-timing reads of the one-region path";
  EXPECT_EQ(VarnelSDK_IsStarted(0), 1);
  EXPECT_EQ(RegionSize(3), (ImageSize{320, 240}));
  EXPECT_EQ(RegionSize(1), (ImageSize{640, 480}));
  ResolutionRecord record = {};
  ASSERT_EQ(VarnelSDK_GetResolution(0, &record), 0);
  EXPECT_EQ(record.active, 1);
  EXPECT_EQ(record.width, 320);

  // Both regions deliver to their own callback slots, each with its size.
  SlotCounts counts;
  CountRegion(1, &counts, 640);
  CountRegion(3, &counts, 320);
  EXPECT_TRUE(testsupport::WaitUntil(
      [&] { return counts.frames[0].load() >= 3 && counts.frames[2].load() >= 3; }));
  EXPECT_EQ(counts.wrongSize.load(), 0);
  EXPECT_EQ(counts.frames[1].load(), 0);
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
}

// Must show: the same with region 1 not enabled: 320 x 240 is not channel 0's
// size and region 3 is the only region, so the camera is stopped and started.
TEST_F(MultiRegionTest, TheOnlyRegionOfAnotherSizeRestarts) {
  OpenRegions(kSeparate, false, true);
  Select(3);
  ClearLog();
  ASSERT_EQ(Apply(1, 320, 240, 40, 20), 0);
  EXPECT_EQ(Geometry(),
            Join({kRead, {"Stop 0 -> 0", "SetResolution 0 320 240 40 20 -> 0"}, kStartTail}));
  EXPECT_EQ(VarnelSDK_IsStarted(0), 1);
  EXPECT_EQ(RegionSize(3), (ImageSize{320, 240}));

  // A second region is no longer the only one: no restart for it.
  Select(2);
  ClearLog();
  ASSERT_EQ(Apply(1, 100, 100), 0);
  EXPECT_EQ(Geometry(), Join({kRead, {"SetResolution 0 100 100 0 0 -> 0"}}));
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
}

// The channel of region 3 gets a live-view window of its own, titled with its
// region number, without a restart; it goes with the region.
TEST_F(MultiRegionTest, ARegionsOwnLiveViewWindowComesAndGoesWithIt) {
  auto screen = std::make_unique<testsupport::LiveScreen>();
  if (!screen->Ready()) GTEST_SKIP() << "no display: " << screen->Error();
  OpenRegions(kSeparate, true, true);
  Select(3);
  ASSERT_EQ(VarnelSDK_SetResolutionParam(0, nullptr, 1, 0), 0);
  ClearLog();
  ASSERT_EQ(Apply(1, 320, 240, 40, 20), 0);
  EXPECT_EQ(LogMatching({"Stop", "Start"}), Lines{});
  void* window = screen->FindOwnWindow("Varnel SDK Window Class2 0");
  ASSERT_NE(window, nullptr);
  const testsupport::LiveWindowFacts facts = screen->Facts(window);
  EXPECT_EQ(facts.title, "live view (roi 3)");
  EXPECT_TRUE(facts.shown);
  EXPECT_EQ(facts.outerWidth, 320);
  EXPECT_EQ(facts.outerHeight, 240);

  // A new size re-makes the window for it, still without a restart.
  ClearLog();
  ASSERT_EQ(Apply(1, 200, 100, 40, 20), 0);
  EXPECT_EQ(LogMatching({"Stop", "Start"}), Lines{});
  window = screen->FindOwnWindow("Varnel SDK Window Class2 0");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(screen->Facts(window).outerWidth, 200);
  EXPECT_EQ(screen->Facts(window).outerHeight, 100);

  ASSERT_EQ(Apply(0, 0, 0), 0);
  EXPECT_EQ(screen->FindOwnWindow("Varnel SDK Window Class2 0"), nullptr);
  EXPECT_EQ(VarnelSDK_IsStarted(0), 1);
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
}

TEST_F(MultiRegionTest, ANewSizeRemakesTheChannelWithoutARestart) {
  OpenRegions(kSeparate, true, true);
  Enable(3, 320, 240);
  ASSERT_EQ(Apply(1, 160, 120, 8, 8), 0);
  EXPECT_EQ(Geometry(), Join({kRead, {"SetResolution 0 160 120 8 8 -> 0"}}));
  EXPECT_EQ(RegionSize(3), (ImageSize{160, 120}));
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
}

// Must show: region 1 cannot be switched off while another region is on.
TEST_F(MultiRegionTest, RegionOneOffBesideAnotherRegionIsRefused) {
  OpenRegions(kSeparate, true, true);
  Enable(2, 320, 240);
  Select(1);
  ClearLog();
  EXPECT_EQ(Apply(0, 0, 0), VARNEL_ERR_REGION);
  EXPECT_EQ(Geometry(), kRead) << "nothing sent";
  ResolutionRecord record = {};
  ASSERT_EQ(VarnelSDK_GetResolution(0, &record), 0);
  EXPECT_EQ(record.active, 1) << "nothing changed";
  EXPECT_EQ(RegionSize(2), (ImageSize{320, 240}));

  // Region 2 off first: its channel goes at once, without a restart.
  Select(2);
  ClearLog();
  ASSERT_EQ(Apply(0, 0, 0), 0);
  EXPECT_EQ(Geometry(), Join({kRead, {"SetResolution 0 0 0 0 0 -> 0"}}));
  EXPECT_EQ(RegionSize(2), ImageSize{});
  Select(1);
  EXPECT_EQ(Apply(0, 0, 0), 0) << "now region 1 is the last one";
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
}

// Must show: the last region off returns a started camera to the full frame.
TEST_F(MultiRegionTest, TheLastRegionOffReturnsToTheFullFrame) {
  OpenRegions(kSeparate, true, true);
  ASSERT_EQ(Size(), (ImageSize{640, 480}));
  Select(1);
  ClearLog();
  ASSERT_EQ(Apply(0, 0, 0), 0);
  EXPECT_EQ(Geometry(), Join({kRead,
                              {"SetResolution 0 0 0 0 0 -> 0", "Stop 0 -> 0", "GetMode 0 -> 0",
                               "SetMode 0 2 -> 0"},
                              kStartTail}));
  EXPECT_EQ(VarnelSDK_IsStarted(0), 1);
  EXPECT_EQ(Size(), (ImageSize{752, 480}));
  ResolutionRecord record = {};
  ASSERT_EQ(VarnelSDK_GetResolution(0, &record), 0);
  EXPECT_EQ(record.active, 0);
  EXPECT_EQ(record.width, 752) << "the device's full window";

  // The last region being another one: its channel goes with the restart.
  Enable(3, 320, 240);
  ClearLog();
  Select(3);
  ClearLog();
  ASSERT_EQ(Apply(0, 0, 0), 0);
  EXPECT_EQ(Geometry(), Join({kRead,
                              {"SetResolution 0 0 0 0 0 -> 0", "Stop 0 -> 0", "GetMode 0 -> 0",
                               "SetMode 0 2 -> 0"},
                              kStartTail}));
  EXPECT_EQ(RegionSize(3), ImageSize{});
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
}

// On a stopped camera the last region off re-sends the mode at once.
TEST_F(MultiRegionTest, TheLastRegionOffOnAStoppedCameraResendsTheMode) {
  OpenRegions(kSeparate, true, false);
  Select(1);
  ClearLog();
  ASSERT_EQ(Apply(0, 0, 0), 0);
  EXPECT_EQ(Geometry(), Join({kRead, {"SetResolution 0 0 0 0 0 -> 0", "GetMode 0 -> 0",
                                      "SetMode 0 2 -> 0"}}));
  ClearLog();
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  EXPECT_EQ(LogMatching({"GetMode", "SetMode"}), Lines{}) << "the mode counts as applied";
  EXPECT_EQ(Size(), (ImageSize{752, 480}));
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
}

// Must show: with region number 0 selected only the window is sent.
TEST_F(MultiRegionTest, RegionNumberZeroOnlySendsTheWindow) {
  OpenCamera(kSeparate);
  Select(0);
  ClearLog();
  ASSERT_EQ(Apply(1, 640, 480, 8, 0), 0);
  EXPECT_EQ(Geometry(),
            Join({kRead, {"GetMode 0 -> 0", "SetMode 0 2 -> 0", "SetResolution 0 640 480 8 0 -> 0"}}))
      << "the mode first, as it was never applied";
  ClearLog();
  ASSERT_EQ(Apply(0, 320, 240), 0) << "active is not looked at";
  EXPECT_EQ(Geometry(), Join({kRead, {"SetResolution 0 320 240 0 0 -> 0"}}));
  ResolutionRecord record = {};
  ASSERT_EQ(VarnelSDK_GetResolution(0, &record), 0);
  EXPECT_EQ(record.active, 1) << "nothing recorded for region number 0";
  ClearLog();
  EXPECT_EQ(Apply(1, 4000, 240), 5) << "the device's code";
  EXPECT_EQ(Geometry(), Join({kRead, {"SetResolution 0 4000 240 0 0 -> 5"}}));
}

// Sound behaviour: property 27 outside 0-5 is refused before anything is sent.
TEST_F(MultiRegionTest, ARegionNumberOutsideZeroToFiveIsRefused) {
  OpenRegions(kSeparate, true, true);
  for (int32_t number : {6, 15, -1}) {
    SCOPED_TRACE(number);
    ASSERT_EQ(qel_sim_set_prop(0, 27, number), 0);
    ClearLog();
    EXPECT_EQ(Apply(1, 320, 240), -1);
    EXPECT_EQ(Apply(0, 0, 0), -1);
    EXPECT_EQ(Geometry(), Join({kRead, kRead}));
  }
  ASSERT_EQ(qel_sim_set_prop(0, 27, 1), 0);
  EXPECT_EQ(Size(), (ImageSize{640, 480}));
  EXPECT_EQ(VarnelSDK_IsStarted(0), 1);
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
}

// Must show: regions arriving together (property 96 = 1) keep the trigger
// mode across the stop, which only a new size of the region causes.
TEST_F(MultiRegionTest, RegionsTogetherRestartOnlyForANewSizeAndKeepTheTrigger) {
  OpenRegions(kTogether, false, false);
  ASSERT_EQ(VarnelSDK_SetTrigger(0, 0), 0);
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  Select(2);
  ClearLog();
  ASSERT_EQ(Apply(1, 320, 240, 100, 60), 0);
  EXPECT_EQ(Geometry(), Join({kRead,
                              {"Stop 0 -> 0", "SetResolution 0 320 240 100 60 -> 0"},
                              kStartTail,
                              {"SetReg 0 29 0 -> 0"}}))
      << "no trigger reset in the stop; the start sends the stored mode again";
  int32_t trigger = -1;
  ASSERT_EQ(VarnelSDK_GetTrigger(0, &trigger), 0);
  EXPECT_EQ(trigger, 0);

  ClearLog();
  ASSERT_EQ(Apply(1, 320, 240, 8, 8), 0);
  EXPECT_EQ(Geometry(), Join({kRead, {"SetResolution 0 320 240 8 8 -> 0"}}))
      << "the size last recorded for region 2: no stop";

  ClearLog();
  ASSERT_EQ(Apply(1, 160, 120, 8, 8), 0);
  EXPECT_EQ(LogMatching({"Stop", "Start", "SetReg 0 29"}),
            (Lines{"Stop 0 -> 0", "Start 0 -> 0", "SetReg 0 29 0 -> 0"}));
  EXPECT_EQ(RegionSize(2), (ImageSize{752, 480})) << "every region in channel 0's frames";

  // Disabling a region above 1 stops (returning the trigger to free running,
  // as every stop without keepTrigger does) and starts again.
  ClearLog();
  ASSERT_EQ(Apply(0, 0, 0), 0);
  EXPECT_EQ(Geometry(), Join({kRead,
                              {"Stop 0 -> 0", "SetReg 0 29 3 -> 0", "SetResolution 0 0 0 0 0 -> 0",
                               // the last region off: the mode again before the start
                               "GetMode 0 -> 0", "SetMode 0 2 -> 0"},
                              kStartTail}));
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
}

// Regions arriving together: every region's frames come as region 0's, to
// callback slot 0, with the size of the lowest region that is on.
TEST_F(MultiRegionTest, RegionsTogetherArriveInRegionZerosFrames) {
  OpenRegions(kTogether, true, false);
  Enable(3, 320, 240);
  for (int32_t region : {1, 3}) {
    Select(region);
    EXPECT_EQ(VarnelSDK_SetResolutionParam(0, nullptr, 0, 1), VARNEL_ERR_ARGUMENT)
        << "no window or callback switch of its own";
  }
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 1), 0) << "channel 0's callback switch";
  SlotCounts counts;
  CountRegion(3, &counts, 640, false);  // slot 0: property 96 is 1
  EXPECT_TRUE(testsupport::WaitUntil([&] { return counts.frames[2].load() >= 3; }));
  EXPECT_EQ(counts.wrongSize.load(), 0);
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
}

// The device refuses a window: the rules pass its code on; the region counts
// as enabled (roiCount) while its window and active keep their old values.
TEST_F(MultiRegionTest, ARefusedWindowKeepsTheOldRecordButTheNewCount) {
  OpenRegions(kSeparate, true, true);
  Select(2);
  ClearLog();
  EXPECT_EQ(Apply(1, 2000, 240), 5);
  EXPECT_EQ(Geometry(), Join({kRead, {"SetResolution 0 2000 240 0 0 -> 5"}}));
  ResolutionRecord record = {};
  ASSERT_EQ(VarnelSDK_GetResolution(0, &record), 0);
  EXPECT_EQ(record.active, 0) << "roiActive keeps its value";
  EXPECT_EQ(RegionSize(2), ImageSize{}) << "no channel for a refused window (choice)";
  Select(1);
  EXPECT_EQ(Apply(0, 0, 0), VARNEL_ERR_REGION) << "region 2 counts as enabled";
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
}

// A refused window of a region that runs at an accepted size: the channel
// keeps that size, and its frames are read at it (a snapshot here; the live
// view and the recorder alike).
TEST_F(MultiRegionTest, ARefusedWindowLeavesTheRegionsChannelAtItsAcceptedSize) {
  OpenRegions(kSeparate, true, true);
  Enable(2, 320, 240);
  EXPECT_EQ(Apply(1, 4000, 3000), 5);
  EXPECT_EQ(RegionSize(2), (ImageSize{320, 240}));
  const std::string bmp = TempDir() + "/region2.bmp";
  ASSERT_EQ(VarnelSDK_SaveToFile(0, bmp.c_str()), 0);
  std::ifstream in(bmp, std::ios::binary | std::ios::ate);
  EXPECT_EQ(static_cast<int64_t>(in.tellg()), 54 + 320 * 3 * 240);
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
}

// A stop deletes the channels of regions 2-5; the regions stay enabled.
TEST_F(MultiRegionTest, AStopDeletesTheRegionChannelsAndKeepsTheRegions) {
  OpenRegions(kSeparate, true, true);
  Enable(2, 320, 240);
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
  EXPECT_EQ(RegionSize(2), ImageSize{});
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  Select(1);
  EXPECT_EQ(Apply(0, 0, 0), VARNEL_ERR_REGION) << "region 2 is still enabled";
  Select(2);
  ClearLog();
  ASSERT_EQ(Apply(1, 320, 240), 0);
  EXPECT_EQ(Geometry(), Join({kRead, {"SetResolution 0 320 240 0 0 -> 0"}}));
  EXPECT_EQ(RegionSize(2), (ImageSize{320, 240})) << "the channel is made again";
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
}

// Sound behaviour: whichever step fails, the camera can be stopped, started
// and closed afterwards.
TEST_F(MultiRegionTest, EveryFailingStepLeavesAUsableCamera) {
  struct Step {
    const char* name;
    const char* camera;
    bool region1;  // region 1 enabled first
    int32_t region;
    int32_t active;
    const char* entry;
    int nth;
    int32_t code;  // what SetResolution answers
  };
  const Step steps[] = {
      {"reading property 27", kSeparate, true, 2, 1, "GetReg.27", 1, -1},
      {"reading property 96", kSeparate, true, 2, 1, "GetReg.96", 1, -1},
      {"the stop of the only region", kSeparate, false, 3, 1, "Stop", 1, 5},
      {"the window", kSeparate, false, 3, 1, "SetResolution", 1, 5},
      {"the restart", kSeparate, false, 3, 1, "Start", 1, 5},
      {"a region's window beside region 1", kSeparate, true, 3, 1, "SetResolution", 1, 5},
      {"the region off", kSeparate, true, 1, 0, "SetResolution", 1, 5},
      {"the full frame's stop", kSeparate, true, 1, 0, "Stop", 1, 5},
      {"the full frame's mode", kSeparate, true, 1, 0, "SetMode", 1, -1},
      {"the full frame's start", kSeparate, true, 1, 0, "Start", 1, 5},
      {"the stop of regions together", kTogether, true, 2, 1, "Stop", 1, 5},
      {"the restart of regions together", kTogether, true, 2, 1, "Start", 1, 5},
      {"the stop of a region off together", kTogether, true, 2, 0, "Stop", 1, 5},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    OpenRegions(step.camera, step.region1, true);
    if (step.active == 0 && step.region != 1) Enable(step.region, 320, 240);
    Select(step.region);
    FailOnce(step.entry, step.nth);
    ClearLog();
    EXPECT_EQ(Apply(step.active, step.active == 1 ? 320 : 0, step.active == 1 ? 240 : 0),
              step.code);
    EXPECT_TRUE(LoggedFailure()) << "the step was reached";
    ExpectUsable();
  }

  // The mode step on a camera whose mode was never applied: -2, and the
  // camera stopped for the window stays stopped.
  OpenCamera(kSeparate);
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  FailOnce("SetMode", 1);
  EXPECT_EQ(Apply(1, 640, 480), VARNEL_ERR_ARGUMENT);
  EXPECT_TRUE(LoggedFailure());
  EXPECT_EQ(VarnelSDK_IsStarted(0), 0);
  ExpectUsable();
}

}  // namespace
}  // namespace sensortest
