// Automatic and one-push control against the virtual camera: the accepted
// identifiers and models, the property each call touches, and the refusals that
// never reach the device.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "params/open_camera.h"

namespace {

using paramtest::Lines;
using paramtest::OpenCameraTest;

enum class Call { kGet, kSet, kSetDefault, kOnePush };

const char* NameOf(Call call) {
  switch (call) {
    case Call::kGet: return "GetParamAuto";
    case Call::kSet: return "SetParamAuto";
    case Call::kSetDefault: return "SetParamAutoDef";
    case Call::kOnePush: return "SetParamOnePush";
  }
  return "?";
}

int32_t RunCall(Call call, int32_t camera, int32_t id, int32_t mode, int32_t* readMode) {
  switch (call) {
    case Call::kGet: return VarnelSDK_GetParamAuto(camera, id, readMode);
    case Call::kSet: return VarnelSDK_SetParamAuto(camera, id, mode);
    case Call::kSetDefault: return VarnelSDK_SetParamAutoDef(camera, id);
    case Call::kOnePush: return VarnelSDK_SetParamOnePush(camera, id);
  }
  return 0;
}

struct Case {
  const char* camera;
  Call call;
  int32_t id;
  int32_t mode;  // argument of SetParamAuto
  int32_t status;
  Lines log;
};

// Mode properties hold 39 = 5, 40 = 6, 41 = 7, so that a read shows which one
// was asked.
// clang-format off
const Case kCases[] = {
  {"type=1", Call::kGet, 7, 0, 0, {"GetReg 0 39 -> 0"}},
  {"type=1", Call::kGet, 12, 0, 0, {"GetReg 0 40 -> 0"}},
  {"type=1", Call::kGet, 25, 0, 0, {"GetReg 0 41 -> 0"}},
  {"type=1", Call::kSet, 7, 1, 0, {"SetReg 0 39 1 -> 0"}},
  {"type=1", Call::kSet, 12, -3, 0, {"SetReg 0 40 -3 -> 0"}},  // no range check
  {"type=1", Call::kSet, 25, 2, 0, {"SetReg 0 41 2 -> 0"}},
  {"type=1", Call::kSetDefault, 7, 0, 0, {"SetReg 0 39 0 -> 0"}},
  {"type=1", Call::kSetDefault, 12, 0, 0, {"SetReg 0 40 0 -> 0"}},
  {"type=1", Call::kSetDefault, 25, 0, 0, {"SetReg 0 41 0 -> 0"}},
  {"type=1", Call::kOnePush, 6, 0, 0, {"SetReg 0 6 0 -> 0"}},
  {"type=1", Call::kOnePush, 25, 0, 0, {"SetReg 0 41 2 -> 0"}},
  // Default mode 1 of parameter 12 on these models.
  {"type=3", Call::kSetDefault, 12, 0, 0, {"SetReg 0 40 1 -> 0"}},
  {"type=9", Call::kSetDefault, 12, 0, 0, {"SetReg 0 40 1 -> 0"}},
  {"type=10", Call::kSetDefault, 12, 0, 0, {"SetReg 0 40 1 -> 0"}},
  {"type=28", Call::kSetDefault, 12, 0, 0, {"SetReg 0 40 1 -> 0"}},
  {"type=29", Call::kSetDefault, 12, 0, 0, {"SetReg 0 40 1 -> 0"}},
  {"type=2", Call::kSetDefault, 12, 0, 0, {"SetReg 0 40 0 -> 0"}},
  // 11 and 12 accept parameter 12, although its range reports no automatic control.
  {"type=11", Call::kSetDefault, 12, 0, 0, {"SetReg 0 40 0 -> 0"}},
  {"type=12", Call::kSet, 12, 1, 0, {"SetReg 0 40 1 -> 0"}},
  {"type=12", Call::kGet, 12, 0, 0, {"GetReg 0 40 -> 0"}},
  // Refused without device traffic: parameter 12 on models 4 and 8 ...
  {"type=4", Call::kGet, 12, 0, -1, {}},
  {"type=4", Call::kSet, 12, 1, -1, {}},
  {"type=4", Call::kSetDefault, 12, 0, -1, {}},
  {"type=8", Call::kGet, 12, 0, -1, {}},
  {"type=8", Call::kSet, 12, 1, -1, {}},
  {"type=8", Call::kSetDefault, 12, 0, -1, {}},
  // ... parameter 6 in the automatic-control calls, on every model ...
  {"type=1", Call::kGet, 6, 0, -1, {}},
  {"type=1", Call::kSet, 6, 1, -1, {}},
  {"type=1", Call::kSetDefault, 6, 0, -1, {}},
  {"type=8", Call::kOnePush, 6, 0, 0, {"SetReg 0 6 0 -> 0"}},
  // ... one-push of 7, 12 and 38 (whose range reports one-push) ...
  {"type=1", Call::kOnePush, 7, 0, -1, {}},
  {"type=1", Call::kOnePush, 12, 0, -1, {}},
  {"type=1", Call::kOnePush, 38, 0, -1, {}},
  // ... and identifiers without a row, the mode properties themselves included.
  {"type=1", Call::kGet, 39, 0, -1, {}},
  {"type=1", Call::kSet, 41, 1, -1, {}},
  {"type=1", Call::kSetDefault, 0, 0, -1, {}},
  {"type=1", Call::kOnePush, -1, 0, -1, {}},
  // The device's code passes unchanged.
  {"type=1,fail.SetReg.39=-7", Call::kSet, 7, 1, -7, {"SetReg 0 39 1 -> -7"}},
  {"type=1,fail.SetReg.41=-7", Call::kOnePush, 25, 0, -7, {"SetReg 0 41 2 -> -7"}},
  {"type=1,fail.SetReg.6=-7", Call::kOnePush, 6, 0, -7, {"SetReg 0 6 0 -> -7"}},
  {"type=1,fail.GetReg.40=-9", Call::kGet, 12, 0, -9, {"GetReg 0 40 -> -9"}},
};
// clang-format on

using AutoControl = OpenCameraTest;

TEST_F(AutoControl, Table) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.camera) + ": " + NameOf(c.call) + " " + std::to_string(c.id));
    Open(std::string(c.camera) + ",p39=5,p40=6,p41=7");
    int32_t mode = -99;
    EXPECT_EQ(RunCall(c.call, 0, c.id, c.mode, &mode), c.status);
    EXPECT_EQ(Log(), c.log);
    if (c.call == Call::kGet) {
      const int32_t expected = c.status != 0 ? -99 : c.id == 7 ? 5 : c.id == 12 ? 6 : 7;
      EXPECT_EQ(mode, expected);
    }
  }
}

