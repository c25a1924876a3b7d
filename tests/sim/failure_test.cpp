// Failure injection: fail.ENTRY, fail.GetReg.N / fail.SetReg.N and the
// qel_sim_fail / qel_sim_unfail control functions.
#include <functional>
#include <string>

#include "sim_support.h"

namespace simtest {
namespace {

using SimFailureTest = SimTest;

// A failing entry point answers the code and leaves the camera as it was.
struct EntryCase {
  // The name as it follows "fail." in a description. The test builds the description from it and
  // later hands the same name to qel_sim_unfail.
  const char* entry;
  int32_t code;
  // Makes the call under test and returns its answer. CalcFps and GetName also check inside it
  // that their output argument was not written, so their second function is empty.
  std::function<int32_t()> call;
  std::function<void()> unchanged;  // checks that the call did nothing
};

// Each round configures one camera with a single failure, makes the failing call twice, then looks
// for side effects through calls that still work.
TEST_F(SimFailureTest, FailingEntryPointAnswersItsCodeAndDoesNothing) {
  const EntryCase cases[] = {
      {"Open", -7, [] { return QEL_USBIO_API_Open(0); },
       [] {
         int32_t mode = 0;
         EXPECT_EQ(QEL_USBIO_API_GetMode(0, &mode), QEL_SIM_E_NOT_OPEN);
       }},
      {"Start", 3, [] { return QEL_USBIO_API_Start(0); }, [] { EXPECT_EQ(Reg(0, 56), 0); }},
      {"Close", 12, [] { return QEL_USBIO_API_Close(0); }, [] { EXPECT_EQ(Reg(0, 84), 1); }},
      {"SetMode", 9, [] { return QEL_USBIO_API_SetMode(0, 5); },
       [] {
         // Starts at a value GetMode must overwrite, so the 8 below can come only from the camera.
         // SetMode asked for 5, and 8 is the mode the camera opened with.
         int32_t mode = -1;
         EXPECT_EQ(QEL_USBIO_API_GetMode(0, &mode), 0);
         EXPECT_EQ(mode, 8);
       }},
      {"SetResolution", -1, [] { return QEL_USBIO_API_SetResolution(0, 640, 480, 0, 0); },
       [] {
         int32_t w = 0, h = 0, x = 0, y = 0;
         EXPECT_EQ(QEL_USBIO_API_GetResolution(0, &w, &h, &x, &y), 0);
         EXPECT_EQ(w, 2592);
       }},
      {"CalcFps", 3,
       [] {
         float fps = -2.0f;
         const int32_t r = QEL_USBIO_API_CalcFps(0, &fps);
         EXPECT_EQ(fps, -2.0f);
         return r;
       },
       [] {}},
      {"GetName", 0,  // a failure may also be "success without doing anything"
       [] {
         char text[QEL_SIM_MAX_TEXT + 1] = "untouched";
         const int32_t r = QEL_USBIO_API_GetName(0, text);
         EXPECT_STREQ(text, "untouched");
         return r;
       },
       [] {}},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.entry);
    const std::string description = std::string("fail.") + c.entry + "=" + std::to_string(c.code);
    ASSERT_EQ(qel_sim_configure(description.c_str()), 0);
    ASSERT_EQ(QEL_USBIO_API_Init(), 1);
    // In the Open case the call under test is the opening itself, so the camera stays closed and
    // GetMode is expected to answer QEL_SIM_E_NOT_OPEN.
    if (std::string(c.entry) != "Open") {
      ASSERT_EQ(QEL_USBIO_API_Open(0), 0);
    }
    EXPECT_EQ(c.call(), c.code);
    EXPECT_EQ(c.call(), c.code);  // every call, not only the first
    c.unchanged();
    // The failure has to go before Close. In the Close case the call would otherwise answer 12
    // again and leave the camera open for the next round.
    qel_sim_unfail(0, c.entry);
    QEL_USBIO_API_Close(0);
  }
}

TEST_F(SimFailureTest, PropertyFailureHitsOnlyThatPropertyAndDirection) {
  // Property numbers may be decimal or hex: 0x1D is the 29 written below.
  Setup("fail.GetReg.84=-3,fail.SetReg.0x1D=11");
  int32_t value = 1234;
  EXPECT_EQ(QEL_USBIO_API_GetReg(0, 84, &value), -3);
  EXPECT_EQ(value, 1234);
  EXPECT_EQ(Reg(0, 119), 0);

  EXPECT_EQ(QEL_USBIO_API_SetReg(0, 29, 0), 11);
  EXPECT_EQ(Reg(0, 29), 3);  // reading 29 still works, and the write did nothing
  EXPECT_EQ(QEL_USBIO_API_SetReg(0, 27, 2), 0);
}

TEST_F(SimFailureTest, RunTimeFailuresForOneOrAllCameras) {
  // Semicolons separate cameras, so this makes three: camera 0 with the SetMode failure, camera 1
  // of type 2 and camera 2 of type 3. Setup opens camera 0; the others are opened here.
  Setup("fail.SetMode=4;type=2;type=3");
  ASSERT_EQ(QEL_USBIO_API_Open(1), 0);
  ASSERT_EQ(QEL_USBIO_API_Open(2), 0);

  ASSERT_EQ(qel_sim_fail(1, "GetReg.95", 5), 0);
  EXPECT_EQ(QEL_USBIO_API_GetReg(1, 95, nullptr), 5);  // failure answered before the null check
  EXPECT_EQ(Reg(0, 95), 0);
  EXPECT_EQ(Reg(2, 95), 0);

  // Camera -1 stands for every configured camera, here 0 to 2.
  ASSERT_EQ(qel_sim_fail(-1, "GetMode", -20), 0);
  int32_t mode = 0;
  for (int32_t camera = 0; camera < 3; ++camera) {
    EXPECT_EQ(QEL_USBIO_API_GetMode(camera, &mode), -20);
  }
  ASSERT_EQ(qel_sim_unfail(-1, "GetMode"), 0);
  EXPECT_EQ(QEL_USBIO_API_GetMode(2, &mode), 0);
  // Mode 5 is the mode a type 3 camera opens in, so the real value is back once the failure is
  // lifted.
  EXPECT_EQ(mode, 5);

  // Un-failing also removes a failure the description configured.
  EXPECT_EQ(QEL_USBIO_API_SetMode(0, 5), 4);
  ASSERT_EQ(qel_sim_unfail(0, "SetMode"), 0);
  EXPECT_EQ(QEL_USBIO_API_SetMode(0, 5), 0);

  // Refused in turn: a misspelt name, a property failure without its number, a camera past the
  // last one (2), a negative number other than -1, and a null name. Un-failing checks the name as
  // well.
  EXPECT_EQ(qel_sim_fail(0, "Opne", 1), -1);
  EXPECT_EQ(qel_sim_fail(0, "SetReg.", 1), -1);
  EXPECT_EQ(qel_sim_fail(3, "Open", 1), -1);
  EXPECT_EQ(qel_sim_fail(-2, "Open", 1), -1);
  EXPECT_EQ(qel_sim_fail(0, nullptr, 1), -1);
  EXPECT_EQ(qel_sim_unfail(0, "Opne"), -1);
}

TEST_F(SimFailureTest, InitAndApiVersionFailForTheWholeLibrary) {
  // Two cameras, with the failure written in the second one's part. Once it is lifted, Init
  // answers the camera count, 2.
  ASSERT_EQ(qel_sim_configure("type=1;fail.Init=-5"), 0);
  EXPECT_EQ(QEL_USBIO_API_Init(), -5);  // whichever camera names it
  EXPECT_EQ(QEL_USBIO_API_Init(), -5);
  ASSERT_EQ(qel_sim_unfail(-1, "Init"), 0);
  EXPECT_EQ(QEL_USBIO_API_Init(), 2);

  char version[16] = "untouched";
  ASSERT_EQ(qel_sim_fail(7, "GetApiVersion", 17), 0);  // the camera does not matter
  EXPECT_EQ(QEL_USBIO_API_GetApiVersion(version), 17);
  EXPECT_STREQ(version, "untouched");
  ASSERT_EQ(qel_sim_unfail(-1, "GetApiVersion"), 0);
  EXPECT_EQ(QEL_USBIO_API_GetApiVersion(version), 0);
  EXPECT_STREQ(version, "sim-1.00");
}

}  // namespace
}  // namespace simtest
