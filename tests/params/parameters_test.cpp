// VarnelSDK_GetCamParameter and VarnelSDK_SetCamParameter against the virtual
// camera: the range check, the parameters the kit handles itself, and the
// device traffic of each.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "params/open_camera.h"

namespace {

using paramtest::Lines;
using paramtest::OpenCameraTest;

constexpr int32_t kUntouched = 0x5A5A5A5A;

// The reads of the snapshot wait-limit renewal on a model timed by its
// exposure.
const Lines kRenewal = {"GetReg 0 15 -> 0", "GetReg 0 83 -> 0", "GetReg 0 7 -> 0",
                        "GetReg 0 78 -> 0", "GetReg 0 87 -> 0", "CalcFps 0 -> 0"};

Lines Concat(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

using Parameters = OpenCameraTest;

TEST_F(Parameters, ExposureCountSplitOverTwoProperties) {
  Open("type=1");  // exposure count up to 0xFFFFF
  ASSERT_EQ(VarnelSDK_SetCamParameter(0, 7, 0x12345), 0);
  EXPECT_EQ(Log(), Concat({"SetReg 0 83 1 -> 0", "SetReg 0 7 9029 -> 0"}, kRenewal));
  ClearLog();
  int32_t value = 0;
  ASSERT_EQ(VarnelSDK_GetCamParameter(0, 7, &value), 0);
  EXPECT_EQ(value, 0x12345);
  EXPECT_EQ(Log(), (Lines{"GetReg 0 83 -> 0", "GetReg 0 7 -> 0"}));
  // The read takes the device's 24 bits of the two properties: bits 0-15 of 7
  // and 0-7 of 83, whatever the others hold.
  struct Case {
    int32_t high;
    int32_t low;
    int32_t count;
  };
  const Case cases[] = {
      {2, 0x10001, 0x20001},
      {0x102, 0xFFFF, 0x2FFFF},
      {0, static_cast<int32_t>(0x80000001u), 1},
      {-1, -1, 0xFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.high) + ", " + std::to_string(c.low));
    ASSERT_EQ(qel_sim_set_prop(0, 83, c.high), 0);
    ASSERT_EQ(qel_sim_set_prop(0, 7, c.low), 0);
    ASSERT_EQ(VarnelSDK_GetCamParameter(0, 7, &value), 0);
    EXPECT_EQ(value, c.count);
  }
}

TEST_F(Parameters, RangeCheckComparesUnsigned) {
  struct Case {
    const char* camera;
    int32_t id;
    int32_t value;
    int32_t status;
    Lines writes;
  };
  const Case cases[] = {
      {"type=1", 8, 5, 0, {"SetReg 0 8 5 -> 0"}},
      {"type=1", 8, 4, -2, {}},
      {"type=1", 8, 129, -2, {}},
      {"type=1", 8, -1, -2, {}},  // 4294967295
      {"type=1", 27, 1, 0, {"SetReg 0 27 1 -> 0"}},
      {"type=1", 27, 0, -8, {}},
      {"type=1", 27, 2, -8, {}},
      {"type=1", 27, -1, -8, {}},
      {"type=10", 27, 4, 0, {"SetReg 0 27 4 -> 0"}},
      {"type=10", 27, 5, -8, {}},
      {"type=1,multiroi=1", 27, 5, 0, {"SetReg 0 27 5 -> 0"}},
      {"type=1,multiroi=1", 27, 0, 0, {"SetReg 0 27 0 -> 0"}},
      // 131's maximum 0xE0000011 is negative as a signed number.
      {"type=1", 131, static_cast<int32_t>(0xE0000010u), 0, {"SetReg 0 131 -536870896 -> 0"}},
      {"type=1", 131, -1, -2, {}},
      // No range entry: no check.
      {"type=1", 20, -1, 0, {"SetReg 0 20 -1 -> 0"}},
      {"type=1", 24, 7, 0, {"SetReg 0 24 7 -> 0"}},
      // The range of 1 cannot be looked up when its capability read fails.
      {"type=1,fail.GetReg.117=-5", 1, 1000, 0, {"SetReg 0 1 1000 -> 0"}},
      {"type=1,p117=1", 1, 1000, -2, {}},
      // Availability is not consulted.
      {"type=1", 14, 1, 0, {"SetReg 0 14 1 -> 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.camera) + ": parameter " + std::to_string(c.id) + " = " +
                 std::to_string(c.value));
    Open(c.camera);
    EXPECT_EQ(VarnelSDK_SetCamParameter(0, c.id, c.value), c.status);
    EXPECT_EQ(LogMatching({"SetReg"}), c.writes);
  }
}

TEST_F(Parameters, TimeParametersInMilliseconds) {
  Open("type=1,variant=0");
  EXPECT_EQ(VarnelSDK_SetCamParameter(0, 16, 4194), 0);
  EXPECT_EQ(VarnelSDK_SetCamParameter(0, 17, 1000), 0);
  EXPECT_EQ(VarnelSDK_SetCamParameter(0, 18, 4195), -2);
  EXPECT_EQ(Log(), (Lines{"SetReg 0 16 65531 -> 0", "SetReg 0 17 15625 -> 0"}));
  int32_t value = 0;
  ASSERT_EQ(qel_sim_set_prop(0, 16, 65535), 0);
  ASSERT_EQ(VarnelSDK_GetCamParameter(0, 16, &value), 0);
  EXPECT_EQ(value, 4194);
  ASSERT_EQ(VarnelSDK_GetCamParameter(0, 17, &value), 0);
  EXPECT_EQ(value, 1000);

  // The variant models exchange the device's number unconverted.
  Open("type=1,variant=1");
  EXPECT_EQ(VarnelSDK_SetCamParameter(0, 16, 4095), 0);
  EXPECT_EQ(VarnelSDK_SetCamParameter(0, 16, 4096), -2);
  EXPECT_EQ(Log(), (Lines{"SetReg 0 16 4095 -> 0"}));
  ASSERT_EQ(qel_sim_set_prop(0, 18, 65535), 0);
  ASSERT_EQ(VarnelSDK_GetCamParameter(0, 18, &value), 0);
  EXPECT_EQ(value, 65535);
}

std::atomic<uint32_t> g_frameValue{0};
int32_t VARNEL_API KeepFrameValue(void*, uint32_t value, void*) {
  g_frameValue.store(value);
  return 0;
}

TEST_F(Parameters, FrameTagSwitchStaysInTheKit) {
  Open("type=1");
  EXPECT_EQ(VarnelSDK_SetCamParameter(0, 105, 2), -2);
  EXPECT_EQ(VarnelSDK_SetCamParameter(0, 105, 1), 0);
  EXPECT_TRUE(Log().empty());
  int32_t value = kUntouched;
  ASSERT_EQ(qel_sim_set_prop(0, 105, 77), 0);
  EXPECT_EQ(VarnelSDK_GetCamParameter(0, 105, &value), 0);
  EXPECT_EQ(value, 77) << "reading 105 asks the device";
  EXPECT_EQ(Log(), (Lines{"GetReg 0 105 -> 0"}));

  // Switched on, region 0's frames carry the tag 1 in the top four bits.
  ASSERT_EQ(qel_sim_pause(0), 0);
  ASSERT_EQ(VarnelSDK_SetCallback(0, 0, KeepFrameValue, nullptr), 0);
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 1), 0);
  ASSERT_EQ(qel_sim_deliver(0, 1), 1);
  EXPECT_EQ(g_frameValue.load() >> 28, 1u);
  ASSERT_EQ(VarnelSDK_SetCamParameter(0, 105, 0), 0);
  ASSERT_EQ(qel_sim_deliver(0, 1), 1);
  EXPECT_EQ(g_frameValue.load() >> 28, 0u);
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
}

