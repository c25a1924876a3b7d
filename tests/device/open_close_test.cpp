// Opening and closing cameras against the virtual camera, with the exact device
// traffic of every step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VarnelSDK.h"
#include "support/sim_fixture.h"

namespace {

using testsupport::SimTest;
using Lines = std::vector<std::string>;

// Opens and closes virtual cameras and compares each step's return code with the exact device
// calls it logs. A test configures its cameras, initialises, then opens; the log is cleared just
// before a step whose traffic is compared, so earlier calls stay out. A plain open is Open plus
// three register reads, a plain close is Close plus Destroy, and a started camera is stopped
// first.
class OpenCloseTest : public SimTest {};

TEST_F(OpenCloseTest, OpenReadsTheIdentityAndCloseReleasesTheDevice) {
  Configure("type=4,variant=1");
  ASSERT_EQ(VarnelSDK_Init(), 1);
  ClearLog();
  ASSERT_EQ(VarnelSDK_Open(0), 0);
  EXPECT_EQ(Log(), (Lines{"Open 0 -> 0", "GetReg 0 84 -> 0", "GetReg 0 119 -> 0", "GetReg 0 95 -> 0"}));
  EXPECT_EQ(VarnelSDK_IsOpen(0), 1);
  EXPECT_EQ(VarnelSDK_Open(0), VARNEL_ERR_BUSY) << "opening twice";
  EXPECT_EQ(VarnelSDK_IsOpen(0), 1) << "the open record is untouched";
  ClearLog();
  ASSERT_EQ(VarnelSDK_Close(0), 0);
  EXPECT_EQ(Log(), (Lines{"Close 0 -> 0", "Destroy 0 -> 0"}));
  EXPECT_EQ(VarnelSDK_IsOpen(0), 0);
  EXPECT_EQ(VarnelSDK_Close(0), VARNEL_ERR_NOT_OPEN);
  EXPECT_EQ(VarnelSDK_Open(0), 0) << "can be opened again";
  EXPECT_EQ(VarnelSDK_Close(0), 0);
}

TEST_F(OpenCloseTest, AFailingOpenStepLeavesNothingBehind) {
  struct Case {
    const char* failure;
    Lines traffic;  // after the failing step
  };
  // Each row fails one call later than the row before. Once Open has succeeded, a later failure
  // must be followed by Close and Destroy; a failed Open has nothing to release.
  const Case cases[] = {
      {"fail.Open=-31", {"Open 0 -> -31"}},
      {"fail.GetReg.84=-32", {"Open 0 -> 0", "GetReg 0 84 -> -32", "Close 0 -> 0", "Destroy 0 -> 0"}},
      {"fail.GetReg.119=-33",
       {"Open 0 -> 0", "GetReg 0 84 -> 0", "GetReg 0 119 -> -33", "Close 0 -> 0", "Destroy 0 -> 0"}},
      {"fail.GetReg.95=-34",
       {"Open 0 -> 0", "GetReg 0 84 -> 0", "GetReg 0 119 -> 0", "GetReg 0 95 -> -34", "Close 0 -> 0",
        "Destroy 0 -> 0"}},
  };
  for (const Case& c : cases) {
    Configure(std::string("type=1,") + c.failure);
    ASSERT_EQ(VarnelSDK_Init(), 1);
    ClearLog();
    // The expected code is the text after '=': in "fail.GetReg.84=-32" that sign is at index 14,
    // so stoi gets "-32".
    const int32_t code = std::stoi(std::string(c.failure).substr(std::string(c.failure).find('=') + 1));
    EXPECT_EQ(VarnelSDK_Open(0), code) << c.failure;
    EXPECT_EQ(Log(), c.traffic) << c.failure;
    EXPECT_EQ(VarnelSDK_IsOpen(0), 0) << c.failure;
    EXPECT_EQ(VarnelSDK_Close(0), VARNEL_ERR_NOT_OPEN) << "the slot is empty: " << c.failure;
  }
}

TEST_F(OpenCloseTest, IsOpenDependsOnTheModelNumber) {
  Configure("type=0;type=13");
  ASSERT_EQ(VarnelSDK_Init(), 2);
  ASSERT_EQ(VarnelSDK_Open(0), 0);
  ASSERT_EQ(VarnelSDK_Open(1), 0) << "an unlisted model still opens";
  // A 0 here does not mean an empty slot: the open succeeded, and the Close below answers 0, not
  // VARNEL_ERR_NOT_OPEN.
  EXPECT_EQ(VarnelSDK_IsOpen(0), 0) << "model number 0";
  EXPECT_EQ(VarnelSDK_IsOpen(1), 1);
  EXPECT_EQ(VarnelSDK_Close(0), 0);
  EXPECT_EQ(VarnelSDK_Close(1), 0);
}

int32_t VARNEL_API CountFrame(void*, uint32_t, void* context) {
  // The context is the test's own counter, atomic because the test reads it while frames are still
  // arriving.
  static_cast<std::atomic<int>*>(context)->fetch_add(1);
  return 0;
}

TEST_F(OpenCloseTest, CloseStopsAStartedCameraFirst) {
  Configure("type=1,fps=200");
  ASSERT_EQ(VarnelSDK_Init(), 1);
  ASSERT_EQ(VarnelSDK_Open(0), 0);
  std::atomic<int> frames{0};
  ASSERT_EQ(VarnelSDK_SetCallback(0, 0, CountFrame, &frames), 0);
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 1), 0);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return frames.load() > 2; }));
  ClearLog();
  ASSERT_EQ(VarnelSDK_Close(0), 0);
  EXPECT_EQ(Log(), (Lines{"GetReg 0 56 -> 0", "Stop 0 -> 0", "Close 0 -> 0", "Destroy 0 -> 0"}));
  // The callback's context is a local of this test, so delivery has to be over once Close returns.
  const int after = frames.load();
  EXPECT_EQ(VarnelSDK_IsStarted(0), 0);
  EXPECT_EQ(frames.load(), after) << "no frame after close";
}

TEST_F(OpenCloseTest, AFailedStopInsideCloseStillReleasesEverything) {
  Configure("type=1,fail.Stop=-41");
  ASSERT_EQ(VarnelSDK_Init(), 1);
  ASSERT_EQ(VarnelSDK_Open(0), 0);
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  ClearLog();
  EXPECT_EQ(VarnelSDK_Close(0), -41);
  EXPECT_EQ(Log(), (Lines{"GetReg 0 56 -> 0", "Stop 0 -> -41", "Close 0 -> 0", "Destroy 0 -> 0"}));
  EXPECT_EQ(VarnelSDK_IsOpen(0), 0);
  EXPECT_EQ(VarnelSDK_Open(0), 0) << "the camera can be opened again";
  // The Stop failure is still configured, yet this close answers 0: the camera was not started
  // again, so Stop is not called.
  EXPECT_EQ(VarnelSDK_Close(0), 0);
}

}  // namespace
