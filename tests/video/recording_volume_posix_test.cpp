// Recordings on a volume too small for them: a tmpfs of 1 MiB mounted for the
// test (as root only).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "files/file_test_support.h"
#include "files/small_volume_posix.h"
#include "qel_sim.h"
#include "recording_fixture.h"

namespace recordingtest {
namespace {

using testsupport::WaitUntil;

TEST_F(RecordingTest, TheDiskGuardRefusesARecordingThatDoesNotFit) {
  filetest::SmallVolume volume(File("small"), 1 << 20);
  REQUIRE_SMALL_VOLUME(volume);
  Open("type=1,fps=25");
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  const std::string path = volume.Path("big.avi");
  EXPECT_EQ(VarnelSDK_SaveAvi(0, path.c_str(), 0, 10), VARNEL_ERR_DISK_SPACE);
  EXPECT_FALSE(std::filesystem::exists(path)) << "nothing written";
  EXPECT_EQ(RecordingState(), VARNEL_ERR_DISK_SPACE);
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
}

// The guard lets the recording in (one frame a second, as the camera reports
// its rate), and the test then sends frames as fast as they are taken: the
// volume fills up.  The recording ends there, its state says so, and its file
// holds the frames written whole, read by ffprobe as a complete file.
TEST_F(RecordingTest, AVolumeThatFillsUpEndsTheRecordingWithAFileOfItsFrames) {
  filetest::SmallVolume volume(File("small"), 1 << 20);
  REQUIRE_SMALL_VOLUME(volume);
  Open("type=5,fps=1");
  ResolutionRecord window = {1, 64, 48, 0, 0};  // frames of 9216 bytes
  ASSERT_EQ(VarnelSDK_SetResolution(0, &window), 0);
  ASSERT_EQ(qel_sim_pause(0), 0);
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  const std::string path = volume.Path("fills.avi");
  ASSERT_EQ(VarnelSDK_SaveAvi(0, path.c_str(), 0, 60), 0) << "60 frames fit";
  ASSERT_TRUE(WaitUntil([] { return qel_sim_deliver(0, 1) == 1 && RecordingState() != 1; },
                        std::chrono::seconds(30)));
  EXPECT_EQ(RecordingState(), VARNEL_ERR_DISK_SPACE) << "the recording could not be finished whole";
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
  EXPECT_EQ(RecordingState(), VARNEL_ERR_DISK_SPACE) << "and the state keeps saying so";

  const std::vector<uint8_t> avi = ReadFile(path);
  constexpr int64_t kChunk = 8 + 64 * 3 * 48;
  const int32_t frames = Le32(avi, 48);
  EXPECT_GT(frames, 60) << "the volume held more than the guard's estimate";
  EXPECT_EQ(static_cast<int64_t>(avi.size()), 2048 + frames * kChunk + 8 + frames * 16LL);
  EXPECT_EQ(Le32(avi, 4), static_cast<int32_t>(avi.size()) - 8);
  EXPECT_EQ(Le32(avi, 140), frames) << "stream length";
  if (filetest::HaveTool("ffprobe")) {
    auto fields = filetest::ProbeVideo(path);
    EXPECT_EQ(fields["width"], "64");
    EXPECT_EQ(fields["height"], "48");
    EXPECT_EQ(fields["nb_read_frames"], std::to_string(frames));
    EXPECT_EQ(fields["errors"], "");
  }

  // With room again the next recording on the volume starts and ends cleanly.
  std::remove(path.c_str());
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  ASSERT_EQ(VarnelSDK_SaveAvi(0, volume.Path("next.avi").c_str(), 0, 1), 0);
  EXPECT_EQ(RecordingState(), 1);
  EXPECT_TRUE(WaitUntil([] { return RecordingState() == 0; }));
}

}  // namespace
}  // namespace recordingtest
