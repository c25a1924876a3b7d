// The dual-region rules against the virtual camera: the region set of the dual-region
// models (SensorType 9, 10, 28, 29) as the device sees it, call by call, on
// started and stopped cameras, the channels of regions 2-4, StopCamera's reset
// of the set, and a camera that stays usable after every failing step.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "region_fixture.h"

namespace sensortest {
namespace {

class DualRegionTest : public RegionTest {
 protected:
  // A type 10 camera (1280 x 1024, colour) whose base region holds 640 x 480 at 16, 8,
  // started when `started` (no display; callbacks through the processing
  // path), with the log emptied.
  void OpenWithBaseWindow(bool started, const std::string& extra = "") {
    OpenCamera("type=10,fps=200" + extra);
    Enable(1, 640, 480, 16, 8);
    if (started) {
      ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
    }
    ClearLog();
  }
  // The stop of the rules' steps 1 to 3 (channels kept, trigger free running).
  const Lines kStop = {"Stop 0 -> 0"};
  // Region 1's saved window as the rebuilds re-send it.
  const std::string kRegion1Window = "SetResolution 0 640 480 16 8 -> 0";
};

// The traffic of region 2 joining the base region of a started camera.
Lines RegionTwoJoinsTraffic(const std::string& region1Window, const Lines& startTail) {
  Lines lines = {"GetReg 0 27 -> 0",
                 "Stop 0 -> 0",  // keeping the regions
                 "SetReg 0 27 1 -> 0", "SetReg 0 93 2 -> 0", region1Window, "SetReg 0 27 2 -> 0",
                 "SetResolution 0 320 240 100 60 -> 0",
                 "GetReg 0 27 -> 0",  // the channel's region index
                 "SetReg 0 27 1 -> 0"};
  lines.insert(lines.end(), startTail.begin(), startTail.end());
  lines.push_back("GetReg 0 27 -> 0");  // roiActive under region number 1
  return lines;
}

// Must show: region 2 on a started dual-region camera (type 10, the colour
// twin of type 9, whose pattern tells the image width) with only the base
// region.
TEST_F(DualRegionTest, RegionTwoOnAStartedCameraRebuildsTheSetAroundAStop) {
  OpenWithBaseWindow(true);
  Select(2);
  ClearLog();
  ASSERT_EQ(Apply(1, 320, 240, 100, 60), 0);
  EXPECT_EQ(Geometry(), RegionTwoJoinsTraffic(kRegion1Window, kStartTail))
      << "stop, 27 = 1, 93 = 2, region 1's window, 27 = 2, region 2's window, channel 1, "
         "restart with 27 back at 1";
  EXPECT_EQ(VarnelSDK_IsStarted(0), 1);
  EXPECT_EQ(Property(27), 1);
  EXPECT_EQ(Property(93), 2);
  EXPECT_EQ(RegionSize(2), (ImageSize{320, 240})) << "channel 1 was created with the size";
  EXPECT_EQ(RegionSize(1), (ImageSize{640, 480}));
  ResolutionRecord record = {};
  ASSERT_EQ(VarnelSDK_GetResolution(0, &record), 0);
  EXPECT_EQ(record.active, 1) << "recorded under region number 1";

  // Both regions deliver, each to its own callback slot with its own size.
  SlotCounts counts;
  CountRegion(1, &counts, 640);
  CountRegion(2, &counts, 320);
  WaitForFrames(20);
  EXPECT_TRUE(testsupport::WaitUntil(
      [&] { return counts.frames[0].load() >= 3 && counts.frames[1].load() >= 3; }));
  EXPECT_EQ(counts.wrongSize.load(), 0);
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
}

TEST_F(DualRegionTest, TheSameRulesForEveryDualRegionType) {
  for (const char* type : {"9", "10", "28", "29"}) {
    SCOPED_TRACE(std::string("type ") + type);
    OpenCamera(std::string("type=") + type + ",fps=200");
    Enable(1, 640, 480, 16, 8);
    ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
    Select(2);
    ClearLog();
    ASSERT_EQ(Apply(1, 320, 240, 100, 60), 0);
    EXPECT_EQ(Geometry(), RegionTwoJoinsTraffic(kRegion1Window, kStartTail));
    EXPECT_EQ(RegionSize(2), (ImageSize{320, 240}));
    ASSERT_EQ(VarnelSDK_Close(0), 0);
  }
}

// The same on a stopped camera: no stop, no start, and no return of the
// selection (the finish step only follows a stop).
TEST_F(DualRegionTest, RegionTwoOnAStoppedCameraRebuildsTheSetWithoutARestart) {
  OpenWithBaseWindow(false);
  Select(2);
  ClearLog();
  ASSERT_EQ(Apply(1, 320, 240, 100, 60), 0);
  EXPECT_EQ(Geometry(), (Lines{"GetReg 0 27 -> 0", "SetReg 0 27 1 -> 0", "SetReg 0 93 2 -> 0",
                               kRegion1Window, "SetReg 0 27 2 -> 0",
                               "SetResolution 0 320 240 100 60 -> 0", "GetReg 0 27 -> 0",
                               "GetReg 0 27 -> 0"}));
  EXPECT_EQ(Property(27), 2);
  EXPECT_EQ(Size(), (ImageSize{320, 240}));
}

// Must show: a region is only added directly above the highest one.
TEST_F(DualRegionTest, RegionFourWithoutRegionThreeIsRefused) {
  for (bool started : {false, true}) {
    SCOPED_TRACE(started ? "started" : "stopped");
    OpenWithBaseWindow(started);
    Enable(2, 320, 240);
    Select(4);
    ClearLog();
    EXPECT_EQ(Apply(1, 200, 100), -1);
    EXPECT_EQ(Geometry(), Lines{"GetReg 0 27 -> 0"}) << "nothing is sent";
    EXPECT_EQ(Property(93), 2);
    EXPECT_EQ(RegionSize(4), ImageSize{}) << "no channel 3";
    EXPECT_EQ(VarnelSDK_IsStarted(0), started ? 1 : 0);
    ASSERT_EQ(VarnelSDK_Close(0), 0);
  }
}

// Region 3 joins a set of two: property 93 grows, no stop.
TEST_F(DualRegionTest, RegionThreeJoinsASetOfTwoWithoutAStop) {
  OpenWithBaseWindow(true);
  Enable(2, 320, 240);
  Select(3);
  ClearLog();
  ASSERT_EQ(Apply(1, 200, 100, 8, 8), 0);
  EXPECT_EQ(Geometry(), (Lines{"GetReg 0 27 -> 0", "SetReg 0 93 3 -> 0",
                               "SetResolution 0 200 100 8 8 -> 0", "GetReg 0 27 -> 0",
                               "GetReg 0 27 -> 0"}));
  EXPECT_EQ(VarnelSDK_IsStarted(0), 1);
  EXPECT_EQ(Property(93), 3);
  EXPECT_EQ(RegionSize(3), (ImageSize{200, 100}));

  // A new window for an existing region: the set stays, the channel is
  // re-made for the new size.
  ClearLog();
  ASSERT_EQ(Apply(1, 100, 80, 8, 8), 0);
  EXPECT_EQ(Geometry(), (Lines{"GetReg 0 27 -> 0", "SetResolution 0 100 80 8 8 -> 0",
                               "GetReg 0 27 -> 0", "GetReg 0 27 -> 0"}));
  EXPECT_EQ(RegionSize(3), (ImageSize{100, 80}));
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
}

// Must show: on a started camera only the highest region can be removed; on a
// stopped one both calls change nothing.
TEST_F(DualRegionTest, RegionsAreRemovedOnlyFromTheTopOfAStartedCamera) {
  OpenWithBaseWindow(true);
  Enable(2, 320, 240);
  Enable(3, 200, 100);
  Select(2);
  ClearLog();
  EXPECT_EQ(Apply(0, 0, 0), -1) << "region 3 is still in the set";
  EXPECT_EQ(Geometry(), Lines{"GetReg 0 27 -> 0"});
  EXPECT_EQ(Property(93), 3);

  Select(3);
  ClearLog();
  ASSERT_EQ(Apply(0, 0, 0), 0);
  EXPECT_EQ(Geometry(), (Lines{"GetReg 0 27 -> 0", "SetReg 0 93 2 -> 0", "GetReg 0 27 -> 0"}));
  EXPECT_EQ(RegionSize(3), ImageSize{}) << "channel 2 deleted";

  Select(2);
  ClearLog();
  ASSERT_EQ(Apply(0, 0, 0), 0);
  EXPECT_EQ(Geometry(), (Lines{"GetReg 0 27 -> 0", "SetReg 0 93 1 -> 0", "SetReg 0 27 1 -> 0",
                               kRegion1Window, "GetReg 0 27 -> 0"}))
      << "back to the base region: region 1 selected and its window re-sent";
  EXPECT_EQ(RegionSize(2), ImageSize{}) << "channel 1 deleted";
  EXPECT_EQ(Property(93), 1);
  EXPECT_EQ(LogMatching({"Stop", "Start"}), Lines{}) << "no stop, no start";
  EXPECT_EQ(VarnelSDK_IsStarted(0), 1);

  // A region above the set is not in it: nothing happens.
  Select(4);
  ClearLog();
  EXPECT_EQ(Apply(0, 0, 0), 0);
  EXPECT_EQ(Geometry(), (Lines{"GetReg 0 27 -> 0", "GetReg 0 27 -> 0"}));
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
}

TEST_F(DualRegionTest, DisablingOnAStoppedCameraChangesNothingButRegionOne) {
  OpenWithBaseWindow(false);
  Enable(2, 320, 240);
  Enable(3, 200, 100);
  for (int32_t region : {2, 3}) {
    Select(region);
    ClearLog();
    EXPECT_EQ(Apply(0, 0, 0), 0) << "region " << region;
    EXPECT_EQ(Writes(), Lines{}) << "region " << region;
    EXPECT_EQ(Geometry(), (Lines{"GetReg 0 27 -> 0", "GetReg 0 27 -> 0"}));
  }
  EXPECT_EQ(Property(93), 3);
  EXPECT_EQ(RegionSize(3), (ImageSize{200, 100})) << "the channels stay";

  // Region 1 off resets the set and re-sends the mode.
  Select(1);
  ClearLog();
  ASSERT_EQ(Apply(0, 0, 0), 0);
  EXPECT_EQ(Geometry(), (Lines{"GetReg 0 27 -> 0", "SetReg 0 93 1 -> 0", "GetMode 0 -> 0",
                               "SetMode 0 5 -> 0", "GetReg 0 27 -> 0"}));
  EXPECT_EQ(Property(93), 1);
}

// Must show: binSkipActive blocks the stopped camera's disable.
TEST_F(DualRegionTest, AReductionBlocksTheStoppedCamerasDisable) {
  OpenCamera("type=10,fps=200");
  ASSERT_EQ(VarnelSDK_SetBinSkip(0, 1, 0), 0);
  ASSERT_EQ(Size(), (ImageSize{640, 512}));
  ClearLog();
  ASSERT_EQ(Apply(0, 0, 0), 0);
  EXPECT_EQ(Writes(), Lines{}) << "nothing is sent";
  EXPECT_EQ(Geometry(), (Lines{"GetReg 0 27 -> 0", "GetReg 0 27 -> 0"}));
  EXPECT_EQ(Size(), (ImageSize{640, 512}));
}

// Must show: region 0 is only allowed alone, and stops a started camera even
// when the size stays.
TEST_F(DualRegionTest, RegionZeroOnlyAloneAndAlwaysWithAStop) {
  OpenWithBaseWindow(true);
  Enable(2, 320, 240);
  Select(0);
  ClearLog();
  EXPECT_EQ(Apply(1, 640, 480, 16, 8), -1) << "two regions in the set";
  EXPECT_EQ(Geometry(), Lines{"GetReg 0 27 -> 0"});
  ASSERT_EQ(VarnelSDK_Close(0), 0);

  OpenWithBaseWindow(true);
  Select(0);
  ClearLog();
  ASSERT_EQ(Apply(1, 640, 480, 16, 8), 0) << "the size channel 0 already has";
  EXPECT_EQ(Geometry(), Join({{"GetReg 0 27 -> 0"},
                              kStop,
                              {"SetResolution 0 640 480 16 8 -> 0", "SetReg 0 27 1 -> 0"},
                              kStartTail,
                              {"GetReg 0 27 -> 0"}}));
  EXPECT_EQ(VarnelSDK_IsStarted(0), 1);
  EXPECT_EQ(Property(27), 1) << "the selection returns to region 1";

  // While region 0 holds a window, no region can be added.
  Select(2);
  ClearLog();
  EXPECT_EQ(Apply(1, 320, 240), -1);
  EXPECT_EQ(Geometry(), Lines{"GetReg 0 27 -> 0"});

  // Region 0 off on the started camera: back to region 1's window through a
  // restart without the regions.
  Select(0);
  ClearLog();
  ASSERT_EQ(Apply(0, 0, 0, 4, 2), 0);
  EXPECT_EQ(Geometry(), Join({{"GetReg 0 27 -> 0", "SetResolution 0 0 0 4 2 -> 0",
                               "SetReg 0 27 1 -> 0", kRegion1Window,
                               // the stop without the regions resets the set first
                               "SetReg 0 93 1 -> 0", "SetReg 0 27 1 -> 0", "Stop 0 -> 0"},
                              kStartTail,
                              {"GetReg 0 27 -> 0"}}));
  EXPECT_EQ(VarnelSDK_IsStarted(0), 1);
  EXPECT_EQ(Size(), (ImageSize{640, 480}));
  Select(2);
  EXPECT_EQ(Apply(1, 320, 240), 0) << "regions can be added again";
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
}

// Region 1 (or region 0 without region 1's window) off on a started camera:
// the full frame through RestartFullFrame, or nothing while region 0 holds a
// window.
TEST_F(DualRegionTest, RegionOneOffOnAStartedCamera) {
  OpenWithBaseWindow(true);
  Enable(2, 320, 240);
  Select(1);
  ClearLog();
  EXPECT_EQ(Apply(0, 0, 0), -1) << "region 2 is in the set";
  EXPECT_EQ(Geometry(), Lines{"GetReg 0 27 -> 0"});
  Select(2);
  ASSERT_EQ(Apply(0, 0, 0), 0);

  Select(1);
  ClearLog();
  ASSERT_EQ(Apply(0, 0, 0), 0);
  EXPECT_EQ(Geometry(), Join({{"GetReg 0 27 -> 0", "SetReg 0 93 1 -> 0", "SetReg 0 27 1 -> 0",
                               "Stop 0 -> 0", "GetMode 0 -> 0", "SetMode 0 5 -> 0"},
                              kStartTail,
                              {"GetReg 0 27 -> 0"}}))
      << "the full frame: stop without the regions, the mode re-sent, start";
  EXPECT_EQ(Size(), (ImageSize{1280, 1024}));
  ResolutionRecord record = {};
  ASSERT_EQ(VarnelSDK_GetResolution(0, &record), 0);
  EXPECT_EQ(record.active, 0);
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
}

// StopCamera resets the set of a running dual-region camera; region
// 1's window stays saved.
TEST_F(DualRegionTest, TheStopResetsTheSetAndDeletesTheRegionChannels) {
  OpenWithBaseWindow(true);
  Enable(2, 320, 240);
  Enable(3, 200, 100);
  ClearLog();
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
  EXPECT_EQ(Geometry(), (Lines{"SetReg 0 93 1 -> 0", "SetReg 0 27 1 -> 0", "Stop 0 -> 0"}));
  EXPECT_EQ(RegionSize(2), ImageSize{});
  EXPECT_EQ(RegionSize(3), ImageSize{});
  // roiCount is 1 again: region 2 rebuilds the set from region 1's window.
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  Select(2);
  ClearLog();
  ASSERT_EQ(Apply(1, 320, 240), 0);
  EXPECT_EQ(LogMatching({"SetReg 0 93", "SetResolution"}),
            (Lines{"SetReg 0 93 2 -> 0", kRegion1Window, "SetResolution 0 320 240 0 0 -> 0"}));
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
}

// A stored trigger mode is reset to free running first when a
// running dual-region camera with a region channel stops.
TEST_F(DualRegionTest, TheStopOfARegionSetResetsTheTriggerFirst) {
  OpenWithBaseWindow(true);
  Enable(2, 320, 240);
  ASSERT_EQ(VarnelSDK_SetTrigger(0, 0), 0);
  ClearLog();
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
  EXPECT_EQ(Geometry(), (Lines{"SetReg 0 53 1 -> 0", "SetReg 0 29 3 -> 0", "SetReg 0 93 1 -> 0",
                               "SetReg 0 27 1 -> 0", "Stop 0 -> 0"}));
  int32_t trigger = -1;
  ASSERT_EQ(VarnelSDK_GetTrigger(0, &trigger), 0);
  EXPECT_EQ(trigger, 3);
}

// The device refuses region 2's window: the rules report it (SetResolution
// answers -1) and the set keeps its new count, but the channel takes no size
// the device did not accept (choice, region_rules.h): a new channel stays
// 0 x 0, an existing one keeps its size, so that no consumer reads a frame as
// larger than the device's buffers.
TEST_F(DualRegionTest, ARefusedRegionWindowSizesNoChannel) {
  OpenWithBaseWindow(true);
  Select(2);
  ClearLog();
  EXPECT_EQ(Apply(1, 2000, 240), -1);
  EXPECT_EQ(LogMatching({"SetResolution", "SetReg 0 93", "Start"}),
            (Lines{"SetReg 0 93 2 -> 0", kRegion1Window, "SetResolution 0 2000 240 0 0 -> 5",
                   "Start 0 -> 0"}))
      << "restarted after the refusal";
  EXPECT_EQ(RegionSize(2), (ImageSize{0, 0})) << "the channel exists, without a size";
  EXPECT_EQ(VarnelSDK_IsStarted(0), 1);
  EXPECT_EQ(Property(93), 2);

  Select(2);  // the restart returned the selection to region 1
  ASSERT_EQ(Apply(1, 320, 240), 0);
  EXPECT_EQ(RegionSize(2), (ImageSize{320, 240}));
  EXPECT_EQ(Apply(1, 4000, 3000), -1);
  EXPECT_EQ(RegionSize(2), (ImageSize{320, 240})) << "the accepted size stays";
  // A snapshot of the region reads its frames at the accepted size.
  const std::string bmp = TempDir() + "/region2.bmp";
  ASSERT_EQ(VarnelSDK_SaveToFile(0, bmp.c_str()), 0);
  std::ifstream in(bmp, std::ios::binary | std::ios::ate);
  EXPECT_EQ(static_cast<int64_t>(in.tellg()), 54 + 320 * 3 * 240);
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
}

// Sound behaviour: whichever step of a rule fails, the camera can be stopped,
// started and closed afterwards.
TEST_F(DualRegionTest, EveryFailingStepLeavesAUsableCamera) {
  struct Step {
    const char* name;
    const char* entry;
    int nth;  // which call of the entry point from the request on
    int32_t region;
    int32_t active;
    bool withRegion2;  // region 2 already in the set
    bool withRegion0 = false;  // region 0 holds a window
  };
  const Step steps[] = {
      {"reading the selection", "GetReg.27", 1, 2, 1, false},
      {"the stop", "Stop", 1, 2, 1, false},
      {"27 = 1 of the rebuild", "SetReg.27", 1, 2, 1, false},
      {"93 = 2", "SetReg.93", 1, 2, 1, false},
      {"region 1's window", "SetResolution", 1, 2, 1, false},
      {"27 = 2", "SetReg.27", 2, 2, 1, false},
      {"region 2's window", "SetResolution", 2, 2, 1, false},
      {"the channel's region index", "GetReg.27", 2, 2, 1, false},
      {"27 = 1 of the finish", "SetReg.27", 3, 2, 1, false},
      {"the restart", "Start", 1, 2, 1, false},
      {"93 = 3", "SetReg.93", 1, 3, 1, true},
      {"region 1's window on a started camera", "SetResolution", 1, 1, 1, false},
      {"region 0's stop", "Stop", 1, 0, 1, false},
      {"93 of a removal", "SetReg.93", 1, 2, 0, true},
      {"27 = 1 of a removal", "SetReg.27", 1, 2, 0, true},
      {"region 1's window of a removal", "SetResolution", 1, 2, 0, true},
      {"the full frame's stop", "Stop", 1, 1, 0, false},
      {"the full frame's mode", "SetMode", 1, 1, 0, false},
      {"the full frame's start", "Start", 1, 1, 0, false},
      // region 0 off: its window is gone from the device before these steps
      {"region 0's window off", "SetResolution", 1, 0, 0, false, true},
      {"27 = 1 after region 0", "SetReg.27", 1, 0, 0, false, true},
      {"region 1's window after region 0", "SetResolution", 2, 0, 0, false, true},
      {"the stop after region 0", "Stop", 1, 0, 0, false, true},
      {"the start after region 0", "Start", 1, 0, 0, false, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    OpenWithBaseWindow(true);
    if (step.withRegion2) Enable(2, 320, 240);
    if (step.withRegion0) Enable(0, 640, 480, 16, 8);
    Select(step.region);
    FailOnce(step.entry, step.nth);
    ClearLog();
    EXPECT_EQ(Apply(step.active, step.active == 1 ? 320 : 0, step.active == 1 ? 240 : 0), -1);
    EXPECT_TRUE(LoggedFailure()) << "the step was reached";
    ExpectUsable();
  }

  // The mode of a window on a camera whose mode was never applied (the start
  // re-sends it without counting it as applied).
  OpenCamera("type=10,fps=200");
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  FailOnce("SetMode", 1);
  EXPECT_EQ(Apply(1, 640, 480), -1);
  EXPECT_TRUE(LoggedFailure());
  EXPECT_EQ(VarnelSDK_IsStarted(0), 0) << "stopped for the window, and left stopped";
  ExpectUsable();
}

}  // namespace
}  // namespace sensortest
