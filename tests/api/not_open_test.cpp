// Every camera export on an index that is not open answers by the one rule of
// the camera table: -1, except the few that answer 0 or ask the library.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "VarnelSDK.h"
#include "support/sim_fixture.h"

namespace {

using testsupport::SimTest;

// CameraExports pairs each call, wrapped to take just the camera index, with the answer expected
// when that index is not open. The first test runs the whole table against several such indices
// and requires an empty device log. The frame counters are not in the table, since they pass on
// the library's own code; the second test follows them before and after an open.
struct Export {
  const char* name;
  int32_t notOpenAnswer;
  std::function<int32_t(int32_t camera)> call;
};

// A real callback for the SetCallback row, so that its -1 comes from the camera index and not from
// a null pointer.
int32_t VARNEL_API IgnoreFrame(void*, uint32_t, void*) { return 0; }

// The arguments are static because the lambdas run after this function has returned: they use them
// without a capture, and ordinary locals would be gone by then. The rows share them, so no row may
// count on their contents.
std::vector<Export> CameraExports() {
  static char text[300] = {};
  static int32_t a = 0, b = 0, list[3] = {};
  static ResolutionRecord record = {1, 64, 64, 0, 0};
  static ResolutionRange resolutionRange = {};
  static CamParameterRange parameterRange = {};
  static ExposureRange exposureRange = {};
  static float ms = 0;
  // Four rows expect 0: IsOpen, IsStarted, SetResolutionParam and SaveAvi. The table is written by
  // hand, so a new camera export is tested here only once it gets a row. GetName has none because
  // it reads a closed camera's name from the device.
  return {
      {"Close", -1, [](int32_t c) { return VarnelSDK_Close(c); }},
      {"IsOpen", 0, [](int32_t c) { return VarnelSDK_IsOpen(c); }},
      {"IsStarted", 0, [](int32_t c) { return VarnelSDK_IsStarted(c); }},
      {"GetSerialNum", -1, [](int32_t c) { return VarnelSDK_GetSerialNum(c, text); }},
      {"GetFWVersion", -1, [](int32_t c) { return VarnelSDK_GetFWVersion(c, text); }},
      {"GetFGPAVersion", -1, [](int32_t c) { return VarnelSDK_GetFGPAVersion(c, text); }},
      {"GetFrateList", -1, [](int32_t c) { return VarnelSDK_GetFrateList(c, &a, list); }},
      {"SetCallback", -1, [](int32_t c) { return VarnelSDK_SetCallback(c, 0, IgnoreFrame, nullptr); }},
      {"Start", -1, [](int32_t c) { return VarnelSDK_Start(c, nullptr, 0, 1); }},
      {"Stop", -1, [](int32_t c) { return VarnelSDK_Stop(c); }},
      {"SetResolution", -1, [](int32_t c) { return VarnelSDK_SetResolution(c, &record); }},
      {"GetResolution", -1, [](int32_t c) { return VarnelSDK_GetResolution(c, &record); }},
      {"GetResolutionRange", -1, [](int32_t c) { return VarnelSDK_GetResolutionRange(c, &resolutionRange); }},
      {"GetSize", -1, [](int32_t c) { return VarnelSDK_GetSize(c, &a, &b); }},
      {"SetResolutionParam", 0, [](int32_t c) { return VarnelSDK_SetResolutionParam(c, nullptr, 1, 1); }},
      {"SetMode", -1, [](int32_t c) { return VarnelSDK_SetMode(c, 5); }},
      {"GetMode", -1, [](int32_t c) { return VarnelSDK_GetMode(c, &a); }},
      {"GetModeList", -1, [](int32_t c) { return VarnelSDK_GetModeList(c, &a, list); }},
      {"SetBinSkip", -1, [](int32_t c) { return VarnelSDK_SetBinSkip(c, 1, 0); }},
      {"GetBinSkip", -1, [](int32_t c) { return VarnelSDK_GetBinSkip(c, &a, 0); }},
      {"GetBinSkipList", -1, [](int32_t c) { return VarnelSDK_GetBinSkipList(c, 0, &a, list); }},
      {"SetTrigger", -1, [](int32_t c) { return VarnelSDK_SetTrigger(c, 3); }},
      {"GetTrigger", -1, [](int32_t c) { return VarnelSDK_GetTrigger(c, &a); }},
      {"GetCamParameterRange", -1, [](int32_t c) { return VarnelSDK_GetCamParameterRange(c, 7, &parameterRange); }},
      {"GetCamParameter", -1, [](int32_t c) { return VarnelSDK_GetCamParameter(c, 7, &a); }},
      {"SetCamParameter", -1, [](int32_t c) { return VarnelSDK_SetCamParameter(c, 7, 100); }},
      {"GetExposure", -1, [](int32_t c) { return VarnelSDK_GetExposure(c, &ms); }},
      {"SetExposure", -1, [](int32_t c) { return VarnelSDK_SetExposure(c, 10.0f); }},
      {"GetExposureRange", -1, [](int32_t c) { return VarnelSDK_GetExposureRange(c, &exposureRange); }},
      {"GetExposureMaxAuto", -1, [](int32_t c) { return VarnelSDK_GetExposureMaxAuto(c, &ms); }},
      {"SetExposureMaxAuto", -1, [](int32_t c) { return VarnelSDK_SetExposureMaxAuto(c, 10.0f); }},
      {"GetExposureRangeMaxAuto", -1, [](int32_t c) { return VarnelSDK_GetExposureRangeMaxAuto(c, &exposureRange); }},
      {"GetParamAuto", -1, [](int32_t c) { return VarnelSDK_GetParamAuto(c, 7, &a); }},
      {"SetParamAuto", -1, [](int32_t c) { return VarnelSDK_SetParamAuto(c, 7, 1); }},
      {"SetParamAutoDef", -1, [](int32_t c) { return VarnelSDK_SetParamAutoDef(c, 7); }},
      {"SetParamOnePush", -1, [](int32_t c) { return VarnelSDK_SetParamOnePush(c, 25); }},
      {"SaveToFile", -1, [](int32_t c) { return VarnelSDK_SaveToFile(c, "/tmp/never-written.bmp"); }},
      {"SaveAvi", 0, [](int32_t c) { return VarnelSDK_SaveAvi(c, "/tmp/never-written.avi", 0, 1); }},
      {"SetDisplayMode", -1, [](int32_t c) { return VarnelSDK_SetDisplayMode(c, 0, 0, 0, 0, 0); }},
  };
}

class NotOpenTest : public SimTest {};

TEST_F(NotOpenTest, EveryCameraExportAnswersByTheCameraTableRule) {
  Configure("type=1;type=1;type=1;type=1");
  ASSERT_EQ(VarnelSDK_Init(), 4);
  ASSERT_EQ(VarnelSDK_Open(0), 0) << "another camera is open; index 3 is not";
  // Index 3 is a configured camera left closed, -1 lies below the table, 10 is already outside it
  // and 1000 is far beyond.
  for (int32_t camera : {3, -1, 10, 1000}) {
    // Drops what Init, Open and the previous index logged, so the check after the inner loop sees
    // this index's calls alone.
    ClearLog();
    for (const Export& e : CameraExports()) {
      EXPECT_EQ(e.call(camera), e.notOpenAnswer) << e.name << " on camera " << camera;
    }
    EXPECT_EQ(Log(), std::vector<std::string>{}) << "no device traffic for camera " << camera;
  }
  EXPECT_EQ(VarnelSDK_Close(0), 0);
}

TEST_F(NotOpenTest, FrameCountersAskTheLibraryForAnyIndex) {
  Configure("type=1;type=1");
  ASSERT_EQ(VarnelSDK_Init(), 2);
  // Not the value expected later: the 0 after the open proves that GetGoodFrames wrote the count.
  int32_t count = -5;
  ClearLog();
  // The virtual camera answers 3 (not open) for a camera that is not open.
  EXPECT_EQ(VarnelSDK_GetGoodFrames(1, &count), 3);
  EXPECT_EQ(VarnelSDK_GetBrokenFrames(1, &count), 3);
  ASSERT_EQ(VarnelSDK_Open(1), 0);
  EXPECT_EQ(VarnelSDK_GetGoodFrames(1, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(VarnelSDK_Close(1), 0);
  // GetGoodFrames reads register 82 and GetBrokenFrames 81; both get 3 while camera 1 is closed.
  // Opening it reads 84, 119 and 95, and the last 82 is the counter again, now answered with 0.
  EXPECT_EQ(LogMatching({"GetReg"}), (std::vector<std::string>{"GetReg 1 82 -> 3", "GetReg 1 81 -> 3",
                                                              "GetReg 1 84 -> 0", "GetReg 1 119 -> 0",
                                                              "GetReg 1 95 -> 0", "GetReg 1 82 -> 0"}));
  EXPECT_EQ(VarnelSDK_GetGoodFrames(10, &count), -1) << "outside the table: not asked";
  // Camera 1 is closed again here, yet the answer is the argument code and not the library's 3:
  // the null pointer decides first.
  EXPECT_EQ(VarnelSDK_GetGoodFrames(1, nullptr), VARNEL_ERR_ARGUMENT);
}

}  // namespace
