// varnel as a program: every command answers --help with exit 0, refuses what
// it does not take with exit 2, fails with exit 1 and the reason when the
// camera does, and prints JSON that a JSON reader takes.
#include <gtest/gtest.h>

#include <string>

#include "support/process.h"
#include "support/sim_fixture.h"

namespace {

class ToolTest : public testsupport::SimTest {
 protected:
  static testsupport::ProgramResult Run(const std::string& arguments) {
    return testsupport::RunProgram(testsupport::TestProgram("varnel"),
                                   testsupport::Words(arguments), {},
                                   testsupport::ChildProcess::Errors::kDiscarded);
  }
  // Standard output and error together, where the build machine's shell runs.
  static std::string RunBoth(const std::string& arguments) {
    std::string output;
    testsupport::RunShell(testsupport::TestProgramCommand("varnel") + " " + arguments + " 2>&1",
                          &output);
    return output;
  }
};

TEST_F(ToolTest, EveryCommandHasItsExitStatusAndSaysWhatItDid) {
  Configure("type=1;type=4,bits=16");
  struct Case {
    const char* arguments;
    int status;
    const char* output;  // part of the standard output
  } cases[] = {
      {"--version", 0, "varnel 1.0.3.2 (VarnelSDK 1.0.3.2, camera library sim-1.00)\n"},
      {"list --help", 0, "usage: varnel list [--json]\n"},
      {"info --help", 0, "exit status: 0 done; 1"},
      {"grab --help", 0, "usage: varnel grab "},
      {"list", 0, "(1280x1024, monochrome, 16-bit)  free\n"},
      {"list now", 2, ""},
      {"info", 2, ""},
      {"info 11", 2, ""},
      {"info 5", 1, ""},
      {"info 1", 0, "TIFF snapshots 16-bit grey\n"},
      {"info 0", 0, "frames to the callback: B, G, R of 8 bits (3 bytes a pixel)"},
      {"modes", 2, ""},
      {"params 0 extra", 2, ""},
      {"params 0", 0, "  15  pixel_clock "},
      {"set 0 999 1", 2, ""},
      {"set 0 pixel_clock abc", 2, ""},
      {"set 0 pixel_clock 99", 1, ""},
      {"set 0 pixel_clock 40", 0, "parameter 15 (pixel_clock) = 40\n"},
      {"set 0 15 0x28", 0, "parameter 15 (pixel_clock) = 40\n"},
      {"exposure 0 1e9", 1, ""},
      {"nothing", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const testsupport::ProgramResult result = Run(c.arguments);
    EXPECT_EQ(result.status, c.status) << result.output;
    EXPECT_NE(result.output.find(c.output), std::string::npos) << result.output;
  }
}

TEST_F(ToolTest, ARefusalSaysWhatTheCodeMeansAndTheAllowedRange) {
  if (!testsupport::HaveShell()) GTEST_SKIP() << "needs the build machine's shell";
  Configure("type=1");
  EXPECT_EQ(RunBoth("set 0 pixel_clock 99"),
            "varnel: set 15 (pixel_clock) to 99 failed: argument out of range or not allowed now "
            "(code -2)\nvarnel: allowed: 6 to 48 (default 36)\n");
  EXPECT_EQ(RunBoth("info 3"),
            "varnel: open camera 3 failed: camera library: no camera at this index (code 2)\n");
  EXPECT_NE(RunBoth("set 0 999 1").find("'999' is not a camera parameter"), std::string::npos);
}

TEST_F(ToolTest, JsonOutputIsJson) {
  if (!testsupport::HaveShell() || !testsupport::HaveTool("python3")) {
    GTEST_SKIP() << "needs the build machine's shell and python3";
  }
  Configure("type=1;type=4,bits=16");
  struct Case {
    const char* arguments;
    const char* check;  // a Python expression over the document d
  } cases[] = {
      {"list --json", "d['count'] == 2 and d['cameras'][1]['depth'] == '16-bit'"},
      {"info 1 --json", "d['bits'] == 16 and d['tiff_layout'] == '16-bit grey'"},
      {"modes 0 --json", "[m['mode'] for m in d['sensor_modes'] if m['accepted']] == [1,3,4,5,6,7,8]"},
      {"params 0 --json", "[p for p in d if p['name'] == 'pixel_clock'][0]['maximum'] == 48"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string output;
    const int status = testsupport::RunShell(
        testsupport::TestProgramCommand("varnel") + " " + c.arguments +
            " | python3 -c \"import json, sys; d = json.load(sys.stdin); print(" + c.check + ")\"",
        &output);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output, "True\n");
  }
}

}  // namespace
