// The missing camera library on Windows: the kit and its second process copied
// into a folder without QEL_USB_CMO.dll, so that the loader finds the kit
// beside the program and no camera library anywhere.  Every Init shows the
// modal message box; the test reads each box and closes it with its OK button.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/message_box_win32.h"
#include "support/process.h"
#include "support/sim_fixture.h"

namespace {

using testsupport::SimTest;

class MissingCameraLibrary : public SimTest {};

TEST_F(MissingCameraLibrary, IsReportedInAModalBoxAndLaterCallsStaySafe) {
  const std::string bin = testsupport::TestBinDir();
  const std::string dir = TempDir() + "/alone";
  std::filesystem::create_directories(dir);
  for (const char* file : {"VarnelSDK.dll", "kit_peer.exe"}) {
    std::filesystem::copy_file(bin + "/" + file, dir + "/" + file);
  }
  testsupport::ChildProcess peer(
      dir + "/kit_peer.exe",
      testsupport::Words("init init open 0 version 0 name 0 good 0 isopen 0"));
  ASSERT_TRUE(peer.Started());

  for (int init = 1; init <= 2; ++init) {
    const HWND box = testsupport::WaitForMessageBox("VarnelSDK DLL", peer.Id(),
                                                    std::chrono::seconds(30));
    ASSERT_NE(box, nullptr) << "no message box at Init " << init;
    const testsupport::MessageBoxContent content = testsupport::ReadMessageBox(box);
    EXPECT_EQ(content.text, "Error: QEL_USB_CMO.dll is missing!") << "Init " << init;
    EXPECT_EQ(content.buttons, 1) << "Init " << init;
    EXPECT_TRUE(content.ok) << "Init " << init;
    EXPECT_EQ(content.owner, nullptr) << "Init " << init;
    ASSERT_TRUE(testsupport::PressOk(box, std::chrono::seconds(30))) << "Init " << init;
  }

  EXPECT_EQ(peer.Wait(), 0);
  EXPECT_EQ(peer.Output(),
            "init -1\ninit -1\nopen 1\nversion -1\nname 1 \ngood -1\nisopen 0\n");
}

}  // namespace
