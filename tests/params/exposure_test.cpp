// The six exposure exports against the virtual camera: which timing values each
// model reads and in what order, the conversions both ways, the range checks
// of the two setters and failed reads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "params/open_camera.h"

namespace {

using paramtest::Lines;
using paramtest::OpenCameraTest;

// Preset into outputs to show whether a call wrote to them; no expected time in these tests equals
// it.
constexpr float kUntouched = -12345.0f;

// SensorType 1 with A + B + 1 = 1032 and F = 48: one count is 1500 / 48000 ms.
const char* const kType1 = "type=1,p87=531,p78=500,p15=48,p83=0,p7=32";

using Exposure = OpenCameraTest;

// Pins the exact sequence of device reads as well as the result, so reordering the reads in the
// kit fails here even when the time stays right.
TEST_F(Exposure, TimingValuesReadPerModel) {
  struct Case {
    const char* camera;
    float ms;
    Lines reads;
  };
  // The third row tells the two clocks apart: property 15 is still read, but the result uses the
  // 85 of property 52. With 48 the same count would last about 1.68 ms instead of 0.95. In the
  // last row 83 = 1 and 7 = 0 combine to count 65536, and 65536 x 0.03125 is 2048 ms.
  const Case cases[] = {
      {kType1, 1.0f,
       {"GetReg 0 83 -> 0", "GetReg 0 7 -> 0", "GetReg 0 15 -> 0", "GetReg 0 78 -> 0",
        "GetReg 0 87 -> 0"}},
      // Region models: A = 90, B = 54; the variant takes F from property 52.
      {"type=10,variant=0,p90=1,p54=100,p15=48,p83=0,p7=29", 1.0f,
       {"GetReg 0 83 -> 0", "GetReg 0 7 -> 0", "GetReg 0 15 -> 0", "GetReg 0 54 -> 0",
        "GetReg 0 90 -> 0"}},
      {"type=29,variant=1,p90=1,p54=100,p15=48,p52=85,p83=0,p7=100",
       static_cast<float>(101.0 * 800 / 85000),
       {"GetReg 0 83 -> 0", "GetReg 0 7 -> 0", "GetReg 0 15 -> 0", "GetReg 0 54 -> 0",
        "GetReg 0 90 -> 0", "GetReg 0 52 -> 0"}},
      // The count is the combined one of properties 83 and 7.
      {"type=1,p87=531,p78=500,p15=48,p83=1,p7=0", 2048.0f,
       {"GetReg 0 83 -> 0", "GetReg 0 7 -> 0", "GetReg 0 15 -> 0", "GetReg 0 78 -> 0",
        "GetReg 0 87 -> 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.camera);
    // Open clears the log once the camera is open, so the log compared below holds the traffic of
    // GetExposure alone.
    Open(c.camera);
    float ms = kUntouched;
    EXPECT_EQ(VarnelSDK_GetExposure(0, &ms), 0);
    EXPECT_EQ(ms, c.ms);
    EXPECT_EQ(Log(), c.reads);
  }
}

TEST_F(Exposure, SetWritesTheCountAndRenewsTheWaitLimit) {
  Open(kType1);
  ASSERT_EQ(VarnelSDK_SetExposure(0, 1.0f), 0);
  // Three phases: the timing reads that convert 1 ms to 32 counts, the write with the high part
  // first, and the renewal, which reads the timing again together with the new count. Property 83
  // is written even though its part is 0, since a higher value left there would lengthen the
  // exposure.
  EXPECT_EQ(Log(), (Lines{"GetReg 0 15 -> 0", "GetReg 0 78 -> 0", "GetReg 0 87 -> 0",
                          "SetReg 0 83 0 -> 0", "SetReg 0 7 32 -> 0", "GetReg 0 15 -> 0",
                          "GetReg 0 83 -> 0", "GetReg 0 7 -> 0", "GetReg 0 78 -> 0",
                          "GetReg 0 87 -> 0", "CalcFps 0 -> 0"}));
  ClearLog();
  // 4096 ms is 131072 counts: both properties.
  ASSERT_EQ(VarnelSDK_SetExposure(0, 4096.0f), 0);
  // 131072 is 2 x 65536, so the high part is 2 and the low part 0.
  EXPECT_EQ(LogMatching({"SetReg"}), (Lines{"SetReg 0 83 2 -> 0", "SetReg 0 7 0 -> 0"}));
  float ms = 0.0f;
  ASSERT_EQ(VarnelSDK_GetExposure(0, &ms), 0);
  EXPECT_EQ(ms, 4096.0f);
}

TEST_F(Exposure, TimesOutsideTheCountRangeChangeNothing) {
  Open(kType1);  // counts 1 to 1048575
  // 32768 ms is 1048576 counts, one above the maximum, and 0 ms is one below the minimum of 1.
  // 1e30 and NaN have no int32_t count, and the INT32_MIN they convert to is refused as well.
  for (float ms : {0.0f, -1.0f, 32768.0f, 1e30f, std::nanf("")}) {
    SCOPED_TRACE(ms);
    EXPECT_EQ(VarnelSDK_SetExposure(0, ms), -2);
  }
  // Timing reads are left out of the check, because the setter needs them to find the count before
  // it can refuse it.
  EXPECT_TRUE(LogMatching({"SetReg", "CalcFps"}).empty());
  EXPECT_EQ(VarnelSDK_SetExposure(0, 32767.96875f), 0) << "the largest count, 1048575";
  // 1048575 is 15 x 65536 + 65535, the largest value of both parts.
  EXPECT_EQ(LogMatching({"SetReg"}), (Lines{"SetReg 0 83 15 -> 0", "SetReg 0 7 65535 -> 0"}));
}

TEST_F(Exposure, AutomaticExposureLimit) {
  // SensorType 3 with A + B = 1000 and F = 40: 400 counts are 10 ms.
  Open("type=3,p87=600,p78=400,p15=40,p122=400");
  float ms = kUntouched;
  ASSERT_EQ(VarnelSDK_GetExposureMaxAuto(0, &ms), 0);
  EXPECT_EQ(ms, 10.0f);
  // The limit is a single property, so there is no split over 83 and 7, and its count is read
  // before the timing values.
  EXPECT_EQ(Log(), (Lines{"GetReg 0 122 -> 0", "GetReg 0 15 -> 0", "GetReg 0 78 -> 0",
                          "GetReg 0 87 -> 0"}));
  ClearLog();
  EXPECT_EQ(VarnelSDK_SetExposureMaxAuto(0, 10.0f), 0);
  // One count lasts 0.025 ms here, so 102.375 ms is the last accepted step, and one count more is
  // refused.
  EXPECT_EQ(VarnelSDK_SetExposureMaxAuto(0, 102.375f), 0);  // 4095
  EXPECT_EQ(VarnelSDK_SetExposureMaxAuto(0, 102.4f), -2);   // 4096
  EXPECT_EQ(VarnelSDK_SetExposureMaxAuto(0, -1.0f), -2);
  EXPECT_EQ(LogMatching({"SetReg", "CalcFps"}),
            (Lines{"SetReg 0 122 400 -> 0", "SetReg 0 122 4095 -> 0"}))
      << "no wait-limit renewal for 122";
}

TEST_F(Exposure, Ranges) {
  Open(kType1);
  ExposureRange range;
  // Fills the struct with a pattern, so that a field the call leaves unset does not pass as a
  // zero.
  std::memset(&range, 0x5A, sizeof range);
  ASSERT_EQ(VarnelSDK_GetExposureRange(0, &range), 0);
  EXPECT_EQ(range.available, 1);
  EXPECT_EQ(range.autoCapable, 1);
  EXPECT_EQ(range.onePushCapable, 0);
  EXPECT_EQ(range.minimum, 0.03125f);
  EXPECT_EQ(range.defaultValue, 1561 * 0.03125f);
  // Exact comparison works because 0.03125 is a power of two and the counts fit a float's 24-bit
  // mantissa.
  EXPECT_EQ(range.maximum, 1048575 * 0.03125f);
  // Neither 83 nor 7 is read: the range converts fixed count limits, not the present exposure.
  EXPECT_EQ(Log(), (Lines{"GetReg 0 15 -> 0", "GetReg 0 78 -> 0", "GetReg 0 87 -> 0"}));

  // SensorType 2: the count 0 lasts -463 / M.
  Open("type=2,p87=100,p78=31,p15=48");
  std::memset(&range, 0x5A, sizeof range);
  ASSERT_EQ(VarnelSDK_GetExposureRangeMaxAuto(0, &range), 0);
  EXPECT_EQ(range.available, 1);
  EXPECT_EQ(range.autoCapable, 1);
  EXPECT_EQ(range.onePushCapable, 0);
  EXPECT_EQ(range.minimum, static_cast<float>(-463.0 / 48000));
  // The negative minimum is passed on as the formula gives it, not raised to 0.
  EXPECT_LT(range.minimum, 0.0f);
  EXPECT_EQ(range.defaultValue, static_cast<float>((500.0 * 4095 - 463) / 48000));
  EXPECT_EQ(range.maximum, range.defaultValue);
}

TEST_F(Exposure, FailedReadsLeaveTheOutputs) {
  struct Case {
    const char* failure;
    int32_t status;
  };
  // A different code per read, so the returned status identifies the read that failed.
  for (const Case& c : {Case{"GetReg.83", -5}, Case{"GetReg.15", -6}, Case{"GetReg.78", -7},
                        Case{"GetReg.87", -8}}) {
    SCOPED_TRACE(c.failure);
    Open(kType1);
    ASSERT_EQ(qel_sim_fail(0, c.failure, c.status), 0);
    float ms = kUntouched;
    EXPECT_EQ(VarnelSDK_GetExposure(0, &ms), c.status);
    EXPECT_EQ(ms, kUntouched);
    ExposureRange range;
    std::memset(&range, 0x5A, sizeof range);
    // The range needs no count; the setter reads the count only in the
    // wait-limit renewal after its write, whose code it returns.
    const bool countOnly = std::string(c.failure) == "GetReg.83";
    EXPECT_EQ(VarnelSDK_GetExposureRange(0, &range), countOnly ? 0 : c.status);
    if (!countOnly) {
      // Four bytes of the fill pattern: the struct was not touched.
      EXPECT_EQ(range.available, 0x5A5A5A5A);
    }
    ClearLog();
    EXPECT_EQ(VarnelSDK_SetExposure(0, 1.0f), c.status);
    // With 83 failing, both writes have already reached the device when the renewal fails, so an
    // error from SetExposure does not mean that the exposure is unchanged. The timing reads come
    // before the writes, and their failure stops the call with nothing written.
    EXPECT_EQ(LogMatching({"SetReg"}).size(), countOnly ? 2u : 0u);
  }
  // Property 52 is read only for the variant. Its failure has to stop both directions, the setter
  // before its write.
  Open("type=10,variant=1,fail.GetReg.52=-9");
  float ms = kUntouched;
  EXPECT_EQ(VarnelSDK_GetExposureMaxAuto(0, &ms), -9);
  EXPECT_EQ(ms, kUntouched);
  EXPECT_EQ(VarnelSDK_SetExposureMaxAuto(0, 1.0f), -9);
  EXPECT_TRUE(LogMatching({"SetReg"}).empty());
}

TEST_F(Exposure, BadCameraOrNullOutput) {
  Open(kType1);
  float ms = kUntouched;
  ExposureRange range{};
  for (int32_t camera : {1, 10, -1}) {
    EXPECT_EQ(VarnelSDK_GetExposure(camera, &ms), -1);
    EXPECT_EQ(VarnelSDK_SetExposure(camera, 1.0f), -1);
    EXPECT_EQ(VarnelSDK_GetExposureRange(camera, &range), -1);
    EXPECT_EQ(VarnelSDK_GetExposureMaxAuto(camera, &ms), -1);
    EXPECT_EQ(VarnelSDK_SetExposureMaxAuto(camera, 1.0f), -1);
    EXPECT_EQ(VarnelSDK_GetExposureRangeMaxAuto(camera, &range), -1);
  }
  EXPECT_EQ(VarnelSDK_GetExposure(0, nullptr), -2);
  EXPECT_EQ(VarnelSDK_GetExposureMaxAuto(0, nullptr), -2);
  EXPECT_EQ(VarnelSDK_GetExposureRange(0, nullptr), -2);
  EXPECT_EQ(VarnelSDK_GetExposureRangeMaxAuto(0, nullptr), -2);
  // Covers the whole test: a bad camera number and a null output are both refused before any
  // device call.
  EXPECT_TRUE(Log().empty());
}

}  // namespace
