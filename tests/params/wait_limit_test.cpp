// The snapshot wait limit that writes of the exposure count and the pixel clock
// leave in the camera record, against the virtual camera (whose frame period
// grows to the exposure time, as a real sensor's does).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "VarnelSDK.h"
#include "device/camera_table.h"
#include "device/camera_device.h"
#include "qel_sim.h"
#include "support/sim_fixture.h"

namespace {

class WaitLimit : public testsupport::SimTest {
 protected:
  void Open(const std::string& cameras) {
    VarnelSDK_Close(0);
    Configure(cameras);
    ASSERT_EQ(qel_sim_configure(nullptr), 0);  // a fresh camera, even for the same text
    ASSERT_EQ(VarnelSDK_Init(), 1);
    ASSERT_EQ(VarnelSDK_Open(0), 0);
    ClearLog();
  }
  int32_t Limit() const { return kit::FindCamera(0)->snapshot.waitLimit.load(); }
  void TearDown() override {
    VarnelSDK_Close(0);
    SimTest::TearDown();
  }
};

// SensorType 1 with A + B + 1 = 1032 and F = 48: 32 counts are 1 ms.
const std::string kType1 = "type=1,p87=531,p78=500,p15=48";

TEST_F(WaitLimit, RenewedByTheExposureCountAndThePixelClock) {
  struct Case {
    std::string camera;
    int32_t id;
    int32_t value;
    int32_t limit;
  };
  const Case cases[] = {
      {kType1 + ",fps=25", 7, 320, 300},     // 10 ms; 1.2 x 40 raised to 100
      {kType1 + ",fps=2", 7, 12800, 1800},   // 400 ms; 1.2 x 500
      // 600 ms: the device's period grows to the exposure, so the frame is
      // not longer than the period: 1.2 x 600.
      {kType1 + ",fps=2", 7, 19200, 2160},
      {kType1 + ",fps=2,p7=12800", 15, 48, 1800},
      // Bits beyond the device's 24-bit count (0x80000140 in 7, 0x100 in 83)
      // are no part of it: 320 counts, 10 ms.
      {kType1 + ",fps=25,p83=256,p7=-2147483328", 15, 48, 300},
      {"type=11,fps=5", 15, 30, 840},         // 1.4 x 200
      {"type=10,fps=25", 7, 100, 300},        // 1.4 x 40 raised to 100
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.camera + ": parameter " + std::to_string(c.id));
    Open(c.camera);
    EXPECT_EQ(Limit(), 500) << "at open";
    ASSERT_EQ(VarnelSDK_SetCamParameter(0, c.id, c.value), 0);
    EXPECT_EQ(Limit(), c.limit);
  }
}

TEST_F(WaitLimit, KeptWhenTheRenewalFails) {
  Open(kType1 + ",fps=2");
  ASSERT_EQ(VarnelSDK_SetCamParameter(0, 7, 12800), 0);
  ASSERT_EQ(Limit(), 1800);
  for (const char* failure : {"CalcFps", "GetReg.87", "GetReg.83"}) {
    SCOPED_TRACE(failure);
    ASSERT_EQ(qel_sim_fail(0, failure, -4), 0);
    EXPECT_EQ(VarnelSDK_SetCamParameter(0, 7, 320), -4);
    EXPECT_EQ(VarnelSDK_SetCamParameter(0, 15, 48), -1);
    EXPECT_EQ(Limit(), 1800);
    ASSERT_EQ(qel_sim_unfail(0, failure), 0);
  }
}

}  // namespace
