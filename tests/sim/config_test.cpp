// Configuration: QEL_SIM_CAMERAS, qel_sim_configure and the description keys.
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim_support.h"

namespace simtest {
namespace {

using SimConfigTest = SimTest;

// The zeroed buffer keeps the result terminated if the call fails. The failure is recorded and the
// test goes on with whatever text is there.
std::string Name(int32_t camera) {
  char text[QEL_SIM_MAX_TEXT + 1] = {};
  EXPECT_EQ(QEL_USBIO_API_GetName(camera, text), 0);
  return text;
}

std::string Serial(int32_t camera) {
  char text[QEL_SIM_MAX_TEXT + 1] = {};
  EXPECT_EQ(QEL_USBIO_API_GetSerialNum(camera, text), 0);
  return text;
}

TEST_F(SimConfigTest, UnsetEnvironmentGivesOneDefaultColourCamera) {
  SetEnv("QEL_SIM_CAMERAS", nullptr);
  // A null description makes the environment the source of the cameras again, in place of any
  // description configured earlier.
  ASSERT_EQ(qel_sim_configure(nullptr), 0);
  ASSERT_EQ(QEL_USBIO_API_Init(), 1);
  ASSERT_EQ(QEL_USBIO_API_Open(0), 0);
  EXPECT_EQ(Reg(0, 84), 1);
  EXPECT_EQ(Reg(0, 55), 1);
  EXPECT_EQ(Reg(0, 80), 0x0108);
  EXPECT_EQ(Reg(0, 50), 0x0105);
  int32_t w = 0, h = 0, x = -1, y = -1;
  ASSERT_EQ(QEL_USBIO_API_GetResolution(0, &w, &h, &x, &y), 0);
  EXPECT_EQ(w, 2592);
  EXPECT_EQ(h, 1944);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  // The default name is built from the type, C for colour or M for monochrome, and the camera's
  // index. A type 4 camera at index 1 is therefore VCAM-4M-1.
  EXPECT_EQ(Name(0), "VCAM-1C-0");
  EXPECT_EQ(Serial(0), "VS0100000");
  EXPECT_EQ(QEL_USBIO_API_Open(1), QEL_SIM_E_NO_CAMERA);
}

TEST_F(SimConfigTest, EmptyEnvironmentGivesNoCamera) {
  SetEnv("QEL_SIM_CAMERAS", "");
  // Where the variable is removed it would count as unset and give the one default camera, so the
  // expected count of 0 could not be reached.
  if (std::getenv("QEL_SIM_CAMERAS") == nullptr) {
    GTEST_SKIP() << "this system removes a variable set to the empty string";
  }
  ASSERT_EQ(qel_sim_configure(nullptr), 0);
  // No cameras is a valid configuration and gives 0, whereas a malformed description makes Init
  // return -1.
  EXPECT_EQ(QEL_USBIO_API_Init(), 0);
  EXPECT_EQ(QEL_USBIO_API_Open(0), QEL_SIM_E_NO_CAMERA);
}

TEST_F(SimConfigTest, EveryKeySetsWhatItNames) {
  // The text also exercises the parser: blanks around keys and values are dropped but the one
  // inside the name is kept, numbers may be hexadecimal, empty items between commas are skipped,
  // and a semicolon starts the next camera. A key of p and a number sets that register, so p0x10
  // sets register 16.
  Setup(
      " type = 9 , variant=1,multiroi=1,together=1,fw=0x1B09,fpga=261,name=Left eye,"
      "serial=SN-42,fps=12.5,bits=16,color16=0,p87=500,p0x10=-7,p131=0xE0000011,,;"
      "type=4");
  EXPECT_EQ(QEL_USBIO_API_Init(), 2);
  EXPECT_EQ(Reg(0, 84), 9);
  EXPECT_EQ(Reg(0, 119), 1);
  EXPECT_EQ(Reg(0, 95), 1);
  EXPECT_EQ(Reg(0, 96), 1);
  EXPECT_EQ(Reg(0, 80), 0x1B09);
  EXPECT_EQ(Reg(0, 50), 261);
  // Register 120 is a flag and does not hold the bit count: bits=16 reads back as 1, and the
  // second camera, which has no bits key, reads 0.
  EXPECT_EQ(Reg(0, 120), 1);
  EXPECT_EQ(Reg(0, 55), 0);
  EXPECT_EQ(Reg(0, 87), 500);
  EXPECT_EQ(Reg(0, 16), -7);
  // The value is above the largest int32_t, so it is accepted as an unsigned number and read back
  // as the negative one with the same bits.
  EXPECT_EQ(Reg(0, 131), static_cast<int32_t>(0xE0000011u));
  EXPECT_EQ(Name(0), "Left eye");
  EXPECT_EQ(Serial(0), "SN-42");
  EXPECT_FLOAT_EQ(Fps(0), 12.5f);

  // The second camera has the defaults of its own (monochrome) model.
  ASSERT_EQ(QEL_USBIO_API_Open(1), 0);
  EXPECT_EQ(Reg(1, 84), 4);
  EXPECT_EQ(Reg(1, 55), 0);
  EXPECT_EQ(Reg(1, 120), 0);
  EXPECT_EQ(Name(1), "VCAM-4M-1");
  EXPECT_EQ(Serial(1), "VS0400001");
  EXPECT_FLOAT_EQ(Fps(1), 25.0f);
}

TEST_F(SimConfigTest, ThirteenCharacterTextsFitFourteenBytes) {
  Setup("name=ABCDEFGHIJKLM,serial=0123456789ABC");
  // The text takes thirteen bytes and its terminator the fourteenth. The one extra byte at index
  // 14 must keep its '#', which shows that nothing is written past the terminator.
  char text[QEL_SIM_MAX_TEXT + 2];
  std::memset(text, '#', sizeof text);
  ASSERT_EQ(QEL_USBIO_API_GetName(0, text), 0);
  EXPECT_STREQ(text, "ABCDEFGHIJKLM");
  EXPECT_EQ(text[QEL_SIM_MAX_TEXT + 1], '#');
  std::memset(text, '#', sizeof text);
  ASSERT_EQ(QEL_USBIO_API_GetSerialNum(0, text), 0);
  EXPECT_STREQ(text, "0123456789ABC");
  EXPECT_EQ(text[QEL_SIM_MAX_TEXT + 1], '#');
}

struct MalformedCase {
  const char* description;
  const char* complaint;  // after "QEL_USB_CMO: qel_sim_configure: "
};

// GoogleTest finds this function by argument-dependent lookup and prints the description for a
// parameter, where it would otherwise dump the bytes of the struct.
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << '"' << c.description << '"'; }

class SimMalformedTest : public SimTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(SimMalformedTest, IsReportedInOneLineAndLeavesNoCamera) {
  const MalformedCase& c = GetParam();
  testing::internal::CaptureStderr();
  const int configured = qel_sim_configure(c.description);
  const std::string complaint = testing::internal::GetCapturedStderr();
  EXPECT_EQ(configured, -1);
  EXPECT_EQ(complaint, std::string("QEL_USB_CMO: qel_sim_configure: ") + c.complaint + "\n");

