// The fixture of the recording tests: one camera opened on the virtual camera,
// closed at the end, files in the test's scratch folder, and readers of the
// recorded file and of the recording state.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "VarnelSDK.h"
#include "support/sim_fixture.h"

namespace recordingtest {

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline int32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
}

// Parameter 24: the selected region's recording state.
inline int32_t RecordingState() {
  int32_t state = -9;
  VarnelSDK_GetCamParameter(0, 24, &state);
  return state;
}

class RecordingTest : public testsupport::SimTest {
 protected:
  void Open(const std::string& cameras) {
    Configure(cameras);
    ASSERT_EQ(VarnelSDK_Init(), 1);
    ASSERT_EQ(VarnelSDK_Open(0), 0);
  }
  void TearDown() override {
    VarnelSDK_Close(0);
    SimTest::TearDown();
  }
  std::string File(const std::string& name) { return TempDir() + "/" + name; }
};

}  // namespace recordingtest