TEST_F(Parameters, RendererWithoutDirect3D) {
  Open("type=1");
  CamParameterRange range{};
  ASSERT_EQ(VarnelSDK_GetCamParameterRange(0, 126, &range), 0);
  if (range.available != 0) GTEST_SKIP() << "this machine offers the Direct3D 9Ex interface";
  EXPECT_EQ(VarnelSDK_SetCamParameter(0, 126, 1), -1);
  EXPECT_EQ(VarnelSDK_SetCamParameter(0, 126, 0), -1) << "also for the present value";
  EXPECT_EQ(VarnelSDK_SetCamParameter(0, 126, 2), -2);
  int32_t value = kUntouched;
  EXPECT_EQ(VarnelSDK_GetCamParameter(0, 126, &value), 0);
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(Log().empty());
}

TEST_F(Parameters, RendererWithDirect3D) {
  Open("type=1");
  CamParameterRange range{};
  ASSERT_EQ(VarnelSDK_GetCamParameterRange(0, 126, &range), 0);
  if (range.available == 0) GTEST_SKIP() << "this machine lacks the Direct3D 9Ex interface";
  EXPECT_EQ(VarnelSDK_SetCamParameter(0, 126, 0), 0) << "the present value";
  // Without a live view only the mode changes.
  EXPECT_EQ(VarnelSDK_SetCamParameter(0, 126, 1), 0);
  int32_t value = 0;
  EXPECT_EQ(VarnelSDK_GetCamParameter(0, 126, &value), 0);
  EXPECT_EQ(value, 1);
  EXPECT_TRUE(Log().empty());
}

