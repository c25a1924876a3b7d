// record() of a recording that the volume cuts short: the file ends complete
// before the time asked for, and the result says why.  A per-process file size
// limit stands in for the volume's largest file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cpp_api_fixture.h"
#include "files/file_test_support.h"

namespace cppapitest {
namespace {

class RecordLimitTest : public CppApiTest {};

uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

TEST_F(RecordLimitTest, ARecordingCutShortByTheVolumeIsReported) {
  REQUIRE_FILE_SIZE_LIMIT();
  GTEST_FLAG_SET(death_test_style, "fast");  // the child writes where the parent reads
  // Frames of 752 x 480 (1,082,880 bytes): at most 4 fit in a file of 5 MB.
  constexpr uint64_t kLimit = 5'000'000;
  constexpr int64_t kFrameBytes = 752 * 3 * 480;
  Configure("type=5,fps=20");
  const std::string path = File("cut.avi");
  EXPECT_EXIT(
      {
        filetest::LimitFileSize(kLimit);
        bool reported = false;
        {
          varnel::Camera camera(0);
          const varnel::RecordResult result = camera.record(path, 10);
          // At most 4 frames fit; a loaded machine may have offered fewer
          // before a write failed at the limit.  The file is whole either way.
          reported = result.size_limit && result.frames >= 1 && result.frames <= 4 &&
                     result.bytes == 2048 + result.frames * (8 + kFrameBytes) + 8 +
                                         result.frames * 16 &&
                     result.seconds < 9.0;
        }
        std::_Exit(reported ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  // The file is finished: its RIFF size and index are in place.
  const std::vector<uint8_t> avi = filetest::ReadFile(path);
  ASSERT_GT(avi.size(), 2048u);
  const uint32_t frames = Le32(avi, 48);
  EXPECT_GE(frames, 1u);
  EXPECT_LE(frames, 4u);
  EXPECT_EQ(static_cast<int64_t>(avi.size()), 2048 + frames * (8 + kFrameBytes) + 8 + frames * 16);
  EXPECT_EQ(Le32(avi, 4), avi.size() - 8);
}

}  // namespace
}  // namespace cppapitest
