// Recordings end to end on the virtual camera: the request rules, the frame
// rate written, recordings past the first RIFF, and files read back by ffprobe and
// ffmpeg.  The disk guard on a small volume is in recording_volume_posix_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "VarnelSDK.h"
#include "qel_sim.h"
#include "recording_fixture.h"
#include "support/process.h"
#include "support/sim_fixture.h"

namespace recordingtest {
namespace {

using testsupport::HaveTool;
using testsupport::WaitUntil;

// A frame chunk of SensorType 5 (752 x 480, rows without padding) and where
// the first one ends: 2048 header bytes, "00db" and its size, the frame.
constexpr std::uintmax_t kType5FrameBytes = 752 * 3 * 480;
constexpr std::uintmax_t kFirstFrameEnd = 2048 + 8 + kType5FrameBytes;

// Bytes of a file written so far; 0 when it is missing.
std::uintmax_t WrittenBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? static_cast<std::uintmax_t>(in.tellg()) : 0;
}

// What a command of the shell prints on its standard output.
std::string Capture(const std::string& command) {
  std::string output;
  testsupport::RunShell(command, &output);
  return output;
}

TEST_F(RecordingTest, RequestRules) {
  EXPECT_EQ(VarnelSDK_SaveAvi(3, "/tmp/x.avi", 0, 1), 0) << "no open camera: nothing recorded";
  Open("type=5,fps=50");
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  EXPECT_EQ(VarnelSDK_SaveAvi(0, File("a.avi").c_str(), 0, 0), VARNEL_ERR_ARGUMENT);
  EXPECT_EQ(VarnelSDK_SaveAvi(0, File("a.avi2").c_str(), 0, 1), VARNEL_ERR_ARGUMENT);
  EXPECT_EQ(VarnelSDK_SaveAvi(0, File("a.mp4").c_str(), 0, 1), VARNEL_ERR_ARGUMENT);
  EXPECT_EQ(VarnelSDK_SaveAvi(0, ("/" + std::string(255, 'n') + ".avi").c_str(), 0, 1),
            VARNEL_ERR_ARGUMENT);
  EXPECT_EQ(VarnelSDK_SaveAvi(0, nullptr, 0, 1), VARNEL_ERR_ARGUMENT);
  ASSERT_EQ(VarnelSDK_SaveAvi(0, File("first.AVI").c_str(), 0, 30), 0);
  EXPECT_EQ(RecordingState(), 1);
  EXPECT_EQ(VarnelSDK_SaveAvi(0, File("second.avi").c_str(), 0, 1), VARNEL_ERR_BUSY);
  ASSERT_TRUE(WaitUntil([&] { return WrittenBytes(File("first.AVI")) >= kFirstFrameEnd; }))
      << "a frame is written";
  ASSERT_EQ(VarnelSDK_Stop(0), 0) << "the stop finishes the recording";
  EXPECT_EQ(RecordingState(), 0);
  const std::vector<uint8_t> avi = ReadFile(File("first.AVI"));
  ASSERT_GT(avi.size(), 2056u);
  EXPECT_EQ(Le32(avi, 4), static_cast<int32_t>(avi.size()) - 8) << "the sizes are written";
}

TEST_F(RecordingTest, ARecordingRequestedBeforeTheStartBeginsAtTheStart) {
  Open("type=5,fps=7.9");
  const std::string path = File("scheduled.avi");
  ASSERT_EQ(VarnelSDK_SaveAvi(0, path.c_str(), 0, 1), 0);
  EXPECT_EQ(RecordingState(), 0);
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  EXPECT_EQ(RecordingState(), 1);
  ASSERT_TRUE(WaitUntil([] { return RecordingState() == 0; }, std::chrono::seconds(10)));
  const std::vector<uint8_t> avi = ReadFile(path);
  ASSERT_GE(avi.size(), 2056u);
  EXPECT_EQ(Le32(avi, 32), 142857) << "microseconds per frame of 7 frames per second";
  EXPECT_EQ(Le32(avi, 132), 7) << "rate";
  EXPECT_GE(Le32(avi, 48), 1) << "frames";
}

TEST_F(RecordingTest, AFileReadByFfprobeAndFfmpegHoldsTheTestPattern) {
  if (!HaveTool("ffprobe") || !HaveTool("ffmpeg")) GTEST_SKIP() << "ffprobe/ffmpeg not installed";
  Open("type=5,fps=25");
  ResolutionRecord window = {1, 642, 480, 0, 0};
  ASSERT_EQ(VarnelSDK_SetResolution(0, &window), 0);
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  const std::string path = File("pattern.avi");
  ASSERT_EQ(VarnelSDK_SaveAvi(0, path.c_str(), 0, 1), 0);
  ASSERT_TRUE(WaitUntil([] { return RecordingState() == 0; }));
  const std::vector<uint8_t> avi = ReadFile(path);
  const int32_t frames = Le32(avi, 48);
  ASSERT_GE(frames, 5);
  const std::string probe = Capture(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=codec_type,codec_name,width,height,r_frame_rate,nb_read_frames -of default=nw=1 " +
      path);
  EXPECT_NE(probe.find("codec_type=video"), std::string::npos) << probe;
  EXPECT_NE(probe.find("codec_name=rawvideo"), std::string::npos) << probe;
  EXPECT_NE(probe.find("width=642"), std::string::npos) << probe;
  EXPECT_NE(probe.find("height=480"), std::string::npos) << probe;
  EXPECT_NE(probe.find("r_frame_rate=25/1"), std::string::npos) << probe;
  EXPECT_NE(probe.find("nb_read_frames=" + std::to_string(frames)), std::string::npos) << probe;

  const std::string ppm = File("first.ppm");
  Capture("ffmpeg -v error -y -i " + path + " -frames:v 1 -f image2 -vcodec ppm " + ppm);
  const std::vector<uint8_t> image = ReadFile(ppm);
  const std::string header = "P6\n642 480\n255\n";
  ASSERT_GT(image.size(), header.size());
  ASSERT_EQ(std::string(image.begin(), image.begin() + header.size()), header);
  const uint8_t* rgb = image.data() + header.size();
  const int n = rgb[0];  // red of pixel (0, 0) = n mod 256
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 642; ++x) {
      const uint8_t* p = rgb + (static_cast<size_t>(y) * 642 + x) * 3;
      ASSERT_EQ(p[0], (x + y + n) % 256) << x << "," << y;
      ASSERT_EQ(p[1], y % 256) << x << "," << y;
      ASSERT_EQ(p[2], x % 256) << x << "," << y;
    }
  }
}

