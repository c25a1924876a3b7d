// Names (device, shared cache, temporary open), serial numbers and version
// texts through the public interface.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "VarnelSDK.h"
#include "support/process.h"
#include "support/sim_fixture.h"

namespace {

using testsupport::SimTest;
using Lines = std::vector<std::string>;

// Checks how names, serial numbers and version texts reach a caller, comparing the returned codes
// and texts with the exact device calls logged. Peer runs a second process to its end with its own
// cameras and log file, and ReadLines turns that log into a list. Tests configure cameras before
// VarnelSDK_Init. The cache tests keep camera 0 open here while the peers run, because the stored
// name and camera count are shared between processes.
class IdentificationTest : public SimTest {
 protected:
  // Runs the second process with its own camera description and call log and
  // returns what it printed.
  std::string Peer(const std::string& cameras, const std::string& commands,
                   const std::string& log) {
    return testsupport::RunProgram(testsupport::TestProgram("kit_peer"), testsupport::Words(commands),
                                   {{"QEL_SIM_CAMERAS", cameras}, {"QEL_SIM_LOG", log}})
        .output;
  }
  // A file that cannot be opened gives an empty list, just as an empty file does.
  static Lines ReadLines(const std::string& path) {
    Lines lines;
    FILE* file = std::fopen(path.c_str(), "r");
    // fgets takes at most 255 characters at a time, so a longer log line would come back as
    // several entries.
    char buffer[256];
    while (file != nullptr && std::fgets(buffer, sizeof buffer, file) != nullptr) {
      std::string line = buffer;
      if (!line.empty() && line.back() == '\n') line.pop_back();
      lines.push_back(line);
    }
    if (file != nullptr) std::fclose(file);
    return lines;
  }
};

TEST_F(IdentificationTest, NameOfAnOpenCameraIsReadAndCached) {
  Configure("type=1,name=ThirteenChars");
  ASSERT_EQ(VarnelSDK_Init(), 1);
  ASSERT_EQ(VarnelSDK_Open(0), 0);
  char name[32];
  // The filler makes untouched bytes visible: 13 characters and the terminator fill name[0] to
  // name[13], so name[14] must still be 'x'.
  std::memset(name, 'x', sizeof name);
  ClearLog();
  ASSERT_EQ(VarnelSDK_GetName(0, name), 0);
  EXPECT_STREQ(name, "ThirteenChars");
  EXPECT_EQ(name[14], 'x') << "nothing past 14 bytes";
  EXPECT_EQ(Log(), (Lines{"GetName 0 -> 0"}));

  // A second process with the same camera count answers from the cache.
  const std::string peerLog = TempDir() + "/peer.log";
  EXPECT_EQ(Peer("type=1,name=Other", "init name 0", peerLog), "init 1\nname 0 ThirteenChars\n");
  EXPECT_EQ(ReadLines(peerLog), (Lines{"Init -> 1"})) << "no device traffic for a cached name";
  // An index never read while a camera is open somewhere: empty and -1.
  EXPECT_EQ(Peer("type=1", "init name 5", peerLog), "init 1\nname -1 \n");
  ASSERT_EQ(VarnelSDK_Close(0), 0);
}

// The peer counts two cameras against the stored one, so it does not take "First" from the cache
// but opens camera 0 itself. The name it reads, "Second", then replaces the cached one.
TEST_F(IdentificationTest, CountsThatDisagreeOpenTheCameraForTheQuery) {
  Configure("type=1,name=First");
  ASSERT_EQ(VarnelSDK_Init(), 1);
  ASSERT_EQ(VarnelSDK_Open(0), 0);
  char name[VARNEL_NAME_SIZE] = {};
  ASSERT_EQ(VarnelSDK_GetName(0, name), 0);

  const std::string peerLog = TempDir() + "/peer.log";
  EXPECT_EQ(Peer("type=1,name=Second;type=2", "init name 0", peerLog), "init 2\nname 0 Second\n");
  EXPECT_EQ(ReadLines(peerLog),
            (Lines{"Init -> 2", "Open 0 -> 0", "GetReg 0 84 -> 0", "GetReg 0 119 -> 0",
                   "GetReg 0 95 -> 0", "GetName 0 -> 0", "Close 0 -> 0", "Destroy 0 -> 0"}));
  // That initialisation ran while a camera was open: the stored count is kept,
  // so a process with the first count still gets the cache (now "Second").
  std::remove(peerLog.c_str());
  // This peer's camera has no name configured, so "Second" can only come from the cache.
  EXPECT_EQ(Peer("type=1", "init name 0", peerLog), "init 1\nname 0 Second\n");
  EXPECT_EQ(ReadLines(peerLog), (Lines{"Init -> 1"}));
  ASSERT_EQ(VarnelSDK_Close(0), 0);
}

TEST_F(IdentificationTest, NameOfACameraThatIsNotOpenUsesATemporaryOpen) {
  Configure("type=1,name=Alpha;type=1,name=Beta");
  ASSERT_EQ(VarnelSDK_Init(), 2);
  char name[VARNEL_NAME_SIZE] = {};
  ClearLog();
  ASSERT_EQ(VarnelSDK_GetName(1, name), 0);
  EXPECT_STREQ(name, "Beta");
  EXPECT_EQ(Log(), (Lines{"Open 1 -> 0", "GetReg 1 84 -> 0", "GetReg 1 119 -> 0", "GetReg 1 95 -> 0",
                          "GetName 1 -> 0", "Close 1 -> 0", "Destroy 1 -> 0"}));
  EXPECT_EQ(VarnelSDK_IsOpen(1), 0);
  EXPECT_EQ(VarnelSDK_Close(1), VARNEL_ERR_NOT_OPEN) << "nothing left in the table";
}

TEST_F(IdentificationTest, FailuresOfTheTemporaryOpenAndNameRead) {
  Configure("type=1,fail.GetName=-51;type=1,fail.Open=-52");
  ASSERT_EQ(VarnelSDK_Init(), 2);
  char name[VARNEL_NAME_SIZE] = {};
  ClearLog();
  EXPECT_EQ(VarnelSDK_GetName(0, name), -51);
  // Checked before the next query, whose own traffic would otherwise end the log.
  EXPECT_EQ(Log().back(), "Destroy 0 -> 0") << "the camera is closed again";
  EXPECT_EQ(VarnelSDK_GetName(1, name), -52);
  EXPECT_EQ(VarnelSDK_IsOpen(0), 0);
  EXPECT_EQ(VarnelSDK_IsOpen(1), 0);
  // Camera 0 is still set to fail its name read with -51, so this answer shows that the null
  // buffer takes precedence over the device's code.
  EXPECT_EQ(VarnelSDK_GetName(0, nullptr), VARNEL_ERR_ARGUMENT);
}

TEST_F(IdentificationTest, SerialNumberAndVersionTexts) {
  Configure("type=1,serial=SN-0042,fw=0x1B09,fpga=0x020A");
  ASSERT_EQ(VarnelSDK_Init(), 1);
  ASSERT_EQ(VarnelSDK_Open(0), 0);
  char text[64] = {};
  ASSERT_EQ(VarnelSDK_GetSerialNum(0, text), 0);
  EXPECT_STREQ(text, "SN-0042");
  ClearLog();
  ASSERT_EQ(VarnelSDK_GetFWVersion(0, text), 0);
  // From 0x1B09: the high byte 0x1B is 27, whose decimal digits give 2.7, and the low byte gives
  // 9.
  EXPECT_STREQ(text, "2.7.9");
  ASSERT_EQ(VarnelSDK_GetFGPAVersion(0, text), 0);
  // From 0x020A: the high byte gives 2 and the low byte 0x0A gives 10, in decimal.
  EXPECT_STREQ(text, "2.10");
  EXPECT_EQ(Log(), (Lines{"GetReg 0 80 -> 0", "GetReg 0 50 -> 0"}));
  ASSERT_EQ(VarnelSDK_Close(0), 0);
}

}  // namespace
