// The window of the sensor and the image size of the selected region, against
// the virtual camera: when a running camera is restarted, what is sent to the
// device, and what the region models answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sensor_fixture.h"

namespace sensortest {
namespace {

// Puts a record into a fixed order (active, width, height, offsetX, offsetY), so one comparison
// covers the whole record and a failure prints the five numbers together. Expected lists in the
// tests must keep this order.
std::vector<int32_t> Fields(const ResolutionRecord& r) {
  return {r.active, r.width, r.height, r.offsetX, r.offsetY};
}

class ResolutionTest : public SensorTest {
 protected:
  // Builds the record by position, so the initializer depends on the field order of
  // ResolutionRecord: Apply(1, 640, 480, 16, 8) asks for a 640 x 480 window at x 16, y 8. The
  // SDK's code is returned unchecked because many tests expect a refusal.
  static int32_t Apply(int32_t active, int32_t width, int32_t height, int32_t x = 0,
                       int32_t y = 0) {
    const ResolutionRecord record = {active, width, height, x, y};
    return VarnelSDK_SetResolution(0, &record);
  }
};

// The restart of a started camera as the device sees it: stop, re-sent mode
// (the start does not count as applying it), then the start sizing channel 0
// from the device.
const Lines kRestartHead = {"Stop 0 -> 0", "GetMode 0 -> 0", "SetMode 0 8 -> 0"};
// Kept apart from the head because an accepted or refused window is sent between the two, after
// the mode and before the start. A return to the full frame sends no window, so there the two
// parts follow each other directly.
const Lines kRestartTail = {"GetBinSkip 0 -> 0", "GetReg 0 96 -> 0", "Start 0 -> 0"};

// Concatenates the parts in call order, which lets a test mix the restart constants with braced
// literals. The result is compared as a whole, so a missing, additional or reordered device call
// fails the test.
Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST_F(ResolutionTest, OnlyAWindowOfAnotherSizeRestartsARunningCamera) {
  OpenCamera("type=1,fps=200");
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  ClearLog();
  // The camera runs at 2592 x 1944, so 640 x 480 is another size and forces the restart. The read
  // of property 27 at the end of the expected traffic belongs to storing the accepted window for
  // the selected region.
  ASSERT_EQ(Apply(1, 640, 480, 16, 8), 0);
  EXPECT_EQ(Geometry(), Join({kRestartHead, {"SetResolution 0 640 480 16 8 -> 0"}, kRestartTail,
                              {"GetReg 0 27 -> 0"}}));
  EXPECT_EQ(VarnelSDK_IsStarted(0), 1);
  EXPECT_EQ(Size(), (ImageSize{640, 480}));
  EXPECT_EQ(Fields(Resolution()), (std::vector<int32_t>{1, 640, 480, 16, 8}));

  ClearLog();
  // Only the offsets differ from the previous call (16, 8 becomes 32, 16). The size still matches
  // the running 640 x 480, so the window is sent to the running camera.
  ASSERT_EQ(Apply(1, 640, 480, 32, 16), 0) << "moving the window";
  EXPECT_EQ(Geometry(), (Lines{"SetResolution 0 640 480 32 16 -> 0", "GetReg 0 27 -> 0"}))
      << "no stop, no start, no re-sent mode";
  EXPECT_EQ(Size(), (ImageSize{640, 480}));
  EXPECT_EQ(VarnelSDK_Stop(0), 0);
}

TEST_F(ResolutionTest, AnyActiveButOneReturnsARunningCameraToTheFullFrame) {
  // Zero, a positive value and a negative one: only 1 means "use the window", and the other values
  // take the full-frame path.
  for (int32_t active : {0, 7, -3}) {
    SCOPED_TRACE("active " + std::to_string(active));
    OpenCamera("type=1,fps=200");
    ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
    // A window has to be in force first; otherwise the camera would already run at 2592 x 1944 and
    // the return to the full frame would not show as a change of size.
    ASSERT_EQ(Apply(1, 640, 480, 16, 8), 0);
    ClearLog();
    ASSERT_EQ(Apply(active, 0, 0, 0, 0), 0);
    // Head and tail join with no SetResolution between them: re-sending mode 8 is what brings the
    // device back from 640 x 480 to 2592 x 1944.
    EXPECT_EQ(Geometry(), Join({kRestartHead, kRestartTail, {"GetReg 0 27 -> 0"}}))
        << "the re-sent mode is the only change sent";
    EXPECT_EQ(VarnelSDK_IsStarted(0), 1);
    EXPECT_EQ(Size(), (ImageSize{2592, 1944}));
    EXPECT_EQ(Fields(Resolution()), (std::vector<int32_t>{active, 2592, 1944, 0, 0}))
        << "the value is stored as given";
    ASSERT_EQ(VarnelSDK_Stop(0), 0);
    ASSERT_EQ(VarnelSDK_Close(0), 0);
  }
}

TEST_F(ResolutionTest, FullFrameOnAStoppedCameraSendsNothingUntilTheNextStart) {
  OpenCamera("type=1,fps=200");
  ASSERT_EQ(Apply(1, 640, 480, 16, 8), 0);
  ClearLog();
  // Same numbers as the window in force, but with active 0. The numbers play no part in the
  // result: the stored active becomes 0 and the frame size to expect becomes 2592 x 1944.
  ASSERT_EQ(Apply(0, 640, 480, 16, 8), 0);
  EXPECT_EQ(Writes(), Lines{});
  EXPECT_EQ(Geometry(), Lines{"GetReg 0 27 -> 0"});
  // The two queries disagree on purpose until the next start: GetResolution reports the window the
  // device holds, 640 x 480 at 16, 8, while GetSize reports the coming full frame.
  EXPECT_EQ(Fields(Resolution()), (std::vector<int32_t>{0, 640, 480, 16, 8}))
      << "the device still holds its window";
  EXPECT_EQ(Size(), (ImageSize{2592, 1944}))
      << "the size of the frames to come, not that of the window the start drops";

  ClearLog();
  // Mode 8 has to go out before the start, since no other call in this traffic removes the window
  // from the device.
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  EXPECT_EQ(LogMatching({"GetMode", "SetMode", "Start"}),
            (Lines{"GetMode 0 -> 0", "SetMode 0 8 -> 0", "Start 0 -> 0"}))
      << "the start drops the window";
  EXPECT_EQ(Size(), (ImageSize{2592, 1944}));
  EXPECT_EQ(VarnelSDK_Stop(0), 0);
}

TEST_F(ResolutionTest, WidthZeroIsRefusedWithoutSendingAWindow) {
  OpenCamera("type=1,fps=200");
  EXPECT_EQ(Apply(1, 0, 480), -1);
  EXPECT_EQ(Log(), Lines{}) << "stopped: nothing at all";
  EXPECT_EQ(Fields(Resolution()), (std::vector<int32_t>{0, 2592, 1944, 0, 0}));

  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  ClearLog();
  // Width 0 differs from the running 2592, so the stop happens before the refusal. The restart
  // must still be completed, or a bad argument would leave a running camera stopped. The usual
  // closing read of property 27 is absent because there is no window to store.
  EXPECT_EQ(Apply(1, 0, 480), -1);
  EXPECT_EQ(Geometry(), Join({kRestartHead, kRestartTail}))
      << "a started camera is stopped for the other size and started again (the start "
         "re-sends the mode, which nothing has applied yet); no window is sent";
  EXPECT_EQ(VarnelSDK_IsStarted(0), 1);
  EXPECT_EQ(Size(), (ImageSize{2592, 1944}));
  EXPECT_EQ(VarnelSDK_Stop(0), 0);
}

TEST_F(ResolutionTest, FailuresKeepTheSizeAndTheStoredActive) {
  // One refused 640 x 480 window per case. A "fail." entry in the camera string is in force from
  // opening on, while failAfterStart is set only once the camera runs.
  struct Case {
    const char* name;
    const char* camera;
    bool started;
    const char* failAfterStart;  // entry point failed with 5 once the camera runs
    int32_t code;
    Lines traffic;
    bool startedAfter;
  };
  // The step that fails decides the outcome. A window refused by the device passes its code 5 on,
  // and a started camera still goes through the restart tail. A failing mode read becomes
  // VARNEL_ERR_ARGUMENT and ends the sequence before the start, so a camera stopped for the window
  // stays stopped.
  const Case cases[] = {
      {"device refuses the window, stopped", "type=1,fail.SetResolution=5", false, nullptr, 5,
       {"GetMode 0 -> 0", "SetMode 0 8 -> 0", "SetResolution 0 640 480 0 0 -> 5"}, false},
      {"device refuses the window, started: restarted first", "type=1,fps=200,fail.SetResolution=5",
       true, nullptr, 5, Join({kRestartHead, {"SetResolution 0 640 480 0 0 -> 5"}, kRestartTail}),
       true},
      {"mode cannot be re-sent, stopped", "type=1,fail.GetMode=5", false, nullptr,
       VARNEL_ERR_ARGUMENT, {"GetMode 0 -> 5"}, false},
      {"mode cannot be re-sent, started: stays stopped", "type=1,fps=200", true, "GetMode",
       VARNEL_ERR_ARGUMENT, {"Stop 0 -> 0", "GetMode 0 -> 5"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenCamera(c.camera);
    if (c.started) {
      ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
    }
    // GetMode cannot be made to fail from opening on in the started case: the first start reads
    // the mode itself and would fail before Apply is reached.
    if (c.failAfterStart != nullptr) {
      ASSERT_EQ(qel_sim_fail(0, c.failAfterStart, 5), 0);
    }
    ClearLog();
    EXPECT_EQ(Apply(1, 640, 480), c.code);
    EXPECT_EQ(Geometry(), c.traffic);
    EXPECT_EQ(VarnelSDK_IsStarted(0), c.startedAfter ? 1 : 0);
    EXPECT_EQ(Size(), (ImageSize{2592, 1944}));
    EXPECT_EQ(Resolution().active, 0) << "region 1 stays without a window";
    // The result is not checked because three of the four cases leave the camera stopped already.
    VarnelSDK_Stop(0);
    ASSERT_EQ(VarnelSDK_Close(0), 0);
  }
}

TEST_F(ResolutionTest, TheRegionAndTheFrameTimingComeAfterTheDeviceAcceptedTheWindow) {
  // Only the read of property 27 fails, and it follows the accepted window. The caller gets -1,
  // not the device's -3, and the log shows no call that takes the window back.
  OpenCamera("type=1,fail.GetReg.27=-3");
  EXPECT_EQ(Apply(1, 640, 480), -1);
  EXPECT_EQ(LogMatching({"SetResolution", "GetReg 0 27"}),
            (Lines{"SetResolution 0 640 480 0 0 -> 0", "GetReg 0 27 -> -3"}));
  ASSERT_EQ(VarnelSDK_Close(0), 0);

  // One step further: the region is read and the record stored, then CalcFps fails. The answer is
  // -1 although the new window is in force, so a caller cannot conclude from -1 that nothing
  // changed.
  OpenCamera("type=1,fail.CalcFps=4");
  EXPECT_EQ(Apply(1, 640, 480), -1) << "the frame timing cannot be renewed";
  EXPECT_EQ(LogMatching({"SetResolution", "GetReg 0 27", "CalcFps"}),
            (Lines{"SetResolution 0 640 480 0 0 -> 0", "GetReg 0 27 -> 0", "CalcFps 0 -> 4"}));
  EXPECT_EQ(Resolution().active, 1) << "stored before the timing";
  EXPECT_EQ(Size(), (ImageSize{640, 480})) << "the device holds the window";
}

TEST_F(ResolutionTest, RegionNumbersOutsideZeroToFiveAreRefused) {
  OpenCamera("type=1");
  ASSERT_EQ(qel_sim_set_prop(0, 27, 6), 0);
  // The value -7 is a marker that no valid answer contains, so a partial write to the output shows
  // up.
  ResolutionRecord record = {-7, -7, -7, -7, -7};
  EXPECT_EQ(VarnelSDK_GetResolution(0, &record), -1);
  EXPECT_EQ(Fields(record), (std::vector<int32_t>{-7, -7, -7, -7, -7})) << "untouched";
  int32_t width = -7, height = -7;
  EXPECT_EQ(VarnelSDK_GetSize(0, &width, &height), -1);
  EXPECT_EQ(width, -7);
  // One read of property 27 per call and nothing after it: number 6 is refused before property 96
  // or the device's window is asked for.
  EXPECT_EQ(Log(), (Lines{"GetReg 0 27 -> 0", "GetReg 0 27 -> 0"}));

  // The other side of the range. Unlike the two queries above, setting a window reads the region
  // number only after the device has accepted the window, so the refusal comes with SetResolution
  // already in the log.
  ASSERT_EQ(qel_sim_set_prop(0, 27, -1), 0);
  ClearLog();
  EXPECT_EQ(Apply(1, 640, 480), -1) << "nothing to store the value in";
  EXPECT_EQ(LogMatching({"SetResolution", "GetReg 0 27"}),
            (Lines{"SetResolution 0 640 480 0 0 -> 0", "GetReg 0 27 -> 0"}));
}

TEST_F(ResolutionTest, MultiRegionModelsHandTheWindowToTheirRegionRules) {
  struct Case {
    const char* camera;
    Lines traffic;  // of a 640 x 480 window on the stopped camera's region 1
  };
  // The rules themselves are tested in region_rules_*_test.cpp; here only
  // the hand-over: independent regions answer what their rules answer and
  // nothing follows; dual-region models go on to record roiActive and to
  // renew the wait limit (the read of property 27, then the timing reads).
  const Case cases[] = {
      {"type=1,multiroi=1",
       {"GetReg 0 27 -> 0", "GetReg 0 96 -> 0", "GetMode 0 -> 0", "SetMode 0 8 -> 0",
        "SetResolution 0 640 480 0 0 -> 0"}},
      {"type=9",
       {"GetReg 0 27 -> 0", "GetMode 0 -> 0", "SetMode 0 5 -> 0",
        "SetResolution 0 640 480 0 0 -> 0", "GetReg 0 27 -> 0"}},
      {"type=29,multiroi=1",
       {"GetReg 0 27 -> 0", "GetReg 0 96 -> 0", "GetMode 0 -> 0", "SetMode 0 6 -> 0",
        "SetResolution 0 640 480 0 0 -> 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.camera);
    OpenCamera(c.camera);
    EXPECT_EQ(Apply(1, 640, 480), 0);
    // The whole list is compared, so this also proves where the traffic ends: the two multiroi=1
    // cases stop at the window, and type=9 adds its second read of property 27.
    EXPECT_EQ(Geometry(), c.traffic);
    ASSERT_EQ(VarnelSDK_Close(0), 0);
  }
}

TEST_F(ResolutionTest, GetSizeAndSetResolutionParamAddressTheSelectedRegion) {
  // Each case makes two calls on a freshly opened camera, GetSize and then SetResolutionParam, and
  // states the code and the exact device traffic of both.
  struct Case {
    const char* camera;
    int32_t region;  // property 27
    int32_t sizeCode;
    ImageSize size;
    Lines sizeTraffic;
    int32_t paramCode;
    Lines paramTraffic;
  };
  const ImageSize none;
  const Case cases[] = {
      // one region: the parameters go to channel 0 without asking the device
      {"type=1", 1, 0, {2592, 1944}, {"GetReg 0 27 -> 0", "GetReg 0 96 -> 0"}, 0, {}},
      // independent regions arriving together: channel 0 for every region
      {"type=1,multiroi=1,together=1", 3, 0, {2592, 1944},
       {"GetReg 0 27 -> 0", "GetReg 0 96 -> 0"}, VARNEL_ERR_ARGUMENT, {"GetReg 0 96 -> 0"}},
      // a region of its own: no channel until the parameters create one
      {"type=1,multiroi=1", 2, -1, none, {"GetReg 0 27 -> 0", "GetReg 0 96 -> 0"}, 0,
       {"GetReg 0 96 -> 0", "GetReg 0 27 -> 0"}},
      // region number 0 addresses no channel
      {"type=1,multiroi=1", 0, -1, none, {"GetReg 0 27 -> 0"}, -1,
       {"GetReg 0 96 -> 0", "GetReg 0 27 -> 0"}},
      {"type=1,multiroi=1,together=1", 0, -1, none, {"GetReg 0 27 -> 0"}, VARNEL_ERR_ARGUMENT,
       {"GetReg 0 96 -> 0"}},
      // dual-region models do not consult property 96 for the parameters
      {"type=9", 2, -1, none, {"GetReg 0 27 -> 0", "GetReg 0 96 -> 0"}, 0, {"GetReg 0 27 -> 0"}},
      {"type=9", 0, -1, none, {"GetReg 0 27 -> 0"}, -1, {"GetReg 0 27 -> 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.camera) + " region " + std::to_string(c.region));
    OpenCamera(c.camera);
    // Sets the property in the simulator directly, which leaves no entry in the log; the traffic
    // compared below is that of the SDK call alone.
    ASSERT_EQ(qel_sim_set_prop(0, 27, c.region), 0);
    ImageSize size;
    EXPECT_EQ(VarnelSDK_GetSize(0, &size.width, &size.height), c.sizeCode);
    // When GetSize fails, the size must still equal the default-constructed one, which shows that
    // the outputs were not written.
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(Log(), c.sizeTraffic);
    ClearLog();
    EXPECT_EQ(VarnelSDK_SetResolutionParam(0, nullptr, 0, 1), c.paramCode);
    EXPECT_EQ(Log(), c.paramTraffic);
    // Holds for two rows, region 2 of "type=1,multiroi=1" and region 2 of "type=9": GetSize failed
    // before, and the accepted parameters made a channel. It reports 0 x 0 because no window has
    // given it a size yet.
    if (c.paramCode == 0 && c.sizeCode != 0) {
      EXPECT_EQ(Size(), (ImageSize{0, 0})) << "the parameters created the region's channel";
    }
    ASSERT_EQ(VarnelSDK_Close(0), 0);
  }
}

TEST_F(ResolutionTest, GetSizeFailsWhenTheRegionCannotBeRead) {
  // The reads come in this order, 27 and then 96, so the two failures cover both steps of finding
  // the region's channel. Either one is answered with -1, not with the device's -3.
  for (const char* failure : {"fail.GetReg.27=-3", "fail.GetReg.96=-3"}) {
    SCOPED_TRACE(failure);
    OpenCamera(std::string("type=1,") + failure);
    ImageSize size;
    EXPECT_EQ(VarnelSDK_GetSize(0, &size.width, &size.height), -1);
    EXPECT_EQ(size, ImageSize{});
    ASSERT_EQ(VarnelSDK_Close(0), 0);
  }
}

TEST_F(ResolutionTest, RangeAndNullArguments) {
  struct Case {
    const char* camera;
    std::vector<int32_t> range;
  };
  // Limits in the order minimum width, maximum width, minimum height, maximum height. The maxima
  // depend on the sensor type; for type=1 they equal its full frame, 2592 x 1944.
  const Case cases[] = {{"type=1", {4, 2592, 4, 1944}}, {"type=5", {4, 752, 4, 480}},
                        {"type=12", {4, 3840, 4, 2748}}};
  for (const Case& c : cases) {
    OpenCamera(c.camera);
    ResolutionRange range = {};
    ASSERT_EQ(VarnelSDK_GetResolutionRange(0, &range), 0);
    const std::vector<int32_t> fields = {range.minWidth, range.maxWidth, range.minHeight,
                                         range.maxHeight};
    EXPECT_EQ(fields, c.range)
        << c.camera;
    EXPECT_EQ(Log(), Lines{}) << "nothing is read from the device";
    ASSERT_EQ(VarnelSDK_Close(0), 0);
  }

  OpenCamera("type=1");
  int32_t value = 0;
  EXPECT_EQ(VarnelSDK_GetResolutionRange(0, nullptr), VARNEL_ERR_ARGUMENT);
  EXPECT_EQ(VarnelSDK_SetResolution(0, nullptr), VARNEL_ERR_ARGUMENT);
  EXPECT_EQ(VarnelSDK_GetResolution(0, nullptr), VARNEL_ERR_ARGUMENT);
  EXPECT_EQ(VarnelSDK_GetSize(0, nullptr, &value), VARNEL_ERR_ARGUMENT);
  EXPECT_EQ(VarnelSDK_GetSize(0, &value, nullptr), VARNEL_ERR_ARGUMENT);
  // The null arguments are refused before the device is touched, so not even property 27 has been
  // read.
  EXPECT_EQ(Log(), Lines{});
  // The null second argument is no error for this function, in contrast to the record pointers
  // above.
  EXPECT_EQ(VarnelSDK_SetResolutionParam(5, nullptr, 1, 1), 0) << "an index that is not open";
}

TEST_F(ResolutionTest, GetResolutionPassesTheDevicesCodeOn) {
  OpenCamera("type=1,fail.GetResolution=5");
  ResolutionRecord record = {-7, -7, -7, -7, -7};
  // The device's 5 comes back unchanged, whereas a region number that is out of range gives -1.
  // The region is read first, and the marker values show that a failed read of the window leaves
  // the record alone.
  EXPECT_EQ(VarnelSDK_GetResolution(0, &record), 5);
  EXPECT_EQ(Fields(record), (std::vector<int32_t>{-7, -7, -7, -7, -7}));
  EXPECT_EQ(Log(), (Lines{"GetReg 0 27 -> 0", "GetResolution 0 -> 5"}));
}

}  // namespace
}  // namespace sensortest
