// The count of cameras open in all processes: two application threads and two
// other processes open and close cameras of their own at the same time, and
// afterwards no camera counts as open anywhere.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "VarnelSDK.h"
#include "support/process.h"
#include "support/sim_fixture.h"

namespace {

using testsupport::SimTest;
using Lines = std::vector<std::string>;

class OpenCountTest : public SimTest {};

TEST_F(OpenCountTest, OpensAndClosesOfThreadsAndProcessesAtOnceAllCount) {
  constexpr int kCycles = 1000;
  Configure("type=1;type=1;type=1;type=1;type=1,name=Epsilon");
  ASSERT_EQ(VarnelSDK_Init(), 5);

  const std::string cycles = std::to_string(kCycles);
  testsupport::ChildProcess peer2(testsupport::TestProgram("kit_peer"),
                                  testsupport::Words("init cycle 2 " + cycles),
                                  {{"QEL_SIM_LOG", TempDir() + "/peer2.log"}});
  testsupport::ChildProcess peer3(testsupport::TestProgram("kit_peer"),
                                  testsupport::Words("init cycle 3 " + cycles),
                                  {{"QEL_SIM_LOG", TempDir() + "/peer3.log"}});
  int32_t codes[2] = {0, 0};
  std::vector<std::thread> threads;
  for (int camera = 0; camera < 2; ++camera) {
    threads.emplace_back([camera, &codes] {
      for (int k = 0; k < kCycles && codes[camera] == 0; ++k) {
        codes[camera] = VarnelSDK_Open(camera);
        if (codes[camera] == 0) codes[camera] = VarnelSDK_Close(camera);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(codes[0], 0);
  EXPECT_EQ(codes[1], 0);
  EXPECT_EQ(peer2.Wait(), 0);
  EXPECT_EQ(peer3.Wait(), 0);
  EXPECT_EQ(peer2.Output(), "init 5\ncycle 0\n");
  EXPECT_EQ(peer3.Output(), "init 5\ncycle 0\n");

  // No camera open anywhere: the name of a camera that is not open is read
  // from the device, not from the cache.
  ClearLog();
  char name[VARNEL_NAME_SIZE] = {};
  ASSERT_EQ(VarnelSDK_GetName(4, name), 0);
  EXPECT_STREQ(name, "Epsilon");
  EXPECT_EQ(Log(), (Lines{"Open 4 -> 0", "GetReg 4 84 -> 0", "GetReg 4 119 -> 0",
                          "GetReg 4 95 -> 0", "GetName 4 -> 0", "Close 4 -> 0", "Destroy 4 -> 0"}));
}

}  // namespace
