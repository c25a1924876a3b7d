// The missing camera library on POSIX: a copy of the kit in a folder without
// the camera library, loaded by a probe of its own; the message goes to the
// standard error stream.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/process.h"
#include "support/sim_fixture.h"

namespace {

using testsupport::SimTest;

class MissingCameraLibrary : public SimTest {};

TEST_F(MissingCameraLibrary, IsReportedAndLaterCallsStaySafe) {
  const std::string bin = testsupport::TestBinDir();
  const std::string dir = TempDir() + "/alone";
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(bin + "/libVarnelSDK.so", dir + "/libVarnelSDK.so");
  std::string output;
  testsupport::RunShell(testsupport::TestProgramCommand("missing_library_probe") + " " + dir +
                            "/libVarnelSDK.so 2>" + dir + "/stderr.txt",
                        &output);
  EXPECT_EQ(output,
            "init -1\ninit -1\nopen 1\nversion0 -1\nname 1\ngood -1\nisopen 0\n");
  std::string errors;
  testsupport::RunShell("cat " + dir + "/stderr.txt", &errors);
  EXPECT_EQ(errors,
            "VarnelSDK DLL: Error: QEL_USB_CMO.dll is missing!\n"
            "VarnelSDK DLL: Error: QEL_USB_CMO.dll is missing!\n");
}

}  // namespace
