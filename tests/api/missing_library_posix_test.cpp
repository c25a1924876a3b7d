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
  // Each failed Init: the message, then what was looked for where.
  const std::string folder = std::filesystem::canonical(dir).string();
  const std::string message = "VarnelSDK DLL: Error: QEL_USB_CMO.dll is missing!\n";
  const std::string searched = "VarnelSDK DLL: looked for libQEL_USB_CMO.so and libqel_usb_cmo.so in " + folder +
                               " (the kit's folder), then on the dynamic loader's search path (";
  const std::string end = "the folders of /etc/ld.so.conf, /lib and /usr/lib)\n";
  std::size_t at = 0;
  for (int init = 0; init < 2; ++init) {
    SCOPED_TRACE(init);
    ASSERT_EQ(errors.compare(at, message.size(), message), 0) << errors;
    at += message.size();
    ASSERT_EQ(errors.compare(at, searched.size(), searched), 0) << errors;
    const std::size_t lineEnd = errors.find(end, at);
    ASSERT_NE(lineEnd, std::string::npos) << errors;
    EXPECT_EQ(errors.find('\n', at), lineEnd + end.size() - 1) << "one line";
    at = lineEnd + end.size();
  }
  EXPECT_EQ(at, errors.size()) << errors;
}

}  // namespace