// The space asked for, frame size times frame rate times seconds, is beyond any
// volume: 31.7 MB frames at 100 per second for 23 days.  (A volume that is
// really too small is in recording_volume_posix_test.cpp.)
TEST_F(RecordingTest, TheDiskGuardRefusesARecordingLargerThanTheFreeSpace) {
  Open("type=11,fps=100");
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  const std::string path = File("huge.avi");
  EXPECT_EQ(VarnelSDK_SaveAvi(0, path.c_str(), 0, 2000000), VARNEL_ERR_DISK_SPACE);
  EXPECT_FALSE(std::filesystem::exists(path)) << "nothing written";
  EXPECT_EQ(RecordingState(), VARNEL_ERR_DISK_SPACE);
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
}

// Requests whose rate x seconds x frame size passes 64 bits: the estimate
// saturates instead of wrapping (1165414751 s at 1000 frames per second of
// 31.7 MB wraps to 7.8 GiB, which a disk may well have free).
TEST_F(RecordingTest, TheDiskGuardRefusesWhatWouldWrapAround) {
  Open("type=11,fps=1000");
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  const std::string path = File("wrapped.avi");
  for (const int32_t seconds : {1165414751, INT32_MAX}) {
    SCOPED_TRACE(seconds);
    EXPECT_EQ(VarnelSDK_SaveAvi(0, path.c_str(), 0, seconds), VARNEL_ERR_DISK_SPACE);
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing written";
    EXPECT_EQ(RecordingState(), VARNEL_ERR_DISK_SPACE);
  }
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
}

// 4294968 s are 4294968000 ms, past 32 bits: the recording must not end once
// the wrapped 704 ms are up.  7 frames at 5 per second take 1.4 s.  Frames of
// 48 bytes at 5 per second keep the disk guard's estimate for the whole
// length near 1.5 GB, so the case does not hang on the free space of the disk.
TEST_F(RecordingTest, ALengthPast2To32MillisecondsIsNotCutShort) {
  Open("type=5,fps=5");
  ResolutionRecord window = {1, 4, 4, 0, 0};  // frames of 48 bytes
  ASSERT_EQ(VarnelSDK_SetResolution(0, &window), 0);
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  const std::string path = File("long.avi");
  ASSERT_EQ(VarnelSDK_SaveAvi(0, path.c_str(), 0, 4294968), 0);
  ASSERT_TRUE(WaitUntil([&] { return WrittenBytes(path) >= 2048 + 7 * (8 + 48); }))
      << "ended with " << WrittenBytes(path) << " bytes";
  EXPECT_EQ(RecordingState(), 1) << "still recording";
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
  EXPECT_EQ(RecordingState(), 0);
}

TEST_F(RecordingTest, CloseWhileRecordingFinishesTheFileOnce) {
  Open("type=5,fps=100");
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  const std::string path = File("closed.avi");
  ASSERT_EQ(VarnelSDK_SaveAvi(0, path.c_str(), 0, 20), 0);  // 2.1 GB for the disk guard
  ASSERT_TRUE(WaitUntil([&] { return WrittenBytes(path) >= kFirstFrameEnd; })) << "a frame is written";
  ASSERT_EQ(VarnelSDK_Close(0), 0);
  const std::vector<uint8_t> avi = ReadFile(path);
  ASSERT_GT(avi.size(), 2056u);
  const int32_t frames = Le32(avi, 48);
  EXPECT_GT(frames, 0);
  const int64_t frameBytes = kType5FrameBytes;
  EXPECT_EQ(static_cast<int64_t>(avi.size()), 2048 + frames * (8 + frameBytes) + 8 + frames * 16);
}

