// The fixture of the snapshot tests: one camera on the virtual camera, closed at
// the end, files in the test's scratch folder, and a way to see that passes of
// the processing thread have gone by.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "VarnelSDK.h"
#include "support/sim_fixture.h"

namespace snapshottest {

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline bool Exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

// Bytes of a file written so far; 0 when it is missing.
inline std::uintmax_t WrittenBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? static_cast<std::uintmax_t>(in.tellg()) : 0;
}

inline int32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
}

class SnapshotTest : public testsupport::SimTest {
 protected:
  void Start(const std::string& cameras) {
    Configure(cameras);
    ASSERT_EQ(VarnelSDK_Init(), 1);
    ASSERT_EQ(VarnelSDK_Open(0), 0);
    ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  }
  void TearDown() override {
    VarnelSDK_Close(0);
    SimTest::TearDown();
  }
  std::string File(const std::string& name) { return TempDir() + "/" + name; }

  // Returns once passes of the processing thread that began after the call
  // are over, snapshot step included.  A recording shows them: each pass with
  // a frame offers it to the recorder, which takes a frame only once it has
  // written the one before, so a second frame in its file means that the pass
  // which offered the first one is over.  Frames of `frameBytes` (rows without
  // padding); the recording goes on until the camera stops.
  void WaitForPasses(std::uintmax_t frameBytes) {
    const std::string passes = File("passes.avi");
    ASSERT_EQ(VarnelSDK_SaveAvi(0, passes.c_str(), 0, 30), 0);
    const std::uintmax_t oneFrame = 2048 + 8 + frameBytes;  // headers, first chunk
    ASSERT_TRUE(testsupport::WaitUntil([&] { return WrittenBytes(passes) > oneFrame; }));
  }
};

}  // namespace snapshottest
