// Linux without the accelerated renderer: a libGL.so.1 without the renderer's
// entry points (the loader finds it first through LD_LIBRARY_PATH), and no X
// display to make a context on.  Parameter 126 is unavailable and refused
// with -1, whatever the value; the GDI-style live view works as before.
#include <gtest/gtest.h>

#include <string>

#include "support/process.h"
#include "support/x_server_posix.h"

namespace {

using testsupport::RunProgram;
using testsupport::TestBinDir;
using testsupport::TestProgram;

const char kRefused[] = "init 1\nopen 0\navailable 0 0\nset1 -1\nset0 -1\nget 0 0\n";

TEST(NoAcceleratedRenderer, AGlLibraryWithoutItsEntryPointsLeavesTheGdiStyleView) {
  testsupport::XServer server;
  ASSERT_TRUE(server.Started()) << server.Error();
  const testsupport::ProgramResult run =
      RunProgram(TestProgram("renderer_peer"), {"live"},
                 {{"LD_LIBRARY_PATH", TestBinDir() + "/stub-gl"}, {"QEL_SIM_CAMERAS", "type=5"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, std::string(kRefused) + "start 0\nstop 0\nclose 0\n");
}

TEST(NoAcceleratedRenderer, NoDisplayNoContext) {
  const testsupport::ProgramResult run =
      RunProgram(TestProgram("renderer_peer"), {}, {{"DISPLAY", ""}, {"QEL_SIM_CAMERAS", "type=5"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, std::string(kRefused) + "close 0\n");
}

}  // namespace
