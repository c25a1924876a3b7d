// Snapshots on a volume that fills up: a tmpfs of 1 MiB mounted for the test
// (as root only).
#include <gtest/gtest.h>

#include <string>

#include "VarnelSDK.h"
#include "files/small_volume_posix.h"
#include "snapshot_fixture.h"

namespace snapshottest {
namespace {

// 64 x 48 frames: each format fits the empty volume many times over.
constexpr int32_t kWidth = 64, kHeight = 48;

// A snapshot that cannot be written answers -1 and leaves no file, in every
// format, and it is not written once room comes back; with room the same
// volume takes the snapshot.
TEST_F(SnapshotTest, OnAFullVolumeASnapshotFailsAndIsNotWrittenLater) {
  filetest::SmallVolume volume(File("small"), 1 << 20);
  REQUIRE_SMALL_VOLUME(volume);
  Configure("type=5");
  ASSERT_EQ(VarnelSDK_Init(), 1);
  ASSERT_EQ(VarnelSDK_Open(0), 0);
  ResolutionRecord window = {1, kWidth, kHeight, 0, 0};
  ASSERT_EQ(VarnelSDK_SetResolution(0, &window), 0);
  for (const char* format : {"bmp", "jpg", "tif"}) {
    SCOPED_TRACE(format);
    ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
    ASSERT_TRUE(volume.Fill("filler"));
    const std::string path = volume.Path(std::string("full.") + format);
    testing::internal::CaptureStderr();  // the TIFF writer's messages
    EXPECT_EQ(VarnelSDK_SaveToFile(0, path.c_str()), VARNEL_ERR_NOT_OPEN);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(Exists(path)) << "no short file";
    volume.Free("filler");
    WaitForPasses(kWidth * 3 * kHeight);
    EXPECT_FALSE(Exists(path)) << "written after it was reported as failed";
    const std::string roomy = volume.Path(std::string("room.") + format);
    EXPECT_EQ(VarnelSDK_SaveToFile(0, roomy.c_str()), 0);
    EXPECT_TRUE(Exists(roomy));
    ASSERT_EQ(VarnelSDK_Stop(0), 0);  // ends the recording of the passes
  }
}

}  // namespace
}  // namespace snapshottest
