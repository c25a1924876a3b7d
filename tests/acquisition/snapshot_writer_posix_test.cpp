// A snapshot's file is written beside the processing thread: while the writer
// cannot get on (its file is a named pipe nobody reads yet), frames go on
// being processed, and SaveToFile still returns only once the file is done.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "VarnelSDK.h"
#include "device/camera_device.h"
#include "device/camera_table.h"
#include "support/sim_fixture.h"

namespace {

using testsupport::SimTest;
using testsupport::WaitUntil;

constexpr int32_t kWidth = 32;
constexpr int32_t kHeight = 4;

class SnapshotWriterThread : public SimTest {
 protected:
  void TearDown() override {
    VarnelSDK_Close(0);
    SimTest::TearDown();
  }
};

TEST_F(SnapshotWriterThread, FramesAreProcessedWhileASnapshotIsWritten) {
  Configure("type=5,fps=200");
  ASSERT_EQ(VarnelSDK_Init(), 1);
  ASSERT_EQ(VarnelSDK_Open(0), 0);
  ResolutionRecord window = {1, kWidth, kHeight, 0, 0};
  ASSERT_EQ(VarnelSDK_SetResolution(0, &window), 0);
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  kit::CameraDevice* device = kit::FindCamera(0);
  ASSERT_NE(device, nullptr);

  const std::string pipe = TempDir() + "/shot.bmp";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::atomic<int32_t> result{1};
  std::atomic<bool> returned{false};
  std::thread application([&] {
    result.store(VarnelSDK_SaveToFile(0, pipe.c_str()));
    returned.store(true);
  });

  // The writer waits in its open of the pipe; the processing thread does not.
  ASSERT_TRUE(WaitUntil([&] { return device->snapshot.request.load() == kit::kSnapshotWriting; }));
  const uint32_t before = device->acquisition.framesProcessed.load();
  EXPECT_TRUE(WaitUntil([&] { return device->acquisition.framesProcessed.load() - before >= 20; },
                        std::chrono::seconds(5)))
      << "the processing thread waits for the snapshot's file";
  EXPECT_FALSE(returned.load()) << "SaveToFile returned before its file was written";

  // Read the file whole; then answer SaveToFile's look at the finished file
  // (an open of the pipe for reading, which waits for a writer).
  std::vector<uint8_t> bytes;
  const int reader = open(pipe.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  uint8_t chunk[4096];
  for (ssize_t got; (got = read(reader, chunk, sizeof chunk)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
  close(reader);
  while (!returned.load()) {
    const int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  application.join();
  EXPECT_EQ(result.load(), 0);
  ASSERT_EQ(bytes.size(), 54u + kWidth * kHeight * 3u);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[54 + 3 * 5], 5) << "blue of pixel (5, 0)";
  EXPECT_EQ(device->snapshot.request.load(), kit::kSnapshotIdle);
  ASSERT_EQ(VarnelSDK_Stop(0), 0);
}

}  // namespace
