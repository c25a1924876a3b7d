// The varnel tool's --region option: parsed (repeatable, in ascending order),
// applied to a multi-region camera, and the four commands that take it run
// as programs: grab counts per region, snap and record write a file per
// region, live shows a window per region.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "camera_options.h"
#include "region_fixture.h"
#include "support/live_screen.h"
#include "support/process.h"

namespace sensortest {
namespace {

using Args = std::vector<std::string>;

// Flattens an option into number, width, height and the two offsets, so that one EXPECT_EQ
// compares all five values and a failure prints them together.
std::vector<int> Fields(const tool::RegionOption& r) {
  return {r.number, r.width, r.height, r.offsetX, r.offsetY};
}

TEST(RegionOptionParse, RepeatableAndSortedByRegionNumber) {
  // The regions come as 3, 1, 2, in both spellings (a separate value and "=value") and with
  // another option in between, so neither the order nor the spelling of the input can give the
  // expected result by chance.
  Args args = {"0", "--region", "3:200x120+100+340", "out.bmp", "--region=1:400x300",
               "--mode", "2", "--region", "2:320x240+420+10"};
  tool::CameraOptions options;
  std::string error;
  ASSERT_TRUE(tool::ParseCameraOptions(args, &options, &error)) << error;
  // Parsing takes the options and their values out of args; the positional arguments stay, in
  // their order, for the command.
  EXPECT_EQ(args, (Args{"0", "out.bmp"}));
  ASSERT_EQ(options.regions.size(), 3u);
  // A region given without "+x+y" gets the offsets 0, 0.
  EXPECT_EQ(Fields(options.regions[0]), (std::vector<int>{1, 400, 300, 0, 0}));
  EXPECT_EQ(Fields(options.regions[1]), (std::vector<int>{2, 320, 240, 420, 10}));
  EXPECT_EQ(Fields(options.regions[2]), (std::vector<int>{3, 200, 120, 100, 340}));
  EXPECT_TRUE(options.hasMode);

  // Region 0 is accepted as a number too; the refused ones below are 6 and -1.
  args = {"--region", "0:640x480"};
  ASSERT_TRUE(tool::ParseCameraOptions(args, &options, &error)) << error;
  EXPECT_EQ(Fields(options.regions.at(0)), (std::vector<int>{0, 640, 480, 0, 0}));
}

TEST(RegionOptionParse, RefusesMalformedRepeatedAndExcludedOptions) {
  // First a missing value, then bad numbers and bad windows, then the combinations: the same
  // region twice, even with another size, and a region together with --window or --bin.
  const Args bad[] = {
      {"--region"},
      {"--region", "640x480"},
      {"--region", "6:640x480"},
      {"--region", "-1:640x480"},
      {"--region", "x:640x480"},
      {"--region", "2:"},
      {"--region", "2:0x480"},
      {"--region", "2:640x480+1"},
      {"--region", "2:640x480+-1+0"},
      {"--region", "2:64x48", "--region", "2:32x32"},
      {"--region", "2:64x48", "--window", "32x32"},
      {"--bin", "1", "--region", "2:64x48"},
  };
  for (const Args& original : bad) {
    // The parser edits the list it is given, so each case works on a copy and is compared with the
    // original afterwards.
    Args args = original;
    tool::CameraOptions options;
    // A marker value: still finding 99 after the refusal shows that a failed parse left the
    // caller's options alone.
    options.mode = 99;
    std::string error;
    EXPECT_FALSE(tool::ParseCameraOptions(args, &options, &error)) << args.back();
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(args, original) << "unchanged on error";
    EXPECT_EQ(options.mode, 99);
    EXPECT_TRUE(options.regions.empty());
  }
}

TEST(RegionOptionFiles, OneFilePerRegion) {
  EXPECT_EQ(tool::RegionFileName("shot.bmp", 2), "shot-roi2.bmp");
  // The suffix goes before the extension of the last path component only. The dot in "run.1"
  // belongs to a directory, so a name without an extension gets the suffix at its end, with either
  // kind of path separator.
  EXPECT_EQ(tool::RegionFileName("/data/run.1/rec.avi", 3), "/data/run.1/rec-roi3.avi");
  EXPECT_EQ(tool::RegionFileName("/data/run.1/rec", 3), "/data/run.1/rec-roi3");
  EXPECT_EQ(tool::RegionFileName("C:\\run.1\\rec", 1), "C:\\run.1\\rec-roi1");
}

class RegionOptionApply : public RegionTest {};

TEST_F(RegionOptionApply, EachRegionSelectedSwitchedAndWindowedThenRegionOneAgain) {
  OpenCamera("type=5,multiroi=1");
  tool::CameraOptions options;
  std::string error;
  // Region 2 is given first, yet the traffic below starts with region 1: the options are applied
  // in the parser's sorted order, after the mode.
  Args args = {"--mode", "2", "--region", "2:320x240+420+10", "--region", "1:400x300"};
  ASSERT_TRUE(tool::ParseCameraOptions(args, &options, &error)) << error;
  ASSERT_EQ(tool::ApplyCameraOptions(0, options, {0, 1}), 0);
  EXPECT_EQ(Geometry(), (Lines{"SetMode 0 2 -> 0",
                               // region 1
                               "SetReg 0 27 1 -> 0", "GetReg 0 27 -> 0", "GetReg 0 96 -> 0",
                               "SetResolution 0 400 300 0 0 -> 0",
                               // region 2: its switches, then its window
                               "SetReg 0 27 2 -> 0", "GetReg 0 96 -> 0", "GetReg 0 27 -> 0",
                               "GetReg 0 27 -> 0", "GetReg 0 96 -> 0",
                               "SetResolution 0 320 240 420 10 -> 0",
                               // region 1 selected again
                               "SetReg 0 27 1 -> 0"}));
  EXPECT_EQ(RegionSize(2), (ImageSize{320, 240}));
  ASSERT_EQ(VarnelSDK_Close(0), 0);

  // Regions arriving together have no switches of their own: not an error.
  OpenCamera("type=5,multiroi=1,together=1");
  ASSERT_EQ(tool::ApplyCameraOptions(0, options, {0, 1}), 0);
  ASSERT_EQ(VarnelSDK_Close(0), 0);

  // A one-region model has no region 2.
  OpenCamera("type=5");
  // The same parsed options serve all three cameras, so only the camera's configuration decides
  // between success and this error.
  EXPECT_EQ(tool::ApplyCameraOptions(0, options, {0, 1}), VARNEL_ERR_REGION);
}

// ---- the commands --------------------------------------------------------------------

class RegionCommands : public RegionTest {
 protected:
  static testsupport::ProgramResult Run(const std::string& arguments) {
    return testsupport::RunProgram(testsupport::TestProgram("varnel"),
                                   testsupport::Words(arguments), {},
                                   testsupport::ChildProcess::Errors::kDiscarded);
  }
  // A file that can't be opened gives an empty vector, so the callers check the size before they
  // read any fields.
  static std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  // Reads a little-endian 32-bit value: the bytes 90 01 00 00 (hex) give 400. The top byte is cast
  // before its shift because it would otherwise be promoted to a signed int; at() throws on a file
  // that is too short.
  static uint32_t Le32(const std::vector<uint8_t>& b, std::size_t at) {
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 |
           static_cast<uint32_t>(b.at(at + 3)) << 24;
  }
  // The leading blank lets the string be appended to a command. The regions are out of order and
  // differ in size, so a mix-up between them shows.
  const std::string kRegions =
      " --region 1:400x300 --region 3:200x120+100+340 --region 2:320x240+420+10";
};

TEST_F(RegionCommands, GrabCountsTheFramesOfEveryRegion) {
  Configure("type=5,multiroi=1,fps=50");
  const testsupport::ProgramResult result = Run("grab 0 --seconds 1" + kRegions);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("camera 0: 400x300, "), std::string::npos) << result.output;
  for (const char* line : {"  region 1: 400x300, ", "  region 2: 320x240, ", "  region 3: 200x120, "}) {
    const std::size_t at = result.output.find(line);
    ASSERT_NE(at, std::string::npos) << line << "\n" << result.output;
    // The count follows the matched text directly. atol stops at the first character that isn't a
    // digit and gives 0 if there is none, which fails the check below.
    const long frames = std::atol(result.output.c_str() + at + std::string(line).size());
    // One second at 50 frames per second gives about 50 frames at best; 10 leaves room for a slow
    // machine.
    EXPECT_GE(frames, 10) << line;
  }
}

TEST_F(RegionCommands, SnapAndRecordWriteAFilePerRegion) {
  Configure("type=5,multiroi=1,fps=50");
  const std::string shot = TempDir() + "/shot.bmp";
  testsupport::ProgramResult result = Run("snap 0 " + shot + kRegions);
  ASSERT_EQ(result.status, 0) << result.output;
  // Indexed by region number minus 1, not by the order in kRegions.
  const int32_t widths[3] = {400, 320, 200};
  const int32_t heights[3] = {300, 240, 120};
  for (int32_t n = 1; n <= 3; ++n) {
    const std::vector<uint8_t> bmp = ReadFile(tool::RegionFileName(shot, n));
    // 54 bytes are the two BMP headers (14 + 40), so a larger file also holds pixels.
    ASSERT_GT(bmp.size(), 54u) << n;
    EXPECT_EQ(Le32(bmp, 18), static_cast<uint32_t>(widths[n - 1]));
    // A negative height marks a BMP stored top row first. For region 1 the field holds FFFFFED4
    // (hex), which is -300 once read as signed.
    EXPECT_EQ(static_cast<int32_t>(Le32(bmp, 22)), -heights[n - 1]);
  }

  const std::string avi = TempDir() + "/rec.avi";
  // Two regions at once (a region is recorded while at least as many regions
  // as its number are enabled).  Two, not three: the processing
  // thread takes the latest frame only, so when it is slower than
  // the camera a region whose frames arrive between two others' may get none.
  result = Run("record 0 " + avi + " --seconds 1 --region 2:320x240+420+10 --region 1:400x300");
  ASSERT_EQ(result.status, 0) << result.output;
  for (int32_t n : {1, 2}) {
    const std::vector<uint8_t> file = ReadFile(tool::RegionFileName(avi, n));
    ASSERT_GT(file.size(), 2048u) << n;
    // Offsets 64 and 68 are the width and height in the AVI main header, and 48 is its total frame
    // count. The header's data starts at byte 32, and the size check above keeps these reads
    // inside the file.
    EXPECT_EQ(Le32(file, 64), static_cast<uint32_t>(widths[n - 1]));
    EXPECT_EQ(Le32(file, 68), static_cast<uint32_t>(heights[n - 1]));
    EXPECT_GT(Le32(file, 48), 0u) << "frames of region " << n;
    EXPECT_NE(result.output.find("recorded " + tool::RegionFileName(avi, n) + ": region " +
                                 std::to_string(n)),
              std::string::npos)
        << result.output;
  }
}

TEST_F(RegionCommands, LiveShowsAWindowPerRegion) {
  auto screen = std::make_unique<testsupport::LiveScreen>();
  if (!screen->Ready()) GTEST_SKIP() << "no display: " << screen->Error();
  Configure("type=5,multiroi=1,fps=50");
  // Started as a child process instead of through Run, because the windows have to be examined
  // while the tool is still running.
  testsupport::ChildProcess child(testsupport::TestProgram("varnel"),
                                  testsupport::Words("live 0 --seconds 4" + kRegions), {},
                                  testsupport::ChildProcess::Errors::kDiscarded);
  ASSERT_TRUE(child.Started());
  // The kit's windows of the tool's process, one per region, with its title
  // (on Windows the screen is searched for the test's own windows only).
  const char* titles[3] = {"live view", "live view (roi 2)", "live view (roi 3)"};
  const int32_t widths[3] = {400, 320, 200};
#if defined(_WIN32)
  // With 0 the window loop is skipped, and the exit status and the printed lines remain as the
  // checks.
  const int32_t windowsToFind = 0;
#else
  const int32_t windowsToFind = 3;
#endif
  for (int32_t k = 0; k < windowsToFind; ++k) {
    // The class name counts from 0 while regions count from 1: region 2's window has the class
    // "Varnel SDK Window Class1 0".
    const std::string className = "Varnel SDK Window Class" + std::to_string(k) + " 0";
    void* window = nullptr;
    EXPECT_TRUE(testsupport::WaitUntil([&] {
      // Pumped on each try, so that the screen keeps handling its events while the window is
      // awaited.
      screen->Pump(std::chrono::milliseconds(10));
      return (window = screen->FindOwnWindow(className)) != nullptr;
    }, std::chrono::seconds(3)))
        << className;
    // Goes on to the next window instead of leaving the test, so the child is still waited for
    // below.
    if (window == nullptr) continue;
    const testsupport::LiveWindowFacts facts = screen->Facts(window);
    EXPECT_EQ(facts.title, titles[k]);
    EXPECT_EQ(facts.outerWidth, widths[k]);
  }
  // The output is examined only after the child has ended, since the checks need the lines it
  // prints for the whole run.
  EXPECT_EQ(child.Wait(), 0);
  const std::string& output = child.Output();
  EXPECT_NE(output.find("camera 0: 400x300 shown live"), std::string::npos) << output;
  for (const char* line : {"  region 1: 400x300, ", "  region 2: 320x240, ", "  region 3: 200x120, "}) {
    EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
  }
}

}  // namespace
}  // namespace sensortest
