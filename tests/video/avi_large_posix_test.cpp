// A recording of more than 8 GiB: 272 frames of 3840 x 2748 (31.7 MB each) at
// 2 frames per second, 136 s, in five RIFF parts, written through CAVIFile as
// the recording thread writes them, then read by ffprobe (frame count and
// duration) and ffmpeg (the first, middle and last frame, reached by seeking
// through the super index).  The file is removed afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "files/file_test_support.h"
#include "files/test_pattern.h"
#include "platform/platform.h"
#include "support/sim_fixture.h"
#include "video/avi_file.h"

namespace {

using kit::CAVIFile;

constexpr int32_t kWidth = 3840, kHeight = 2748, kFps = 2, kFrames = 272;
// A row of 3840 pixels is 11520 bytes, already a multiple of 4, so it needs no padding. The
// product, 31656960, still fits the int32_t that CAVIFile takes.
constexpr uint64_t kFrameBytes = 3840ull * 3 * 2748;
// For each frame, 8 bytes of chunk header and 16 of idx1 entry, plus 64 KiB for each of the five
// parts: 8611027328 bytes in all.
constexpr uint64_t kFileBytes = kFrames * (kFrameBytes + 8 + 16) + 5 * 64 * 1024;  // with room to spare

// Returns 0 when the entry can't be read, which makes RoomyFolder turn down /dev/shm.
uint64_t MemAvailable() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  uint64_t kb = 0;
  while (in >> key >> kb) {
    if (key == "MemAvailable:") return kb * 1024;
    // Skips the unit after the number; left unread, "kB" would be taken as the next key and end
    // the loop.
    in.ignore(1 << 10, '\n');
  }
  return 0;
}

// A folder that holds the file: /dev/shm when its memory suffices, else the
// temporary folder's disk; empty when neither does.
std::string RoomyFolder() {
  uint64_t free = 0;
  const std::string shm = testsupport::LargeFileDir();
  // /dev/shm must pass two checks, because the free space of a tmpfs is its size limit, not memory
  // that is really available. Any other folder needs only the free space.
  if (platform::VolumeFreeBytes(shm.c_str(), &free) && free > kFileBytes + (1ull << 30) &&
      (shm != "/dev/shm" || MemAvailable() > kFileBytes + (3ull << 30))) {
    return shm;
  }
  const char* tmp = std::getenv("TMPDIR");
  const std::string disk = tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
  if (platform::VolumeFreeBytes(disk.c_str(), &free) && free > kFileBytes + (4ull << 30)) return disk;
  return "";
}

std::vector<uint8_t> Expected(int n) { return filetest::ToRgb(filetest::MakePattern(kWidth, kHeight, n)); }

TEST(AviLargeRecording, EightGibibytesReadByFfprobeAndFfmpeg) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "8.6 GB written and read back: too slow under ThreadSanitizer";
#endif
  const char* emulator = std::getenv("VARNEL_TEST_EMULATOR");
  if (emulator != nullptr && emulator[0] != '\0') GTEST_SKIP() << "8.6 GB: too slow under an emulator";
  REQUIRE_TOOL("ffprobe", "ffmpeg");
  const std::string folder = RoomyFolder();
  if (folder.empty()) {
    GTEST_SKIP() << "no volume here holds " << kFileBytes / 1000000 << " MB (with /dev/shm: in memory)";
  }
  const std::string path = folder + "/varnel-large-" + std::to_string(std::random_device()()) + ".avi";
  // A failed ASSERT returns from the test early, and the destructor still deletes the file then.
  // Declared before avi, it is destroyed after it.
  struct Remove {
    std::string path;
    ~Remove() { std::remove(path.c_str()); }
  } remove{path};

  // Frames 0, 136 and 271, at 0, 68 and 135.5 s.
  const int checked[] = {0, kFrames / 2, kFrames - 1};
  CAVIFile avi;
  ASSERT_TRUE(avi.Open(path.c_str(), kWidth, kHeight, kFps, 136));
  std::vector<uint8_t> frame(kFrameBytes);
  for (int n = 0; n < kFrames; ++n) {
    if (n == checked[0] || n == checked[1] || n == checked[2]) {
      CAVIFile::CopyRowsFlippedPadded(filetest::MakePattern(kWidth, kHeight, n).data(), kWidth, kHeight,
                                      frame.data());
    } else {
      // A flat fill costs far less than a pattern, and a seek that lands on a neighbouring frame
      // can't pass the comparison below.
      std::memset(frame.data(), n & 0xFF, frame.size());
    }
    ASSERT_FALSE(avi.WouldOverflow(static_cast<int32_t>(kFrameBytes))) << n;
    ASSERT_TRUE(avi.WriteFrame(frame.data(), static_cast<int32_t>(kFrameBytes))) << n;
  }
  ASSERT_TRUE(avi.Close(static_cast<int32_t>(kFrameBytes)));
  EXPECT_EQ(avi.PartCount(), 5);
  EXPECT_GT(filetest::FileSize(path), int64_t{8} << 30);
  // Swapping with an empty vector gives the 31.7 MB back before the readers run; clear() would
  // keep the capacity.
  std::vector<uint8_t>().swap(frame);

  std::string output;
  ASSERT_EQ(filetest::Run("ffprobe -v error -count_frames -show_entries stream=nb_frames,nb_read_frames,duration "
                          "-of default=nw=1 " +
                              filetest::Quote(path),
                          &output),
            0)
      << output;
  // 272 frames at 2 per second last 136 s.
  EXPECT_EQ(output, "duration=136.000000\nnb_frames=272\nnb_read_frames=272\n");

  for (const int n : checked) {
    SCOPED_TRACE(n);
    const std::string ppm = folder + "/varnel-large-frame.ppm";
    char seek[32];
    // The cast keeps the half second: frame 271 gives 135.500, where integer division would give
    // 135 and seek to frame 270.
    std::snprintf(seek, sizeof seek, "%.3f", static_cast<double>(n) / kFps);
    ASSERT_EQ(filetest::Run(std::string("ffmpeg -nostdin -v error -y -ss ") + seek + " -i " + filetest::Quote(path) +
                                " -frames:v 1 -f image2 -vcodec ppm " + filetest::Quote(ppm),
                            &output),
              0)
        << output;
    filetest::Ppm image;
    const bool read = filetest::ReadPpm(ppm, &image);
    // Removed before the assertion, so that an unreadable image isn't left behind.
    std::remove(ppm.c_str());
    ASSERT_TRUE(read);
    EXPECT_EQ(image.width, kWidth);
    EXPECT_EQ(image.height, kHeight);
    EXPECT_TRUE(image.rgb == Expected(n)) << "frame " << n;
  }
}

}  // namespace
