// The call log: exact line format, the QEL_SIM_LOG file, threads.
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim_support.h"

namespace simtest {
namespace {

using SimLogTest = SimTest;

// Returns the whole file byte for byte; binary mode keeps line ends untranslated. A file that
// cannot be opened gives an empty string.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A log file of this test alone, removed at the end.
class SimLogFileTest : public SimTest {
 protected:
  // Test name and thread id make up the file name, and a leftover from an earlier run is removed
  // first. The variable has to be set before the test calls Setup, because Init is what reads it.
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            (std::string("qel_sim_log_") + info->name() + "_" +
             std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())) + ".txt");
    std::filesystem::remove(path_);
    SetEnv("QEL_SIM_LOG", path_.string().c_str());
  }
  // The order matters. With the variable unset, the extra Init releases the file, and only then
  // can it be removed on systems that refuse to delete an open file. That Init is a logged call
  // itself, hence the clearing after it.
  void TearDown() override {
    SetEnv("QEL_SIM_LOG", nullptr);
    SimTest::TearDown();
    QEL_USBIO_API_Init();  // lets go of the file
    qel_sim_log_clear();
    std::filesystem::remove(path_);
  }
  std::filesystem::path path_;
};

// A do-nothing frame callback, for tests that need a function to register but no frames.
int32_t VARNEL_STDCALL Ignore(uint8_t*, uint32_t, void*) { return qel::kFrameCallbackResult; }

TEST_F(SimLogTest, EachCallIsOneLineOfNameCameraInputsAndResult) {
  // With false, Setup leaves the camera closed, so that the test can log Open itself. The Init
  // that Setup makes is cleared from the log next.
  Setup("type=1", false);
  qel_sim_log_clear();
  char text[32];
  int32_t a = 0, b = 0;
  int32_t list[16];
  QEL_USBIO_API_Init();
  QEL_USBIO_API_GetApiVersion(text);
  QEL_USBIO_API_Open(0);
  QEL_USBIO_API_GetReg(0, 84, &a);
  QEL_USBIO_API_SetReg(0, 83, 1);
  // The smallest int32_t is written as a sum because 2147483648 on its own does not fit an int.
  // The line checks that negative numbers and the extreme value are logged in full.
  QEL_USBIO_API_SetReg(0, -5, -2147483647 - 1);
  QEL_USBIO_API_SetBinSkip(0, 2592, 1944, 3, 0);
  QEL_USBIO_API_SetResolution(0, 640, 480, 16, 8);
  QEL_USBIO_API_SetResolution(0, 3, 480, 0, 0);
  QEL_USBIO_API_SetCallback(0, 1, &Ignore, &a);
  QEL_USBIO_API_GetBinSkipList(0, 1, &a, list);
  QEL_USBIO_API_GetModeList(0, &a, list);
  // Using a and b twice does no harm: outputs are not logged and the test does not look at them.
  QEL_USBIO_API_GetResolution(0, &a, &b, &a, &b);
  QEL_USBIO_API_SetI2c(0, 1, 2, 3);
  QEL_USBIO_API_GetI2c(0, 1, 2, &a);
  QEL_USBIO_API_SetEeprom(0, 7, 8);
  QEL_USBIO_API_GetRegReq(0, 9, &a);
  // There is no camera 7; the refused call is logged all the same, with its error code.
  QEL_USBIO_API_GetReg(7, 84, &a);
  // The control functions leave no line of their own: the expected list goes straight from GetReg
  // to the two Close calls.
  qel_sim_fail(0, "Close", -7);
  QEL_USBIO_API_Close(0);
  qel_sim_unfail(0, "Close");
  QEL_USBIO_API_Close(0);

  // A line holds the name, the camera, the input values and the result. Outputs and pointers are
  // left out, which is why SetCallback shows just its index.
  const std::vector<std::string> expected = {
      "Init -> 1",
      "GetApiVersion -> 0",
      "Open 0 -> 0",
      "GetReg 0 84 -> 0",
      "SetReg 0 83 1 -> 0",
      "SetReg 0 -5 -2147483648 -> 0",
      "SetBinSkip 0 2592 1944 3 0 -> 0",
      "SetResolution 0 640 480 16 8 -> 0",
      "SetResolution 0 3 480 0 0 -> 5",
      "SetCallback 0 1 -> 0",
      "GetBinSkipList 0 1 -> 0",
      "GetModeList 0 -> 0",
      "GetResolution 0 -> 0",
      "SetI2c 0 1 2 3 -> 0",
      "GetI2c 0 1 2 -> 0",
      "SetEeprom 0 7 8 -> 0",
      "GetRegReq 0 9 -> 0",
      "GetReg 7 84 -> 2",
      "Close 0 -> -7",
      "Close 0 -> 0",
  };
  EXPECT_EQ(LogLines(), expected);

  std::string all;
  for (const std::string& l : expected) all += l + "\n";
  // One byte more than the text, for the terminator. The returned length does not count it.
  std::vector<char> buffer(all.size() + 1, '#');
  EXPECT_EQ(qel_sim_log_read(buffer.data(), buffer.size()), all.size());
  EXPECT_EQ(std::string(buffer.data()), all);
}

