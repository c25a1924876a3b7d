// The varnel tool's camera options (parsed out of a command's arguments and
// applied to an open camera) and `varnel modes N`, run as a program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera_options.h"
#include "sensor_fixture.h"
#include "support/process.h"

namespace sensortest {
namespace {

using Args = std::vector<std::string>;

// Both spellings, "--mode 5" and "--window=...", are mixed with plain arguments, which have to
// stay behind in their order. The later parses reuse the same options object on purpose, so that
// values left over from an earlier one would show.
TEST(CameraOptionsParse, TakesTheOptionsOutAndLeavesTheRest) {
  Args args = {"0", "--mode", "5", "--window=640x480+16+8", "out.avi", "--trigger", "0"};
  tool::CameraOptions options;
  std::string error;
  ASSERT_TRUE(tool::ParseCameraOptions(args, &options, &error)) << error;
  EXPECT_EQ(args, (Args{"0", "out.avi"}));
  EXPECT_TRUE(options.hasMode);
  EXPECT_EQ(options.mode, 5);
  EXPECT_TRUE(options.hasWindow);
  EXPECT_EQ((std::vector<int>{options.width, options.height, options.offsetX, options.offsetY}),
            (std::vector<int>{640, 480, 16, 8}));
  EXPECT_FALSE(options.hasBin);
  EXPECT_TRUE(options.hasTrigger);
  // 0 is a valid trigger mode, so only hasTrigger tells "--trigger 0" from no trigger option at
  // all.
  EXPECT_EQ(options.trigger, 0);

  args = {"--bin", "2,1", "--window", "64x32"};
  error.clear();
  EXPECT_FALSE(tool::ParseCameraOptions(args, &options, &error)) << "window with bin";
  EXPECT_NE(error.find("exclude"), std::string::npos) << error;

  args = {"--bin", "2,1", "x"};
  ASSERT_TRUE(tool::ParseCameraOptions(args, &options, &error)) << error;
  EXPECT_EQ(args, Args{"x"});
  EXPECT_EQ(options.binValue, 2);
  EXPECT_EQ(options.binKind, 1);
  // The object still held mode 5 from the first parse, as the failed parse in between changes
  // nothing; a parse that succeeds has to begin from the defaults.
  EXPECT_FALSE(options.hasMode) << "earlier results do not leak into a new parse";

  args = {"--window", "64x32"};
  ASSERT_TRUE(tool::ParseCameraOptions(args, &options, &error)) << error;
  EXPECT_EQ((std::vector<int>{options.width, options.height, options.offsetX, options.offsetY}),
            (std::vector<int>{64, 32, 0, 0}))
      << "offsets default to 0";
  args = {"--bin=1"};
  ASSERT_TRUE(tool::ParseCameraOptions(args, &options, &error)) << error;
  EXPECT_EQ(options.binKind, 0) << "kind defaults to 0";
}

TEST(CameraOptionsParse, RefusesMalformedOptionsAndLeavesTheArgumentsAlone) {
  // Missing values, values out of range, trailing characters, incomplete or negative offsets, and
  // options given twice, also in two spellings. "5x" must fail although it begins with a valid
  // number, and "1,2" is refused here although the kit hands kind 2 on to the device for some
  // models.
  const Args bad[] = {
      {"--mode"},          {"--mode", "12"},          {"--mode", "-1"},     {"--mode", "5x"},
      {"--window", "640"}, {"--window", "0x480"},     {"--window", "640x480+16"},
      {"--window", "640x480+-1+0"},                   {"--window", "640x480+1+2+3"},
      {"--bin", "3"},      {"--bin", "1,2"},          {"--bin", "1,"},      {"--bin", ""},
      {"--trigger", "free"},                          {"--mode", "1", "--mode=2"},
      {"--trigger=1", "--trigger", "3"},
  };
  for (const Args& original : bad) {
    Args args = original;
    tool::CameraOptions options;
    // No accepted option gives 99, so any write shows. The strictest case is "--mode 1 --mode=2":
    // the first option is valid by itself, and still neither the mode nor the arguments may change
    // once the second one fails.
    options.mode = 99;
    std::string error;
    EXPECT_FALSE(tool::ParseCameraOptions(args, &options, &error)) << original[0];
    EXPECT_FALSE(error.empty()) << original[0];
    EXPECT_EQ(args, original) << "unchanged on error";
    EXPECT_EQ(options.mode, 99) << "options unchanged on error";
  }
}

class CameraOptionsApply : public SensorTest {};

TEST_F(CameraOptionsApply, AppliesModeThenWindowOrReductionThenTrigger) {
  OpenCamera("type=3");
  tool::CameraOptions options;
  options.hasMode = true;
  options.mode = 4;
  options.hasWindow = true;
  options.width = 320;
  options.height = 240;
  options.offsetX = 8;
  options.offsetY = 4;
  options.hasTrigger = true;
  options.trigger = 0;
  ASSERT_EQ(tool::ApplyCameraOptions(0, options), 0);
  // The mode has to come first: applying a mode drops the window, so in the other order the
  // 320x240 window would be lost.
  EXPECT_EQ(Geometry(), (Lines{"SetMode 0 4 -> 0", "SetResolution 0 320 240 8 4 -> 0",
                               "GetReg 0 27 -> 0", "SetReg 0 29 0 -> 0"}));
  EXPECT_EQ(Size(), (ImageSize{320, 240}));
  ASSERT_EQ(VarnelSDK_Close(0), 0);

  OpenCamera("type=3");
  // Back to the defaults; otherwise hasWindow would stay set beside hasBin, a pair that the parser
  // refuses.
  options = {};
  options.hasMode = true;
  options.mode = 4;
  options.hasBin = true;
  options.binValue = 1;
  ASSERT_EQ(tool::ApplyCameraOptions(0, options), 0);
  // The reduction works on the mode applied just before it: 1024x768 of mode 4 is halved to
  // 512x384, not the model's largest image of 1280x1024.
  EXPECT_EQ(Geometry(), (Lines{"SetMode 0 4 -> 0", "GetReg 0 27 -> 0", "GetResolution 0 -> 0",
                               "SetBinSkip 0 1024 768 1 0 -> 0"}));
  EXPECT_EQ(Size(), (ImageSize{512, 384}));
}

// The two refusals carry different codes, -1 for the mode and VARNEL_ERR_ARGUMENT for the trigger,
// and the tool returns either one unchanged. The empty logs show that the kit refuses both without
// a device call.
TEST_F(CameraOptionsApply, StopsAtTheFirstRefusalWithItsCode) {
  OpenCamera("type=3");
  tool::CameraOptions options;
  options.hasMode = true;
  options.mode = 2;  // not a mode of type 3
  options.hasTrigger = true;
  options.trigger = 0;
  EXPECT_EQ(tool::ApplyCameraOptions(0, options), -1);
  EXPECT_EQ(Log(), Lines{}) << "the trigger mode is not applied after the refused mode";

  options = {};
  options.hasTrigger = true;
  options.trigger = 4;  // beyond the modes of type 3
  EXPECT_EQ(tool::ApplyCameraOptions(0, options), VARNEL_ERR_ARGUMENT);
  EXPECT_EQ(Log(), Lines{});
}

// ---- varnel modes N -------------------------------------------------------------------

class ModesCommand : public SensorTest {
 protected:
  // Runs the tool and returns its standard output; *status gets the exit status.
  static std::string Run(const std::string& arguments, int* status) {
    // Standard error is discarded, so the tests compare standard output alone. The status pointer
    // is written on every call and must not be null.
    const testsupport::ProgramResult result =
        testsupport::RunProgram(testsupport::TestProgram("varnel"), testsupport::Words(arguments), {},
                                testsupport::ChildProcess::Errors::kDiscarded);
    *status = result.status;
    return result.output;
  }
};

TEST_F(ModesCommand, ListsWhatTheKitAcceptsForTheModel) {
  Configure("type=3");
  int status = -1;
  // The whole text is compared, so a change of wording in the tool has to be made here too. Mode 2
  // is absent because type 3 does not have it, and 640x512 is half of 1280x1024.
  EXPECT_EQ(Run("modes 0", &status),
            "camera 0: model 3, largest image 1280x1024\n"
            "sensor modes (--mode M):\n"
            "  1  640x480\n"
            "  3  800x600\n"
            "  4  1024x768\n"
            "  5  1280x1024  (at open)\n"
            "trigger modes (--trigger T), each from free running (3):\n"
            "  0  triggered\n"
            "  1  single trigger (sent, not kept)\n"
            "  2  triggered\n"
            "  3  free running\n"
            "reductions (--bin V,KIND):\n"
            "  kind 0:  1 (halve) 640x512\n"
            "  kind 1:  none\n"
            "device's mode list: 1 3 4 5\n"
            "device's factor codes, kind 0: 1\n"
            "device's factor codes, kind 1: none\n");
  EXPECT_EQ(status, 0);
  // The camera is left as it was found.
  const Lines modes = LogMatching({"SetMode"});
  const Lines triggers = LogMatching({"SetReg 0 29"});
  // back() on an empty list would be undefined, so the test ends here if nothing was sent. Only
  // the last call of each sort counts: mode 5 as at open, trigger mode 3 as free running.
  ASSERT_FALSE(modes.empty());
  ASSERT_FALSE(triggers.empty());
  EXPECT_EQ(modes.back(), "SetMode 0 5 -> 0");
  EXPECT_EQ(triggers.back(), "SetReg 0 29 3 -> 0");
}

TEST_F(ModesCommand, ShowsTheFirmwareConditionOfTriggerModes) {
  Configure("type=2,fw=2827");
  int status = -1;
  const std::string output = Run("modes 0", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(output.find("  3  free running\n"
                        "  4  triggered, extended: needs a newer firmware or the camera "
                        "variant\n"
                        "  5  triggered, extended: needs a newer firmware or the camera "
                        "variant\n"),
            std::string::npos)
      << output;
  // Both sizes come from the 2048x1536 full frame, divided by 2 and by 4.
  EXPECT_NE(output.find("  kind 1:  1 (halve) 1024x768  2 (quarter) 512x384\n"), std::string::npos)
      << output;
}

// An index out of range and a missing one end alike, with status 2 and nothing on standard output
// that a caller could take for a list.
TEST_F(ModesCommand, RefusesABadCameraIndex) {
  int status = -1;
  EXPECT_EQ(Run("modes 11", &status), "");
  EXPECT_EQ(status, 2);
  EXPECT_EQ(Run("modes", &status), "");
  EXPECT_EQ(status, 2);
}

}  // namespace
}  // namespace sensortest