TEST_F(AutoControl, OnePushThenReadTheModeTheDeviceReports) {
  Open("type=1");
  ASSERT_EQ(VarnelSDK_SetParamOnePush(0, 25), 0);
  int32_t mode = -1;
  ASSERT_EQ(VarnelSDK_GetParamAuto(0, 25, &mode), 0);
  EXPECT_EQ(mode, 2);
  // The device finishes the action and returns to manual.
  ASSERT_EQ(qel_sim_set_prop(0, 41, 0), 0);
  ASSERT_EQ(VarnelSDK_GetParamAuto(0, 25, &mode), 0);
  EXPECT_EQ(mode, 0);
}

TEST_F(AutoControl, BadCameraOrNullOutput) {
  Open("type=1");
  for (Call call : {Call::kGet, Call::kSet, Call::kSetDefault, Call::kOnePush}) {
    SCOPED_TRACE(NameOf(call));
    int32_t mode = -99;
    for (int32_t camera : {1, 10, -1}) EXPECT_EQ(RunCall(call, camera, 25, 1, &mode), -1);
    EXPECT_EQ(mode, -99);
  }
  EXPECT_EQ(VarnelSDK_GetParamAuto(0, 7, nullptr), -2);
  EXPECT_TRUE(Log().empty());
}

}  // namespace
