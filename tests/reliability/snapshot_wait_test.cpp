// Found by the random walk: two ways in which values of the camera library
// kept a snapshot request from being served, and what that did.
//
// - The kit read the exposure count as property 83 << 16 | property 7 with
//   all 32 bits of property 7, the device (and so its frame rate) only bits
//   0-15 of it and 0-7 of 83: with garbage above them the snapshot wait limit
//   became days long (0x80000001 in property 7: 250181856 ms), and a request
//   that no frame serves held SaveToFile, and every change of the camera from
//   other threads (Stop, Close, the restarting exports), for that long.
// - Property 55 (16-bit colour) reading something other than 0 or 1: the start
//   registered no raw frames (it asked for 55 == 0) while a TIFF of a 16-bit
//   frame took the raw samples (it asked for 55 == 1), so no TIFF was written.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "VarnelSDK.h"
#include "qel_sim.h"
#include "support/process.h"
#include "support/sim_fixture.h"

namespace {

int32_t VARNEL_API Ignore(void*, uint32_t, void*) { return 0; }

class SnapshotWaitTest : public testsupport::SimTest {
 protected:
  void TearDown() override {
    VarnelSDK_Close(0);
    SimTest::TearDown();
  }
  // A started camera whose frames go through the processing path.
  void Start(const char* cameras, int32_t property, int32_t value) {
    ASSERT_EQ(qel_sim_configure(cameras), 0);
    ASSERT_EQ(VarnelSDK_Init(), 1);
    ASSERT_EQ(VarnelSDK_Open(0), 0);
    ASSERT_EQ(qel_sim_set_prop(0, property, value), 0);
    ASSERT_EQ(VarnelSDK_SetCallback(0, 1, Ignore, nullptr), 0);
    ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 1), 0);
    ASSERT_EQ(qel_sim_wait_frames(0, qel_sim_frames_delivered(0) + 3, 5000), 0);
  }
};

// The request waits in a process of its own: nothing ends the wait of a
// request no frame can serve but its limit (a change of the camera from
// another thread waits behind it).
TEST_F(SnapshotWaitTest, DISABLED_UnservedRequest) {
  // Bits 0-15 hold 1: the device exposes for a fraction of a millisecond.  The
  // request is for region 2, which is off: no frame serves it.
  Start("type=1,multiroi=1,fps=200", 7, static_cast<int32_t>(0x80000001u));
  ASSERT_EQ(VarnelSDK_SetCamParameter(0, 27, 2), 0);
  EXPECT_EQ(VarnelSDK_SaveToFile(0, (TempDir() + "/never.bmp").c_str()), VARNEL_ERR_NOT_OPEN);
}

TEST_F(SnapshotWaitTest, AnUnservedSnapshotWaitsAsLongAsTheDevicesExposure) {
  testsupport::ChildProcess child(testsupport::TestProgram("fuzz_findings_tests"),
                                  {"--gtest_filter=SnapshotWaitTest.DISABLED_UnservedRequest",
                                   "--gtest_also_run_disabled_tests"});
  ASSERT_TRUE(child.Started());
  EXPECT_EQ(child.Wait(std::chrono::seconds(30)), 0)
      << "the request was still waiting after 30 s (or failed):\n"
      << child.Output();
}

TEST_F(SnapshotWaitTest, ATiffOf16BitFramesIsWrittenWhateverTheColourFlagReads) {
  Start("type=8,bits=16,color16=0,fps=200", 55, 5);
  const std::string file = TempDir() + "/frame.tif";
  EXPECT_EQ(VarnelSDK_SaveToFile(0, file.c_str()), 0);
  std::error_code error;
  EXPECT_GT(std::filesystem::file_size(file, error), 0u) << error.message();
}

}  // namespace
