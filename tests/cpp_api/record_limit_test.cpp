// record() at the AVI format's 2 GiB limit: the file ends complete before the
// time asked for, and the result says why.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "cpp_api_fixture.h"

namespace cppapitest {
namespace {

class RecordLimitTest : public CppApiTest {};

TEST_F(RecordLimitTest, TheStopAtTheSizeLimitIsReported) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "2 GiB of frames is too slow under ThreadSanitizer";
#endif
  // 3840 x 2748 frames of 31.7 MB: 67 fit below 2^31 bytes.
  Configure("type=11,fps=20");
  varnel::Camera camera(0);
  const std::string path = testsupport::LargeFileDir() + "/varnel-cpp-limit-" +
                           std::to_string(std::random_device()()) + ".avi";
  const varnel::RecordResult result = camera.record(path, 10);
  std::remove(path.c_str());
  const long long frameBytes = 3840LL * 3 * 2748;
  EXPECT_TRUE(result.size_limit);
  EXPECT_EQ(result.frames, (0x7FFFFFFFLL - 2048 - 8) / (8 + frameBytes + 16));
  EXPECT_EQ(result.bytes, 2048 + result.frames * (8 + frameBytes) + 8 + result.frames * 16);
  EXPECT_LT(result.seconds, 9.0) << "it ended at the limit, not at the time asked for";
}

}  // namespace
}  // namespace cppapitest
