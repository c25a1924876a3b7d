// Fixture of the parameter tests: camera 0 of a given description, open, with
// the call log cleared; closed at the end.
#pragma once

#include <string>
#include <vector>

#include "VarnelSDK.h"
#include "qel_sim.h"
#include "support/sim_fixture.h"

namespace paramtest {

using Lines = std::vector<std::string>;

class OpenCameraTest : public testsupport::SimTest {
 protected:
  // Opens camera 0 of a virtual camera built afresh from `cameras` (a camera
  // open before is closed; no property or failure of an earlier camera with
  // the same description survives).
  void Open(const std::string& cameras) {
    VarnelSDK_Close(0);
    Configure(cameras);
    ASSERT_EQ(qel_sim_configure(nullptr), 0);
    ASSERT_EQ(VarnelSDK_Init(), 1);
    ASSERT_EQ(VarnelSDK_Open(0), 0);
    ClearLog();
  }
  void TearDown() override {
    VarnelSDK_Close(0);
    SimTest::TearDown();
  }
};

}  // namespace paramtest
