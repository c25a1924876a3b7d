// The virtual camera's additions for the region tests: one failing call of a
// sequence (qel_sim_fail_once) and the test pattern counted on the sensor
// (origin=sensor), through the library's exports only.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "entry_points.h"
#include "support/sim_fixture.h"

namespace {

using testsupport::SimTest;

// Open is a helper, so a failed ASSERT in it ends only the helper and the test body goes on.
class SimRegionTest : public SimTest {
 protected:
  void TearDown() override {
    QEL_USBIO_API_Close(0);
    qel_sim_configure(nullptr);
    SimTest::TearDown();
  }
  void Open(const std::string& description) {
    ASSERT_EQ(qel_sim_configure(description.c_str()), 0);
    ASSERT_EQ(QEL_USBIO_API_Init(), 1);
    ASSERT_EQ(QEL_USBIO_API_Open(0), 0);
  }
};

TEST_F(SimRegionTest, FailOnceFailsOnlyTheNthCall) {
  Open("type=9");
  // The write to 93 is not counted, the write of 1 to property 27 is the first call, the write of
  // 2 is the second and answers 5, and the write of 3 passes.
  ASSERT_EQ(qel_sim_fail_once(0, "SetReg.27", 5, 2), 0);
  EXPECT_EQ(QEL_USBIO_API_SetReg(0, 93, 2), 0) << "another property does not count";
  EXPECT_EQ(QEL_USBIO_API_SetReg(0, 27, 1), 0);
  EXPECT_EQ(QEL_USBIO_API_SetReg(0, 27, 2), 5);
  int32_t value = 0;
  ASSERT_EQ(QEL_USBIO_API_GetReg(0, 27, &value), 0);
  EXPECT_EQ(value, 1) << "the failing call did nothing";
  EXPECT_EQ(QEL_USBIO_API_SetReg(0, 27, 3), 0) << "once only";

  // A whole entry point, counting every property; unfail removes a pending one.
  ASSERT_EQ(qel_sim_fail_once(0, "SetReg", 7, 1), 0);
  // Without a property suffix the write to 93 counts, so it uses up the failure.
  EXPECT_EQ(QEL_USBIO_API_SetReg(0, 93, 1), 7);
  EXPECT_EQ(QEL_USBIO_API_SetReg(0, 93, 1), 0);
  ASSERT_EQ(qel_sim_fail_once(0, "Start", 7, 1), 0);
  ASSERT_EQ(qel_sim_unfail(0, "Start"), 0);
  EXPECT_EQ(QEL_USBIO_API_Start(0), 0);
  EXPECT_EQ(QEL_USBIO_API_Stop(0), 0);

  // A lasting failure answers first; the calls it answers do not count.
  ASSERT_EQ(qel_sim_fail(0, "Stop", 3), 0);
  // Both failures are pending here. Stop answers 3 and leaves the single 4 unused, so had unfail
  // removed only the lasting one, the next Stop would answer 4.
  ASSERT_EQ(qel_sim_fail_once(0, "Stop", 4, 1), 0);
  EXPECT_EQ(QEL_USBIO_API_Stop(0), 3);
  ASSERT_EQ(qel_sim_unfail(0, "Stop"), 0);
  EXPECT_EQ(QEL_USBIO_API_Stop(0), 0) << "unfail removed both";

  // Refused in turn: a call number of 0, an unknown name, Init, a camera index of 4 and a null
  // name.
  EXPECT_EQ(qel_sim_fail_once(0, "SetReg", 7, 0), -1);
  EXPECT_EQ(qel_sim_fail_once(0, "NoSuchEntry", 7, 1), -1);
  EXPECT_EQ(qel_sim_fail_once(0, "Init", 7, 1), -1);
  EXPECT_EQ(qel_sim_fail_once(4, "Start", 7, 1), -1);
  EXPECT_EQ(qel_sim_fail_once(0, nullptr, 7, 1), -1);
}

// Frames of the regions, kept by region index.
struct Frames {
  std::mutex mutex;
  // Five empty vectors, not one element: an int does not convert implicitly to a vector, so the
  // braces pick the size constructor.
  std::vector<std::vector<uint8_t>> byRegion{5};
  int32_t width[5] = {};
  int32_t height[5] = {};
};
// Set before Keep is registered and cleared after it is removed, because Keep uses it without a
// null check.
Frames* g_frames = nullptr;

// The top four bits of word are the zero-based region index, which must stay below 5. The copy
// length comes from the sizes the test filled in, at 3 bytes a pixel, so they must match the
// delivered frame; a region left at 0 by 0 stores nothing.
int32_t VARNEL_STDCALL Keep(uint8_t* buffer, uint32_t word, void*) {
  const int32_t region = static_cast<int32_t>(word >> 28);
  std::lock_guard<std::mutex> lock(g_frames->mutex);
  const size_t bytes =
      static_cast<size_t>(g_frames->width[region]) * static_cast<size_t>(g_frames->height[region]) * 3;
  g_frames->byRegion[region].assign(buffer, buffer + bytes);
  return 42;
}

TEST_F(SimRegionTest, TheSensorOriginShowsEachRegionsOffsets) {
  Open("type=5,multiroi=1,origin=sensor");
  Frames frames;
  g_frames = &frames;
  frames.width[0] = 752;
  frames.height[0] = 480;
  frames.width[2] = 200;
  frames.height[2] = 100;
  // Regions are selected from 1 but stored from 0, so region 3 arrives at index 2.
  ASSERT_EQ(QEL_USBIO_API_SetReg(0, 27, 3), 0);
  ASSERT_EQ(QEL_USBIO_API_SetResolution(0, 200, 100, 300, 50), 0);
  ASSERT_EQ(QEL_USBIO_API_SetCallback(0, 1, Keep, nullptr), 0);
  // Nothing waits afterwards, so the test relies on the callbacks having run when this returns.
  ASSERT_EQ(qel_sim_deliver(0, 1), 1);
  QEL_USBIO_API_SetCallback(0, 1, nullptr, nullptr);
  g_frames = nullptr;
  const std::vector<uint8_t>& base = frames.byRegion[0];
  const std::vector<uint8_t>& third = frames.byRegion[2];
  ASSERT_EQ(base.size(), 752u * 480u * 3u);
  ASSERT_EQ(third.size(), 200u * 100u * 3u);
  // Image pixel (x, y) of region 3 shows sensor pixel (300 + x, 50 + y) of frame 1.
  for (int32_t y = 0; y < 100; y += 33) {
    for (int32_t x = 0; x < 200; x += 41) {
      const uint8_t* p = third.data() + (static_cast<size_t>(y) * 200 + x) * 3;
      // For x = 41, y = 33 the bytes are 341 % 256 = 85, 83 and (341 + 83 + 1) % 256 = 169.
      EXPECT_EQ(p[0], (300 + x) % 256);
      EXPECT_EQ(p[1], (50 + y) % 256);
      EXPECT_EQ(p[2], (300 + x + 50 + y + 1) % 256);
    }
  }
  EXPECT_EQ(base[0], 0) << "the base window starts at the sensor's corner";
  // The last pixel of the first row, 751 % 256 = 239.
  EXPECT_EQ(base[(751) * 3], 751 % 256);
}

TEST_F(SimRegionTest, TheOriginTakesImageOrSensor) {
  QEL_USBIO_API_Close(0);
  // The reason for a refusal goes to stderr, so capturing starts before the bad value is tried.
  testing::internal::CaptureStderr();
  EXPECT_EQ(qel_sim_configure("origin=corner"), -1);
  const std::string error = testing::internal::GetCapturedStderr();
  EXPECT_NE(error.find("key \"origin\": bad value \"corner\""), std::string::npos) << error;
  EXPECT_EQ(qel_sim_configure("origin=image"), 0);
  EXPECT_EQ(qel_sim_configure("type=5,origin=sensor"), 0);
}

}  // namespace