TEST_F(Parameters, RecordingStateOfTheSelectedRegion) {
  Open("type=1");
  int32_t value = kUntouched;
  EXPECT_EQ(VarnelSDK_GetCamParameter(0, 24, &value), 0);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(Log(), (Lines{"GetReg 0 27 -> 0"}));
  // Region 3 has no channel.
  ASSERT_EQ(qel_sim_set_prop(0, 27, 3), 0);
  value = kUntouched;
  EXPECT_EQ(VarnelSDK_GetCamParameter(0, 24, &value), -1);
  EXPECT_EQ(value, kUntouched);
  ASSERT_EQ(qel_sim_set_prop(0, 27, 0), 0);
  EXPECT_EQ(VarnelSDK_GetCamParameter(0, 24, &value), -1);
  ASSERT_EQ(qel_sim_fail(0, "GetReg.27", -9), 0);
  EXPECT_EQ(VarnelSDK_GetCamParameter(0, 24, &value), -1) << "not the device's code";
  EXPECT_EQ(value, kUntouched);
}

TEST_F(Parameters, RecordingStateAfterARecordingStart) {
  Open("type=5");
  // Small frames: the running recording below must fit on any disk.
  ResolutionRecord window = {1, 16, 4, 0, 0};
  ASSERT_EQ(VarnelSDK_SetResolution(0, &window), 0);
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  const std::string file = TempDir() + "/state.avi";
  // A recording far larger than any disk: the start fails with -3, which is
  // what parameter 24 then reports.
  ASSERT_EQ(VarnelSDK_SaveAvi(0, file.c_str(), 0, INT32_MAX), -3);
  int32_t value = kUntouched;
  EXPECT_EQ(VarnelSDK_GetCamParameter(0, 24, &value), 0);
  EXPECT_EQ(value, -3);
  // A running recording reads 1.  (The failed recorder's thread may still be
  // finishing, which SaveAvi answers with -4 for a moment.)
  int32_t started = -4;
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    started = VarnelSDK_SaveAvi(0, file.c_str(), 0, 100);
    return started != -4;
  }));
  ASSERT_EQ(started, 0);
  EXPECT_EQ(VarnelSDK_GetCamParameter(0, 24, &value), 0);
  EXPECT_EQ(value, 1);
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
  EXPECT_EQ(VarnelSDK_GetCamParameter(0, 24, &value), 0);
  EXPECT_EQ(value, 0);
}

