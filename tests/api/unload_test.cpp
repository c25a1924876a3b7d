// The kit let go by the application while a camera is started: it stays loaded
// (it pinned itself when it bound the camera library), so the camera runs on
// and nothing crashes; a process that ends with a camera started ends cleanly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"
#include "support/sim_fixture.h"

namespace {

using testsupport::SimTest;
using Lines = std::vector<std::string>;

class UnloadTest : public SimTest {
 protected:
  testsupport::ProgramResult Probe(const std::string& mode,
                                   const testsupport::Environment& environment = {}) {
    return testsupport::RunProgram(testsupport::TestProgram("unload_probe"),
                                   {testsupport::TestBinDir(), mode}, environment);
  }
  Lines Traffic() const { return LogMatching({"Start", "Stop", "Close", "Destroy"}); }
};

TEST_F(UnloadTest, AKitLetGoWhileACameraIsStartedStaysLoadedAndTheCameraRunsOn) {
  Configure("type=1,fps=200");
  const testsupport::ProgramResult result = Probe("unload");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output,
            "start 1 0 0 0\nframes arrive\nunloaded\nframes go on\nstarted 1\nstop 0 close 0\n");
  EXPECT_EQ(Traffic(), (Lines{"Start 0 -> 0", "Stop 0 -> 0", "Close 0 -> 0", "Destroy 0 -> 0"}))
      << "letting the kit go touches no camera";
}

TEST_F(UnloadTest, AProcessThatEndsWithACameraStartedEndsCleanly) {
  // A low rate, so that the process ends while the camera's delivery thread
  // waits for its next frame, as it does most of the time: on Windows the
  // system ends that thread inside its wait, before the libraries are let go.
  Configure("type=1,fps=20");
  // With a thread of the dlopen'ed kit still running, LeakSanitizer's own
  // tracer faults on that thread's dynamic TLS (this glibc's layout), whatever
  // the kit does: its check is left out here.
  const testsupport::ProgramResult result = Probe("exit", {{"ASAN_OPTIONS", "detect_leaks=0"}});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "start 1 0 0 0\nframes arrive\n");
  EXPECT_EQ(Traffic(), (Lines{"Start 0 -> 0"})) << "open cameras are left as they are";
}

}  // namespace