TEST_F(SimLogTest, ReadingACutLogStaysInTheBuffer) {
  Setup("type=1", false);
  qel_sim_log_clear();
  QEL_USBIO_API_Open(0);  // "Open 0 -> 0\n": 12 bytes
  // One byte larger than the size passed next. "Open" and its terminator fill exactly 5 bytes.
  char small[6] = "#####";
  // The answer is the full length of the log, not the part copied, so a caller can tell that the
  // text was cut.
  EXPECT_EQ(qel_sim_log_read(small, 5), 12u);
  EXPECT_STREQ(small, "Open");
  EXPECT_EQ(qel_sim_log_read(nullptr, 0), 12u);
  // A single line is counted without its newline, so 11 rather than 12. Six bytes hold five
  // characters and the terminator.
  EXPECT_EQ(qel_sim_log_line(0, small, sizeof small), 11);
  EXPECT_STREQ(small, "Open ");
  EXPECT_EQ(qel_sim_log_line(1, small, sizeof small), -1);
  EXPECT_EQ(qel_sim_log_line(-1, small, sizeof small), -1);
  qel_sim_log_clear();
  EXPECT_EQ(qel_sim_log_count(), 0);
  // An empty log still writes the terminator, replacing the text left from before.
  EXPECT_EQ(qel_sim_log_read(small, sizeof small), 0u);
  EXPECT_STREQ(small, "");
}

TEST_F(SimLogFileTest, FileGetsTheSameLinesButNoFrameDeliveries) {
  Setup("fps=1000", false);  // Init reads QEL_SIM_LOG
  // Clears the log in memory but not the file, so the file is expected to start with one line
  // more.
  qel_sim_log_clear();
  ASSERT_EQ(QEL_USBIO_API_Open(0), 0);
  ASSERT_EQ(QEL_USBIO_API_SetMode(0, 1), 0);
  FrameCollector& frames = NewCollector();
  ASSERT_EQ(frames.Register(0, {0}), 0);
  ASSERT_EQ(QEL_USBIO_API_Start(0), 0);
  // Waiting for five frames makes sure that deliveries took place between Start and Stop; neither
  // log may mention them.
  ASSERT_TRUE(frames.WaitForCount(5));
  ASSERT_EQ(QEL_USBIO_API_Stop(0), 0);
  ASSERT_EQ(QEL_USBIO_API_Close(0), 0);

  // The first call, without a buffer, asks for the length, and the second one fills a buffer of
  // that size plus the terminator.
  std::vector<char> memory(qel_sim_log_read(nullptr, 0) + 1);
  qel_sim_log_read(memory.data(), memory.size());
  EXPECT_EQ(std::string(memory.data()),
            "Open 0 -> 0\nSetMode 0 1 -> 0\nSetCallback 0 0 -> 0\nStart 0 -> 0\nStop 0 -> 0\n"
            "Close 0 -> 0\n");
  // The file also holds the Init of Setup, written before the log was cleared.
  EXPECT_EQ(ReadFile(path_), "Init -> 1\n" + std::string(memory.data()));
}

TEST_F(SimLogFileTest, LinesOfManyThreadsNeverInterleave) {
  Setup("type=1");
  constexpr int kThreads = 4;
  constexpr int kCalls = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      int32_t v = 0;
      for (int i = 0; i < kCalls; ++i) {
        if (i % 2 == 0) {
          // Each thread has a property of its own, 1000 to 1003, and alternates 250 writes with
          // 250 reads.
          QEL_USBIO_API_SetReg(0, 1000 + t, i);
        } else {
          QEL_USBIO_API_GetReg(0, 1000 + t, &v);
        }
      }
    });
  }
  // Joining first means that all calls have returned before the file is read.
  for (std::thread& t : threads) t.join();

  // The whole line has to match, so two lines run together or a torn one would fail.
  const std::regex line(R"((SetReg 0 100[0-3] \d+|GetReg 0 100[0-3]) -> 0)");
  std::istringstream file(ReadFile(path_));
  std::string l;
  int calls = 0;
  while (std::getline(file, l)) {
    if (l == "Init -> 1" || l == "Open 0 -> 0") continue;
    EXPECT_TRUE(std::regex_match(l, line)) << l;
    ++calls;
  }
  EXPECT_EQ(calls, kThreads * kCalls);
  // The log was not cleared after Setup, so its Init and Open count as well: 2 + 4 * 500 = 2002.
  EXPECT_EQ(qel_sim_log_count(), 2 + kThreads * kCalls);
}

}  // namespace
}  // namespace simtest