  // Reading the captured text ended the first capture, so a new one is needed. Init repeats the
  // same complaint and returns -1, as the bad description stays in force.
  testing::internal::CaptureStderr();
  EXPECT_EQ(QEL_USBIO_API_Init(), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string("QEL_USB_CMO: qel_sim_configure: ") + c.complaint + "\n");
  EXPECT_EQ(QEL_USBIO_API_Open(0), QEL_SIM_E_NO_CAMERA);
}

// Cameras are counted from 0 and an empty description is a camera too. Ten semicolons therefore
// separate eleven cameras, and the one at index 10 is the first too many. The two p27 rows lie
// just outside the numbers accepted: 4294967296 is 2 to the power 32, and -2147483649 is one below
// the smallest int32_t.
const MalformedCase kMalformed[] = {
    {"type=1;tpye=2", "camera 1: unknown key \"tpye\""},
    {"p=3", "camera 0: unknown key \"p\""},
    {"pX=3", "camera 0: unknown key \"pX\""},
    {"type=x1", "camera 0: key \"type\": bad number \"x1\""},
    {"type=", "camera 0: key \"type\": bad number \"\""},
    {"fw=0x", "camera 0: key \"fw\": bad number \"0x\""},
    {"p27=4294967296", "camera 0: key \"p27\": bad number \"4294967296\""},
    {"p27=-2147483649", "camera 0: key \"p27\": bad number \"-2147483649\""},
    {"fps=fast", "camera 0: key \"fps\": bad number \"fast\""},
    {"fps=1.2.3", "camera 0: key \"fps\": bad number \"1.2.3\""},
    {"fps=0", "camera 0: key \"fps\": bad value \"0\""},
    {"fps=-5", "camera 0: key \"fps\": bad value \"-5\""},
    {"bits=12", "camera 0: key \"bits\": bad value \"12\""},
    {"name=ABCDEFGHIJKLMN", "camera 0: key \"name\": longer than 13 characters"},
    {";serial=ABCDEFGHIJKLMN", "camera 1: key \"serial\": longer than 13 characters"},
    {"type=2,fps", "camera 0: key \"fps\": no value"},
    {"fail.Opne=3", "camera 0: key \"fail.Opne\": unknown entry point"},
    {"fail.GetReg.x=3", "camera 0: key \"fail.GetReg.x\": unknown entry point"},
    {"fail.Open=soon", "camera 0: key \"fail.Open\": bad number \"soon\""},
    {";;;;;;;;;;", "camera 10: more than 10 cameras"},
};
INSTANTIATE_TEST_SUITE_P(Descriptions, SimMalformedTest, testing::ValuesIn(kMalformed));

TEST_F(SimConfigTest, MalformedEnvironmentNamesTheVariable) {
  SetEnv("QEL_SIM_CAMERAS", "type=2;fps=3,colour=1");
  testing::internal::CaptureStderr();
  const int configured = qel_sim_configure(nullptr);
  const int cameras = QEL_USBIO_API_Init();
  const std::string complaint = testing::internal::GetCapturedStderr();
  EXPECT_EQ(configured, -1);
  EXPECT_EQ(cameras, -1);
  // One line comes from qel_sim_configure and one from Init, since a single capture spans both
  // calls.
  EXPECT_EQ(complaint,
            "QEL_USB_CMO: QEL_SIM_CAMERAS: camera 1: unknown key \"colour\"\n"
            "QEL_USB_CMO: QEL_SIM_CAMERAS: camera 1: unknown key \"colour\"\n");
  // Once corrected, the next Init finds the cameras.
  SetEnv("QEL_SIM_CAMERAS", "type=2;fps=3");
  // Init reads the variable again by itself, so no further call of qel_sim_configure is needed
  // after the correction.
  EXPECT_EQ(QEL_USBIO_API_Init(), 2);
}

TEST_F(SimConfigTest, InitRereadsTheEnvironmentOnlyWhileNoCameraIsOpen) {
  SetEnv("QEL_SIM_CAMERAS", "type=2");
  ASSERT_EQ(qel_sim_configure(nullptr), 0);
  ASSERT_EQ(QEL_USBIO_API_Init(), 1);
  ASSERT_EQ(QEL_USBIO_API_Open(0), 0);

  SetEnv("QEL_SIM_CAMERAS", "type=3;type=4");
  // The old count and type stay while camera 0 is open. The new text is taken up only by the Init
  // that follows the Close below.
  EXPECT_EQ(QEL_USBIO_API_Init(), 1);
  EXPECT_EQ(Reg(0, 84), 2);
  EXPECT_EQ(qel_sim_configure("type=5"), -1);  // not while a camera is open

  ASSERT_EQ(QEL_USBIO_API_Close(0), 0);
  EXPECT_EQ(QEL_USBIO_API_Init(), 2);
  ASSERT_EQ(QEL_USBIO_API_Open(0), 0);
  EXPECT_EQ(Reg(0, 84), 3);
}

TEST_F(SimConfigTest, UnchangedDescriptionKeepsTheCamerasState) {
  Setup("type=2");
  // The value 5 differs from the 300 that register 87 has on a fresh device, so the later reads
  // tell a kept device from a new one.
  ASSERT_EQ(QEL_USBIO_API_SetReg(0, 87, 5), 0);
  ASSERT_EQ(QEL_USBIO_API_Close(0), 0);

  ASSERT_EQ(QEL_USBIO_API_Init(), 1);  // same description: same device
  ASSERT_EQ(QEL_USBIO_API_Open(0), 0);
  EXPECT_EQ(Reg(0, 87), 5);
  ASSERT_EQ(QEL_USBIO_API_Close(0), 0);

  ASSERT_EQ(qel_sim_configure("type=2"), 0);  // configure always starts afresh
  ASSERT_EQ(QEL_USBIO_API_Open(0), 0);
  EXPECT_EQ(Reg(0, 87), 300);
}

TEST_F(SimConfigTest, ConfigurationOverridesTheEnvironmentUntilReleased) {
  SetEnv("QEL_SIM_CAMERAS", "type=6;type=6;type=6");
  Setup("type=11", false);
  EXPECT_EQ(QEL_USBIO_API_Init(), 1);
  // Releasing the configuration succeeds only while no camera is open. After it the three cameras
  // of the environment are visible again.
  ASSERT_EQ(qel_sim_configure(nullptr), 0);
  EXPECT_EQ(QEL_USBIO_API_Init(), 3);
}

}  // namespace
}  // namespace simtest
