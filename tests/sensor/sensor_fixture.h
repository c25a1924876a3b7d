// Fixture of the sensor geometry tests: one camera of a chosen model, opened on
// the virtual camera, and the views of the call log that these tests assert.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VarnelSDK.h"
#include "qel_sim.h"
#include "support/sim_fixture.h"

namespace sensortest {

using Lines = std::vector<std::string>;

struct ImageSize {
  int32_t width = -1;
  int32_t height = -1;
  bool operator==(const ImageSize&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ImageSize& size) {
  return out << size.width << "x" << size.height;
}

class SensorTest : public testsupport::SimTest {
 protected:
  // Configures the virtual camera, initialises the kit, opens camera 0 and
  // empties the call log.
  void OpenCamera(const std::string& description) {
    Configure(description);
    ASSERT_EQ(VarnelSDK_Init(), 1) << description;
    ASSERT_EQ(VarnelSDK_Open(0), 0) << description;
    ClearLog();
  }

  void TearDown() override {
    VarnelSDK_Close(0);
    SimTest::TearDown();
  }

  // VarnelSDK_GetSize of camera 0 ({-1, -1} when it fails).
  static ImageSize Size() {
    ImageSize size;
    if (VarnelSDK_GetSize(0, &size.width, &size.height) != 0) return {};
    return size;
  }

  // VarnelSDK_GetResolution of camera 0 (all -1 when it fails).
  static ResolutionRecord Resolution() {
    ResolutionRecord record = {-1, -1, -1, -1, -1};
    if (VarnelSDK_GetResolution(0, &record) != 0) return {-1, -1, -1, -1, -1};
    return record;
  }

  // The calls that change or report the device's geometry, mode, trigger and
  // acquisition state; the reads behind the frame timing are left out.
  Lines Geometry() const {
    return LogMatching({"Start", "Stop", "GetMode", "SetMode", "GetResolution", "SetResolution",
                        "GetBinSkip", "SetBinSkip", "GetBinSkipList", "GetModeList", "SetReg",
                        "GetReg 0 27", "GetReg 0 80", "GetReg 0 96"});
  }

  // Device writes of any kind (entry points that change the camera).
  Lines Writes() const {
    return LogMatching({"Start", "Stop", "SetMode", "SetResolution", "SetBinSkip", "SetReg",
                        "SetCallback"});
  }
};

}  // namespace sensortest