TEST_F(Parameters, FailedReadsPassTheDeviceCodeOn) {
  struct Case {
    const char* failure;
    int32_t id;
    int32_t status;
    Lines log;
  };
  const Case cases[] = {
      {"GetReg.83", 7, -5, {"GetReg 0 83 -> -5"}},
      {"GetReg.7", 7, -5, {"GetReg 0 83 -> 0", "GetReg 0 7 -> -5"}},
      {"GetReg.16", 16, -5, {"GetReg 0 16 -> -5"}},
      {"GetReg.20", 20, -5, {"GetReg 0 20 -> -5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    Open("type=1");
    ASSERT_EQ(qel_sim_fail(0, c.failure, -5), 0);
    int32_t value = kUntouched;
    EXPECT_EQ(VarnelSDK_GetCamParameter(0, c.id, &value), c.status);
    EXPECT_EQ(value, kUntouched);
    EXPECT_EQ(Log(), c.log);
  }
}

TEST_F(Parameters, FailedWritesAndRenewals) {
  struct Case {
    const char* camera;
    int32_t id;
    int32_t value;
    int32_t status;
    Lines log;
  };
  const Case cases[] = {
      // High part refused: its code, nothing more.
      {"type=1,fail.SetReg.83=-5", 7, 100, -5, {"SetReg 0 83 0 -> -5"}},
      // Low part refused after the high part was written: -1, no renewal.
      {"type=1,fail.SetReg.7=-6", 7, 100, -1, {"SetReg 0 83 0 -> 0", "SetReg 0 7 100 -> -6"}},
      // The renewal's code after a write of 7.
      {"type=1,fail.CalcFps=-3", 7, 100, -3,
       {"SetReg 0 83 0 -> 0", "SetReg 0 7 100 -> 0", "GetReg 0 15 -> 0", "GetReg 0 83 -> 0",
        "GetReg 0 7 -> 0", "GetReg 0 78 -> 0", "GetReg 0 87 -> 0", "CalcFps 0 -> -3"}},
      // The pixel clock renews the limit too; a failed renewal answers -1.
      {"type=1", 15, 40, 0, Concat({"SetReg 0 15 40 -> 0"}, kRenewal)},
      {"type=1,fail.CalcFps=-3", 15, 40, -1,
       {"SetReg 0 15 40 -> 0", "GetReg 0 15 -> 0", "GetReg 0 83 -> 0", "GetReg 0 7 -> 0",
        "GetReg 0 78 -> 0", "GetReg 0 87 -> 0", "CalcFps 0 -> -3"}},
      {"type=1,fail.GetReg.78=-4", 15, 40, -1,
       {"SetReg 0 15 40 -> 0", "GetReg 0 15 -> 0", "GetReg 0 83 -> 0", "GetReg 0 7 -> 0",
        "GetReg 0 78 -> -4"}},
      // Region models take the frame rate alone.
      {"type=10", 15, 40, 0, {"SetReg 0 15 40 -> 0", "CalcFps 0 -> 0"}},
      {"type=11", 7, 100, 0, {"SetReg 0 83 0 -> 0", "SetReg 0 7 100 -> 0", "CalcFps 0 -> 0"}},
      // A plain write refused by the device: -1.
      {"type=1,fail.SetReg.20=-9", 20, 1, -1, {"SetReg 0 20 1 -> -9"}},
      // The time parameters pass the device's code on.
      {"type=1,fail.SetReg.16=-9", 16, 1000, -9, {"SetReg 0 16 15625 -> -9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.camera) + ": parameter " + std::to_string(c.id));
    Open(c.camera);
    EXPECT_EQ(VarnelSDK_SetCamParameter(0, c.id, c.value), c.status);
    EXPECT_EQ(Log(), c.log);
  }
}

TEST_F(Parameters, BadCameraOrNullOutput) {
  Open("type=1");
  int32_t value = kUntouched;
  for (int32_t camera : {1, 10, -1}) {
    EXPECT_EQ(VarnelSDK_GetCamParameter(camera, 20, &value), -1);
    EXPECT_EQ(VarnelSDK_SetCamParameter(camera, 20, 1), -1);
  }
  EXPECT_EQ(value, kUntouched);
  EXPECT_EQ(VarnelSDK_GetCamParameter(0, 20, nullptr), -2);
  EXPECT_EQ(VarnelSDK_GetCamParameter(0, 7, nullptr), -2);
  EXPECT_TRUE(Log().empty());
}

}  // namespace