TEST_F(RecordingTest, TwoCamerasRecordTheSameRegionAtOnce) {
  Configure("type=5,fps=20;type=6,fps=20");
  ASSERT_EQ(VarnelSDK_Init(), 2);
  for (int32_t camera : {0, 1}) {
    ASSERT_EQ(VarnelSDK_Open(camera), 0);
    ASSERT_EQ(VarnelSDK_Start(camera, nullptr, 0, 0), 0);
  }
  ASSERT_EQ(VarnelSDK_SaveAvi(0, File("zero.avi").c_str(), 0, 1), 0);
  ASSERT_EQ(VarnelSDK_SaveAvi(1, File("one.avi").c_str(), 0, 1), 0) << "each camera has its recorders";
  for (int32_t camera : {0, 1}) {
    ASSERT_TRUE(WaitUntil([camera] {
      int32_t state = -9;
      VarnelSDK_GetCamParameter(camera, 24, &state);
      return state == 0;
    }));
  }
  EXPECT_EQ(VarnelSDK_Close(1), 0);
  for (const char* name : {"zero.avi", "one.avi"}) {
    const std::vector<uint8_t> avi = ReadFile(File(name));
    ASSERT_GT(avi.size(), 2056u) << name;
    EXPECT_EQ(Le32(avi, 4), static_cast<int32_t>(avi.size()) - 8) << name;
    EXPECT_GE(Le32(avi, 48), 3) << name;
  }
}

TEST_F(RecordingTest, ARecordingGoesOnPastTheFirstRiff) {
  // 3840 x 2748 frames of 31.7 MB: the first RIFF is full after 67 frames
  // (2 GiB); the recording goes on in a RIFF AVIX part until it is stopped.
  // (Waiting for the bytes rather than for a clock keeps it independent of
  // how many frames a loaded machine drops.)
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "2.5 GB of frames is a file-layout test; too slow under ThreadSanitizer";
#endif
  Open("type=11,fps=20");
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  const std::string path = testsupport::LargeFileDir() + "/varnel-test-limit-" +
                           std::to_string(std::random_device()()) + ".avi";
  ASSERT_EQ(VarnelSDK_SaveAvi(0, path.c_str(), 0, 12), 0);  // within the disk guard
  const std::uintmax_t pastFirstRiff = (std::uintmax_t{1} << 31) + 4 * 31'700'000ull;
  const bool grew = WaitUntil([&] { return WrittenBytes(path) >= pastFirstRiff; },
                              std::chrono::seconds(120));
  EXPECT_EQ(RecordingState(), 1) << "still recording past the first RIFF";
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
  EXPECT_EQ(RecordingState(), 0);
  if (!grew) std::remove(path.c_str());
  ASSERT_TRUE(grew) << "ended with " << WrittenBytes(path) << " bytes";
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const long long size = static_cast<long long>(in.tellg());
  std::vector<uint8_t> header(2048);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(header.data()), 2048);
  const long long frameBytes = 3840LL * 3 * 2748;
  const long long firstRiff = 67;  // (2^31 - 1 - 2048 - 8) / (8 + F + 16)
  std::string probe;
  if (HaveTool("ffprobe")) {
    probe = Capture("ffprobe -v error -show_entries stream=nb_frames -of default=nw=1 " + path);
  }
  in.close();  // Windows deletes no file that is open
  EXPECT_EQ(std::remove(path.c_str()), 0) << "the file is removed";
  EXPECT_EQ(Le32(header, 48), firstRiff) << "main header: the first RIFF's frames";
  const int32_t frames = Le32(header, 140);
  EXPECT_GT(frames, firstRiff) << "stream length: every frame";
  EXPECT_EQ(Le32(header, 4), 2048 + firstRiff * (8 + frameBytes + 16) + 8 - 8) << "the first RIFF";
  // The second part: its head, the first RIFF's ix00, its frames and its ix00.
  const long long second = 24 + 32 + 8 * firstRiff + (frames - firstRiff) * (8 + frameBytes + 8) + 32;
  EXPECT_EQ(size, 2048 + firstRiff * (8 + frameBytes + 16) + 8 + second);
  if (!probe.empty()) {
    EXPECT_EQ(probe, "nb_frames=" + std::to_string(frames) + "\n");
  }
}

TEST_F(RecordingTest, ARecordingEndsWhenNoFrameComes) {
  Open("type=5,fps=25");
  ASSERT_EQ(qel_sim_pause(0), 0);
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  ASSERT_EQ(VarnelSDK_SaveAvi(0, File("idle.avi").c_str(), 0, 1), 0);
  EXPECT_TRUE(WaitUntil([] { return RecordingState() == 0; }, std::chrono::seconds(5)));
}

}  // namespace
}  // namespace recordingtest
