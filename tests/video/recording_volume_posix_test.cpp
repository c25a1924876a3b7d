// The disk guard on a volume too small for the recording: a tmpfs of 1 MiB
// mounted for the test (as root only).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "recording_fixture.h"

namespace recordingtest {
namespace {

TEST_F(RecordingTest, TheDiskGuardRefusesARecordingThatDoesNotFit) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small volume needs root";
  const std::string volume = File("small");
  std::filesystem::create_directory(volume);
  if (mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "no tmpfs";
  Open("type=1,fps=25");
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  const std::string path = volume + "/big.avi";
  EXPECT_EQ(VarnelSDK_SaveAvi(0, path.c_str(), 0, 10), VARNEL_ERR_DISK_SPACE);
  EXPECT_FALSE(std::filesystem::exists(path)) << "nothing written";
  EXPECT_EQ(RecordingState(), VARNEL_ERR_DISK_SPACE);
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
  umount(volume.c_str());
}

}  // namespace
}  // namespace recordingtest
