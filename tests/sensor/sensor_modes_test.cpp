// Sensor modes and trigger modes against the virtual camera: the tables of
// every model, the firmware and variant conditions, and the exact device
// traffic of each request.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "sensor_fixture.h"

namespace sensortest {
namespace {

// The mode number is the index, so mode 5 is 1280 x 1024. There are ten entries for modes 0 to 9,
// so a mode must be known to be accepted before it is looked up here.
const ImageSize kStandardSizes[10] = {{320, 240},   {640, 480},   {752, 480},   {800, 600},
                                      {1024, 768},  {1280, 1024}, {1600, 1200}, {2048, 1536},
                                      {2592, 1944}, {3840, 2748}};

class SensorModeTest : public SensorTest {};

TEST_F(SensorModeTest, EveryModelAcceptsExactlyItsModes) {
  struct Model {
    int32_t type;
    std::set<int32_t> modes;
  };
  const Model models[] = {
      {1, {1, 3, 4, 5, 6, 7, 8}},    {2, {1, 3, 4, 5, 6, 7}},       {3, {1, 3, 4, 5}},
      {4, {1, 3, 4, 5}},             {5, {0, 1, 2}},                {6, {0, 1, 2}},
      {7, {1, 3, 4, 5, 6}},          {8, {1, 3, 4, 5, 6, 7, 8}},    {9, {1, 3, 4, 5}},
      {10, {1, 3, 4, 5}},            {11, {1, 3, 4, 5, 6, 7, 8, 9}}, {12, {1, 3, 4, 5, 6, 7, 8, 9}},
      {28, {1, 3, 4, 5, 6}},         {29, {1, 3, 4, 5, 6}},
      // unlisted models accept no mode at all
      {0, {}},                       {13, {}},                      {27, {}},
      {30, {}},
  };
  for (const Model& model : models) {
    OpenCamera("type=" + std::to_string(model.type));
    // The size found after opening is the expectation until the first accepted mode replaces it.
    // For a model with an empty set it has to hold through all twelve requests.
    ImageSize expected = Size();
    // Modes -1 and 10 lie just outside the size table and have to be refused by every model.
    for (int32_t mode = -1; mode <= 10; ++mode) {
      SCOPED_TRACE("type " + std::to_string(model.type) + " mode " + std::to_string(mode));
      // Emptying the log for each request lets the comparisons below cover the traffic of this one
      // mode only.
      ClearLog();
      const bool valid = model.modes.count(mode) == 1;
      ASSERT_EQ(VarnelSDK_SetMode(0, mode), valid ? 0 : -1);
      if (valid) {
        EXPECT_EQ(Log(), Lines{"SetMode 0 " + std::to_string(mode) + " -> 0"});
        // The expected size carries over to later passes. On type 3, mode 5 sets 1280 x 1024, and
        // the refused modes 6 to 10 must still report that size.
        expected = kStandardSizes[mode];
      } else {
        EXPECT_EQ(Log(), Lines{}) << "a refused mode is not sent";
      }
      EXPECT_EQ(Size(), expected) << "channel 0 follows accepted modes only";
    }
    // The next pass configures another model, and the virtual camera refuses a new configuration
    // while a camera is open. TearDown closes camera 0 once more but ignores the result.
    ASSERT_EQ(VarnelSDK_Close(0), 0);
  }
}

TEST_F(SensorModeTest, AStartedCameraRefusesModeChanges) {
  OpenCamera("type=3,fps=200");
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  // Start has device traffic of its own. With that removed, an empty log shows that the busy
  // camera was refused without a call to the device.
  ClearLog();
  EXPECT_EQ(VarnelSDK_SetMode(0, 3), VARNEL_ERR_BUSY);
  EXPECT_EQ(Log(), Lines{});
  EXPECT_EQ(Size(), (ImageSize{1280, 1024}));
  EXPECT_EQ(VarnelSDK_Stop(0), 0);
}

TEST_F(SensorModeTest, ARefusedModeStillCountsAsAppliedAndChangesNoSize) {
  // A camera that was never given a mode has it re-sent by the start.
  OpenCamera("type=3");
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  // Start reads the mode from the device and sends the same value back, which is 5 on a type 3
  // camera that has just been opened.
  EXPECT_EQ(LogMatching({"GetMode", "SetMode"}), (Lines{"GetMode 0 -> 0", "SetMode 0 5 -> 0"}));
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
  ASSERT_EQ(VarnelSDK_Close(0), 0);

  OpenCamera("type=3,fail.SetMode=7");
  // The device's own code, here 7, comes back to the caller unchanged.
  EXPECT_EQ(VarnelSDK_SetMode(0, 3), 7);
  EXPECT_EQ(Log(), Lines{"SetMode 0 3 -> 7"});
  EXPECT_EQ(Size(), (ImageSize{1280, 1024})) << "size unchanged";
  // With the failure lifted, a SetMode sent by Start would succeed and appear in the log, so the
  // empty list below means that Start did not send one.
  ASSERT_EQ(qel_sim_unfail(0, "SetMode"), 0);
  ClearLog();
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  EXPECT_EQ(LogMatching({"GetMode", "SetMode"}), Lines{}) << "the refused mode counted as applied";
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
  // The kit's mode stayed 5: halving gives half of 1280 x 1024, not of 800 x 600.
  ASSERT_EQ(VarnelSDK_SetBinSkip(0, 1, 0), 0);
  // Had mode 3 been taken over as the base, halving 800 x 600 would have given 400 x 300.
  EXPECT_EQ(Size(), (ImageSize{640, 512}));
}

TEST_F(SensorModeTest, AWindowOnRegionOneKeepsItsSizeAcrossModeChanges) {
  struct Case {
    int32_t active;
    ImageSize afterMode;
  };
  // Only active 1 is a window; any other value is the full frame.
  const Case cases[] = {{1, {640, 480}}, {0, {800, 600}}, {7, {800, 600}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("active " + std::to_string(c.active));
    OpenCamera("type=3");
    ASSERT_EQ(VarnelSDK_SetMode(0, 5), 0);
    EXPECT_EQ(Size(), (ImageSize{1280, 1024}));
    // Every case begins with an active window of 640 x 480, so the second request alone decides
    // whether the region is still a window when the mode changes.
    const ResolutionRecord window = {1, 640, 480, 0, 0};
    ASSERT_EQ(VarnelSDK_SetResolution(0, &window), 0);
    const ResolutionRecord request = {c.active, 640, 480, 0, 0};
    ASSERT_EQ(VarnelSDK_SetResolution(0, &request), 0);
    ClearLog();
    ASSERT_EQ(VarnelSDK_SetMode(0, 3), 0);
    // The mode goes to the device in the same way in all three cases. Only the size that the kit
    // reports afterwards depends on the window.
    EXPECT_EQ(Log(), Lines{"SetMode 0 3 -> 0"});
    EXPECT_EQ(Size(), c.afterMode);
    ASSERT_EQ(VarnelSDK_Close(0), 0);
  }
}

TEST_F(SensorModeTest, ModeAndModeListComeFromTheDevice) {
  OpenCamera("type=3");
  int32_t mode = -1;
  ASSERT_EQ(VarnelSDK_GetMode(0, &mode), 0);
  EXPECT_EQ(mode, 5);
  ASSERT_EQ(VarnelSDK_SetMode(0, 4), 0);
  ASSERT_EQ(VarnelSDK_GetMode(0, &mode), 0);
  EXPECT_EQ(mode, 4);
  int32_t count = -1;
  int32_t modes[10] = {};
  ASSERT_EQ(VarnelSDK_GetModeList(0, &count, modes), 0);
  ASSERT_EQ(count, 4);
  EXPECT_EQ(std::vector<int32_t>(modes, modes + 4), (std::vector<int32_t>{1, 3, 4, 5}));
  // The log covers the whole sequence. The second GetMode reaches the device again and is not
  // answered from the mode that was just set.
  EXPECT_EQ(Log(),
            (Lines{"GetMode 0 -> 0", "SetMode 0 4 -> 0", "GetMode 0 -> 0", "GetModeList 0 -> 0"}));

  ClearLog();
  EXPECT_EQ(VarnelSDK_GetMode(0, nullptr), VARNEL_ERR_ARGUMENT);
  EXPECT_EQ(VarnelSDK_GetModeList(0, nullptr, modes), VARNEL_ERR_ARGUMENT);
  EXPECT_EQ(VarnelSDK_GetModeList(0, &count, nullptr), VARNEL_ERR_ARGUMENT);
  EXPECT_EQ(Log(), Lines{}) << "null outputs are refused before the device is asked";

  ASSERT_EQ(qel_sim_fail(0, "GetMode", 9), 0);
  // Resetting the variable is not needed for the check below, which looks at the returned code
  // alone.
  mode = -1;
  EXPECT_EQ(VarnelSDK_GetMode(0, &mode), 9) << "the device's code";
}

// ---- Trigger modes -----------------------------------------------------------------

class TriggerTest : public SensorTest {
 protected:
  // A failed call is recorded and -1 is returned. EXPECT is required here because the ASSERT
  // macros return without a value and so compile only in functions returning void.
  static int32_t Stored() {
    int32_t mode = -1;
    EXPECT_EQ(VarnelSDK_GetTrigger(0, &mode), 0);
    return mode;
  }
};

// Each mode asked for on a camera in free running (trigger mode 3).
TEST_F(TriggerTest, EveryModelAcceptsItsModesFromFreeRunning) {
  constexpr int32_t A = VARNEL_ERR_ARGUMENT;
  constexpr int32_t F = -1;  // firmware or variant too old
  struct Row {
    const char* camera;
    int32_t codes[8];          // modes -1 to 6
    // It is null where no read may happen: types 1 and 8 take modes 4 and 5 unconditionally, types
    // 11 and 12 with variant 0 are refused before the read, and the other models do not have these
    // modes.
    const char* firmwareRead;  // log line of the firmware read of modes 4 and 5, or null
  };
  const Row rows[] = {
      {"type=1", {A, 0, 0, 0, 0, 0, 0, A}, nullptr},
      {"type=8", {A, 0, 0, 0, 0, 0, 0, A}, nullptr},
      {"type=2,fw=2827", {A, 0, 0, 0, 0, F, F, A}, "GetReg 0 80 -> 0"},
      {"type=2,fw=2828", {A, 0, 0, 0, 0, 0, 0, A}, "GetReg 0 80 -> 0"},
      {"type=2,fw=2828,fail.GetReg.80=-3", {A, 0, 0, 0, 0, F, F, A}, "GetReg 0 80 -> -3"},
      {"type=11,variant=0,fw=6921", {A, 0, 0, 0, 0, F, F, A}, nullptr},
      {"type=11,variant=1,fw=6920", {A, 0, 0, 0, 0, F, F, A}, "GetReg 0 80 -> 0"},
      {"type=11,variant=1,fw=6921", {A, 0, 0, 0, 0, 0, 0, A}, "GetReg 0 80 -> 0"},
      {"type=12,variant=0,fw=6921", {A, 0, 0, 0, 0, F, F, A}, nullptr},
      {"type=12,variant=1,fw=6920", {A, 0, 0, 0, 0, F, F, A}, "GetReg 0 80 -> 0"},
      {"type=12,variant=1,fw=6921", {A, 0, 0, 0, 0, 0, 0, A}, "GetReg 0 80 -> 0"},
      // the other models: 0 to 3, no conditions (variant and firmware not looked at)
      {"type=3", {A, 0, 0, 0, 0, A, A, A}, nullptr},
      {"type=6,variant=1,fw=9999", {A, 0, 0, 0, 0, A, A, A}, nullptr},
      {"type=9", {A, 0, 0, 0, 0, A, A, A}, nullptr},
      {"type=29", {A, 0, 0, 0, 0, A, A, A}, nullptr},
      {"type=30", {A, 0, 0, 0, 0, A, A, A}, nullptr},
  };
  for (const Row& row : rows) {
    OpenCamera(row.camera);
    for (int32_t mode = -1; mode <= 6; ++mode) {
      SCOPED_TRACE(std::string(row.camera) + " mode " + std::to_string(mode));
      // The codes begin at mode -1, so mode 4 is found at index 5 and mode 6 at index 7.
      const int32_t code = row.codes[mode + 1];
      ClearLog();
      EXPECT_EQ(VarnelSDK_SetTrigger(0, mode), code);
      Lines traffic;
      // The firmware read comes before the write and happens even if the mode is then refused.
      // With type 2 and firmware 2827, mode 4 logs the read alone; with 2828 it logs the read and
      // then the write of register 29.
      if ((mode == 4 || mode == 5) && row.firmwareRead != nullptr) {
        traffic.push_back(row.firmwareRead);
      }
      if (code == 0) traffic.push_back("SetReg 0 29 " + std::to_string(mode) + " -> 0");
      EXPECT_EQ(Log(), traffic);
      // A refused mode leaves the stored 3 in place, and so does mode 1 although it is accepted
      // and written. Accepting mode 2, by contrast, stores 2.
      EXPECT_EQ(Stored(), code == 0 && mode != 1 ? mode : 3);
      // Without this step mode 2 would be asked for from mode 0, which types 1 and 8 refuse. The
      // write it causes is cleared from the log at the next pass.
      ASSERT_EQ(VarnelSDK_SetTrigger(0, 3), 0) << "back to free running";
    }
    ASSERT_EQ(VarnelSDK_Close(0), 0);
  }
}

TEST_F(TriggerTest, SelfStartingModesAreEnteredFromFreeRunningOnly) {
  struct Step {
    int32_t mode;
    int32_t code;
  };
  struct Case {
    const char* camera;
    std::vector<Step> steps;
    // This is the log of all steps together. A step refused for its state adds no write, so the
    // four steps of type 8 leave three lines.
    Lines traffic;
    int32_t stored;
  };
  const Case cases[] = {
      {"type=8",
       {{0, 0}, {2, VARNEL_ERR_ARGUMENT}, {3, 0}, {2, 0}},
       {"SetReg 0 29 0 -> 0", "SetReg 0 29 3 -> 0", "SetReg 0 29 2 -> 0"},
       2},
      // mode 1 is allowed from any mode, sent, and never stored
      {"type=1", {{0, 0}, {1, 0}}, {"SetReg 0 29 0 -> 0", "SetReg 0 29 1 -> 0"}, 0},
      // the firmware is checked before the state
      {"type=2,fw=2828",
       {{0, 0}, {5, VARNEL_ERR_ARGUMENT}},
       {"SetReg 0 29 0 -> 0", "GetReg 0 80 -> 0"},
       0},
      {"type=11,variant=1,fw=6921",
       {{2, 0}, {4, VARNEL_ERR_ARGUMENT}},
       {"SetReg 0 29 2 -> 0", "GetReg 0 80 -> 0"},
       2},
      // the other models have no such rule
      {"type=3", {{0, 0}, {2, 0}}, {"SetReg 0 29 0 -> 0", "SetReg 0 29 2 -> 0"}, 2},
      // the mode is stored before the write, also when the write fails
      {"type=1,fail.SetReg.29=-5", {{0, -5}}, {"SetReg 0 29 0 -> -5"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.camera);
    OpenCamera(c.camera);
    for (const Step& step : c.steps) {
      EXPECT_EQ(VarnelSDK_SetTrigger(0, step.mode), step.code) << "mode " << step.mode;
    }
    EXPECT_EQ(Log(), c.traffic);
    // In the last case the request returned -5, yet the kit reports 0 and no longer 3.
    EXPECT_EQ(Stored(), c.stored);
    ASSERT_EQ(VarnelSDK_Close(0), 0);
  }
}

TEST_F(TriggerTest, GetTriggerReportsTheStoredModeWithoutAskingTheDevice) {
  OpenCamera("type=1");
  EXPECT_EQ(Stored(), 3) << "free running after open";
  // This changes register 29 in the device behind the kit's back. The kit still answers 3, which
  // can only come from its own copy.
  ASSERT_EQ(qel_sim_set_prop(0, 29, 0), 0);
  EXPECT_EQ(Stored(), 3) << "the device is not asked";
  EXPECT_EQ(VarnelSDK_GetTrigger(0, nullptr), VARNEL_ERR_ARGUMENT);
  EXPECT_EQ(Log(), Lines{});
}

}  // namespace
}  // namespace sensortest
