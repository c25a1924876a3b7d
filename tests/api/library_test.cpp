// The library frame through the public interface: initialisation, versions and
// the codes of the camera library.  The missing camera library is in
// missing_library_<os>_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "VarnelSDK.h"
#include "support/sim_fixture.h"

namespace {

using testsupport::SimTest;

// Each test describes its virtual cameras in a Configure string, calls the kit's exports and
// compares the answers with what that string asked for. Init counts the configured cameras and
// binds the camera library, which version kind 0 and Open depend on; kind 1 answers without it. A
// fail item makes one entry point return the given code.
class LibraryTest : public SimTest {};

TEST_F(LibraryTest, InitReturnsTheConfiguredCountAndAsksAgainOnEveryCall) {
  struct Case {
    const char* cameras;
    int32_t count;
  };
  const Case cases[] = {{"", 0}, {"type=1", 1}, {"type=1;type=4;type=11", 3}};
  for (const Case& c : cases) {
    Configure(c.cameras);
    // Cleared after Configure and before Init, so comparing the whole log shows that each call
    // asks the camera library exactly once.
    ClearLog();
    EXPECT_EQ(VarnelSDK_Init(), c.count) << c.cameras;
    EXPECT_EQ(Log(), (std::vector<std::string>{"Init -> " + std::to_string(c.count)})) << c.cameras;
  }
}

TEST_F(LibraryTest, VersionsOfTheKitAndOfTheCameraLibrary) {
  char text[32];
  std::memset(text, 'x', sizeof text);
  ASSERT_EQ(VarnelSDK_GetVersion(0, text), -1) << "the camera library is not bound before Init";
  ASSERT_EQ(VarnelSDK_GetVersion(1, text), 0);
  EXPECT_STREQ(text, "1.0.3.2");

  std::memset(text, 'x', sizeof text);
  // Kind 7 is refused but must still leave a terminated text: the buffer is filled with x and has
  // no zero of its own for strlen to find.
  EXPECT_EQ(VarnelSDK_GetVersion(7, text), VARNEL_ERR_ARGUMENT);
  EXPECT_LT(std::strlen(text), static_cast<size_t>(VARNEL_VERSION_TEXT_SIZE));
  EXPECT_EQ(text[VARNEL_VERSION_TEXT_SIZE], 'x') << "wrote past the 9-byte bound";
  EXPECT_EQ(VarnelSDK_GetVersion(1, nullptr), VARNEL_ERR_ARGUMENT);

  Configure("type=1");
  ASSERT_EQ(VarnelSDK_Init(), 1);
  ASSERT_EQ(VarnelSDK_GetVersion(0, text), 0);
  EXPECT_GT(std::strlen(text), 0u);
}

TEST_F(LibraryTest, AFailingLibraryVersionIsPassedOnUnchanged) {
  Configure("type=1,fail.GetApiVersion=-77");
  ASSERT_EQ(VarnelSDK_Init(), 1);
  char text[64] = {};
  EXPECT_EQ(VarnelSDK_GetVersion(0, text), -77);
}

TEST_F(LibraryTest, OpenBeforeInitAnswersOne) {
  EXPECT_EQ(VarnelSDK_Open(0), VARNEL_ERR_RESOURCE);
  EXPECT_EQ(VarnelSDK_IsOpen(0), 0);
}

// Each entry has its own code, so an answer taken from the wrong call shows. Register 81 serves
// GetBrokenFrames and 80 GetFWVersion. Close comes last because the other calls need camera 0
// open.
TEST_F(LibraryTest, AConfiguredFailureOfAnEntryPointReachesTheCallerUnchanged) {
  // Codes of the camera library pass through every export that hands them on.
  Configure("type=1,fail.GetSerialNum=-21,fail.GetFrateList=-22,fail.GetName=-23,"
            "fail.GetReg.81=-24,fail.GetReg.80=-25,fail.Close=-26");
  ASSERT_EQ(VarnelSDK_Init(), 1);
  ASSERT_EQ(VarnelSDK_Open(0), 0);
  char text[64] = {};
  int32_t value = 0;
  EXPECT_EQ(VarnelSDK_GetSerialNum(0, text), -21);
  EXPECT_EQ(VarnelSDK_GetFrateList(0, &value, text), -22);
  EXPECT_EQ(VarnelSDK_GetName(0, text), -23);
  EXPECT_EQ(VarnelSDK_GetBrokenFrames(0, &value), -24);
  EXPECT_EQ(VarnelSDK_GetFWVersion(0, text), -25);
  EXPECT_EQ(VarnelSDK_Close(0), -26);
  EXPECT_EQ(VarnelSDK_IsOpen(0), 0) << "the record is released whatever the close answered";
}

}  // namespace
