// One device per machine: a virtual camera that another process holds open is
// refused with QEL_SIM_E_BUSY by the camera library, and so by the kit and the
// tool; the claim ends with the holder's Close or however its process ends.
// Every test names a machine of its own (QEL_SIM_MACHINE), so that tests of
// other processes on this machine stay out of it.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "VarnelSDK.h"
#include "entry_points.h"
#include "support/process.h"
#include "support/sim_fixture.h"

namespace {

using testsupport::ChildProcess;

class DeviceLockTest : public testsupport::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    machine_ = "device-lock-test-" + std::to_string(std::random_device()());
    testsupport::SetEnvironment("QEL_SIM_MACHINE", machine_);
    Configure("type=1,name=Held;type=1,name=Free");
  }
  void TearDown() override {
    VarnelSDK_Close(0);
    VarnelSDK_Close(1);
    testsupport::SetEnvironment("QEL_SIM_MACHINE", "process");
    SimTest::TearDown();
  }

  // Another process that opens `camera` and holds it `seconds` (0: closes it
  // at once); started once it has opened it (or failed to).
  std::unique_ptr<ChildProcess> Hold(const char* how, int camera, int seconds,
                                     const std::string& machine, const char* extra = "") {
    const std::string ready = TempDir() + "/ready-" + std::to_string(++holders_);
    auto holder = std::make_unique<ChildProcess>(
        testsupport::TestProgram("device_holder"),
        testsupport::Words(std::string(how) + " " + std::to_string(camera) + " " +
                           std::to_string(seconds) + " " + ready + " " + extra),
        testsupport::Environment{{"QEL_SIM_MACHINE", machine},
                                 {"QEL_SIM_LOG", TempDir() + "/holder.log"}});
    int code = -1;
    EXPECT_TRUE(testsupport::WaitUntil([&] { return bool(std::ifstream(ready) >> code); },
                                       std::chrono::seconds(30)))
        << "the holder did not open the camera";
    opened_ = code;
    return holder;
  }

  std::string machine_;
  int holders_ = 0;
  int opened_ = -1;  // the holder's open code
};

TEST_F(DeviceLockTest, TheCameraLibraryRefusesACameraThatAnotherProcessOfTheMachineHolds) {
  struct Case {
    const char* what;
    std::string holderMachine;
    std::string ownMachine;
    int32_t expected;
  } cases[] = {{"the same machine", machine_, machine_, QEL_SIM_E_BUSY},
               {"another machine", machine_ + "-other", machine_, 0},
               {"cameras of each process's own", "process", "process", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::SetEnvironment("QEL_SIM_MACHINE", c.ownMachine);
    ASSERT_EQ(QEL_USBIO_API_Init(), 2);
    std::unique_ptr<ChildProcess> holder = Hold("sim", 0, 60, c.holderMachine);
    ASSERT_EQ(opened_, 0);
    ClearLog();
    EXPECT_EQ(QEL_USBIO_API_Open(0), c.expected);
    if (c.expected == 0) {
      EXPECT_EQ(QEL_USBIO_API_Close(0), 0);
    } else {
      EXPECT_EQ(Log(), std::vector<std::string>{"Open 0 -> 16"});
      int32_t type = 0;
      EXPECT_EQ(QEL_USBIO_API_GetReg(0, 84, &type), QEL_SIM_E_NOT_OPEN) << "left closed";
    }
    EXPECT_EQ(QEL_USBIO_API_Open(1), 0) << "the holder's other camera is free";
    EXPECT_EQ(QEL_USBIO_API_Close(1), 0);
    // Ended however, the holder's claim ends with its process.
    EXPECT_EQ(holder->Wait(std::chrono::milliseconds(0)), -1);
    EXPECT_EQ(QEL_USBIO_API_Open(0), 0);
    EXPECT_EQ(QEL_USBIO_API_Close(0), 0);
  }
}

TEST_F(DeviceLockTest, AClosedCameraIsFreeAgainAndItsOwnProcessOpensItAsBefore) {
  ASSERT_EQ(VarnelSDK_Init(), 2);
  ASSERT_EQ(VarnelSDK_Open(0), 0);
  std::unique_ptr<ChildProcess> refused = Hold("sim", 0, 0, machine_);
  EXPECT_EQ(opened_, QEL_SIM_E_BUSY);
  EXPECT_EQ(refused->Wait(), 0);
  EXPECT_EQ(QEL_USBIO_API_Open(0), QEL_SIM_E_OPEN) << "this process: already open, not busy";
  ASSERT_EQ(VarnelSDK_Close(0), 0);
  std::unique_ptr<ChildProcess> next = Hold("sim", 0, 0, machine_);
  EXPECT_EQ(opened_, 0);
  EXPECT_EQ(next->Wait(), 0);
  EXPECT_EQ(next->Output(), "open 0\nclose 0\n");
  EXPECT_EQ(VarnelSDK_Open(0), 0) << "closed by the other process: free again";
}

TEST_F(DeviceLockTest, TheKitAndTheToolSeeACameraInUseElsewhereAsWithARealCamera) {
  ASSERT_EQ(VarnelSDK_Init(), 2);
  std::unique_ptr<ChildProcess> holder = Hold("kit", 0, 60, machine_, "name");
  ASSERT_EQ(opened_, 0);
  ClearLog();
  EXPECT_EQ(VarnelSDK_Open(0), QEL_SIM_E_BUSY);
  EXPECT_STREQ(varnel_status_text(QEL_SIM_E_BUSY),
               "camera library: the camera is in use by another process");
  EXPECT_EQ(VarnelSDK_IsOpen(0), 0);
  EXPECT_EQ(VarnelSDK_Open(1), 0);
  EXPECT_EQ(VarnelSDK_Close(1), 0);
  // The name of a camera open elsewhere comes from the kit's shared cache;
  // where the cache cannot be trusted (other processes of the kit counted
  // other cameras meanwhile) the kit asks the device, which is busy.
  ClearLog();
  char name[VARNEL_NAME_SIZE] = {};
  const int32_t named = VarnelSDK_GetName(0, name);
  if (named == 0) {
    EXPECT_NE(name[0], '\0');
    EXPECT_TRUE(LogMatching({"Open 0"}).empty()) << "no device traffic for it";
  } else {
    EXPECT_EQ(named, QEL_SIM_E_BUSY);
    EXPECT_EQ(LogMatching({"Open 0"}), std::vector<std::string>{"Open 0 -> 16"});
  }

  const testsupport::ProgramResult list = testsupport::RunProgram(
      testsupport::TestProgram("varnel"), {"list"}, {{"QEL_SIM_MACHINE", machine_}});
  EXPECT_EQ(list.status, 0) << list.output;
  EXPECT_NE(list.output.find("in use by another process"), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("Free"), std::string::npos) << list.output;
  // Commands that open the camera answer exit status 3; the free one runs.
  for (const auto& [arguments, status] :
       std::vector<std::pair<std::string, int>>{{"grab 0 --seconds 0.2", 3},
                                                {"info 0", 3},
                                                {"grab 1 --seconds 0.2", 0}}) {
    EXPECT_EQ(testsupport::RunProgram(testsupport::TestProgram("varnel"),
                                      testsupport::Words(arguments),
                                      {{"QEL_SIM_MACHINE", machine_}},
                                      ChildProcess::Errors::kDiscarded)
                  .status,
              status)
        << arguments;
  }

  holder->Wait(std::chrono::milliseconds(0));
  EXPECT_EQ(VarnelSDK_Open(0), 0) << "free once its holder has gone";
}

}  // namespace
