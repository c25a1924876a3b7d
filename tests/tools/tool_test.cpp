// varnel as a program: every command answers --help with exit 0, refuses what
// it does not take with exit 2, fails with exit 1 and the reason when the
// camera does or when no file or frame results, prints JSON that a JSON reader takes, and finishes a recording on
// Ctrl-C.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/sim_fixture.h"

namespace {

// Runs the varnel program as a process of its own and judges it from outside: by exit status,
// printed text, the files it leaves and the virtual camera's call log. The cameras are described
// with Configure before the program is run.
class ToolTest : public testsupport::SimTest {
 protected:
  // The error stream is discarded here, so the result's output can be compared as standard output
  // alone; tests that look at error messages use RunBoth.
  static testsupport::ProgramResult Run(const std::string& arguments,
                                        const testsupport::Environment& environment = {}) {
    return testsupport::RunProgram(testsupport::TestProgram("varnel"),
                                   testsupport::Words(arguments), environment,
                                   testsupport::ChildProcess::Errors::kDiscarded);
  }
  // Standard output and error together, where the build machine's shell runs.
  static std::string RunBoth(const std::string& arguments, int* status = nullptr,
                             const std::string& before = "") {
    std::string output;
    // The text in before runs in the same shell ahead of the program, so limits and traps set
    // there apply to it.
    const int code = testsupport::RunShell(
        before + testsupport::TestProgramCommand("varnel") + " " + arguments + " 2>&1", &output);
    if (status != nullptr) *status = code;
    return output;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Reads four bytes, lowest first: 10 27 00 00 (hex) gives 0x2710, which is 10000. Each char goes
  // through uint8_t because a signed char of 0xFF would spread its sign over the higher bits, and
  // the top byte is widened to uint32_t so that the shift by 24 cannot run into an int's sign bit.
  // Reading past the end throws.
  static uint32_t Le32(const std::string& b, std::size_t at) {
    return static_cast<uint8_t>(b.at(at)) | static_cast<uint8_t>(b.at(at + 1)) << 8 |
           static_cast<uint8_t>(b.at(at + 2)) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b.at(at + 3))) << 24;
  }
  // A finished AVI file: RIFF size, the frame count of the main header and an
  // index of one 16-byte entry per frame at the end.  The frame count.
  static uint32_t ExpectFinishedAvi(const std::string& path) {
    const std::string avi = Read(path);
    EXPECT_GT(avi.size(), 2048u) << path;
    // A failed EXPECT does not stop the function, so this return keeps the fixed offsets below
    // inside the data.
    if (avi.size() <= 2048) return 0;
    EXPECT_EQ(avi.substr(0, 4), "RIFF");
    // The RIFF size leaves out the 8 bytes of the tag and of the size itself.
    EXPECT_EQ(Le32(avi, 4) + 8ull, avi.size()) << "RIFF size";
    // 12 bytes of RIFF header, 12 of the header list and 8 of the main header's tag and size come
    // first; the frame count is 16 bytes into that header, at 48.
    const uint32_t frames = Le32(avi, 48);
    // The index closes the file: 8 bytes of tag and size, then 16 a frame, so with 5 frames it
    // begins 88 bytes before the end. This also proves that nothing follows it.
    const std::size_t index = avi.size() - 8 - 16ull * frames;
    EXPECT_EQ(avi.substr(index, 4), "idx1");
    EXPECT_EQ(Le32(avi, index + 4), 16u * frames);
    return frames;
  }
};

TEST_F(ToolTest, EveryCommandHasItsExitStatusAndSaysWhatItDid) {
  // A semicolon separates the cameras: index 0 is the first, index 1 the one with 16 bits, which
  // the rows about camera 1 rely on.
  Configure("type=1;type=4,bits=16");
  // Status 2 is for arguments the tool does not take, such as "info -1" or an unknown parameter,
  // status 1 for well-formed requests that fail: "info 5" names an index with no camera, and a
  // pixel clock of 99 is above the maximum of 48. The set rows give one value in several
  // notations: 0x28 is 40, while 010 has to be read as decimal 10.
  struct Case {
    const char* arguments;
    int status;
    const char* output;  // part of the standard output
  } cases[] = {
      {"--version", 0, "varnel 1.0.3.2 (VarnelSDK 1.0.3.2, camera library sim-1.00)\n"},
      {"list --help", 0, "usage: varnel list [--json]\n"},
      {"info --help", 0, "exit status: 0 done; 1"},
      {"grab --help", 0, "  --exposure MS       exposure time in milliseconds\n"},
      {"record --help", 0, "3 the camera is in use by\nanother process\n"},
      {"list", 0, "(1280x1024, monochrome, 16-bit)  free\n"},
      {"list now", 2, ""},
      {"info", 2, ""},
      {"info 11", 2, ""},
      {"info -1", 2, ""},
      {"info 5", 1, ""},
      {"info 1", 0, "TIFF snapshots 16-bit grey\n"},
      {"info 0", 0, "frames to the callback: B, G, R of 8 bits (3 bytes a pixel)"},
      {"info 0", 0, "trigger mode 3 (free running)"},
      // A camera by its serial number.
      {"info VS0400001", 0, "camera 1: "},
      {"info VS0400009", 2, ""},
      {"modes", 2, ""},
      {"params 0 extra", 2, ""},
      {"params 0", 0, "  15  pixel_clock "},
      {"set 0 999 1", 2, ""},
      {"set 0 pixel_clock abc", 2, ""},
      {"set 0 pixel_clock 99", 1, ""},
      {"set 0 pixel_clock 40", 0, "parameter 15 (pixel_clock) = 40\n"},
      {"set 0 15 0x28", 0, "parameter 15 (pixel_clock) = 40\n"},
      {"set 0 pixel_clock 010", 0, "parameter 15 (pixel_clock) = 10\n"},  // never octal
      {"exposure 0 1e9", 1, ""},
      {"exposure 0 0x1p3", 2, ""},
      // Numbers and arguments of the commands that start a camera: refused
      // before the camera is touched.
      {"grab 0 --seconds abc", 2, ""},
      {"grab 0 --seconds -1", 2, ""},
      {"grab 0 --seconds 0", 2, ""},
      {"grab 0 --seconds inf", 2, ""},
      {"grab 0 --seconds", 2, ""},
      {"live 0 --seconds nan", 2, ""},
      {"live 0 --display-mode 1x", 2, ""},
      {"record 0 a.avi --seconds 1.5", 2, ""},
      {"record 0 a.avi --seconds 2147483648", 2, ""},
      {"record 0 a.mp4 --seconds 1", 2, ""},
      {"snap 0 a.png", 2, ""},
      {"snap 0", 2, ""},
      {"grab 0 --frames 3", 2, ""},
      {"grab 0 --set pixel_clock", 2, ""},
      {"grab 0 --set nothing=3", 2, ""},
      {"grab 0 --set pixel_clock=ten", 2, ""},
      {"grab 0 --exposure -1", 2, ""},
      {"grab 0 --trigger 6", 2, ""},
      {"grab XX", 2, ""},
      {"grab 0 --seconds 0.3 --set pixel_clock=99", 1, ""},
      {"grab 0 --seconds 0.3 --exposure 1e8", 1, ""},
      {"grab 1 --seconds 0.3", 0, "camera 1: 1280x1024, 16-bit, "},
      {"nothing", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const testsupport::ProgramResult result = Run(c.arguments);
    // EXPECT rather than ASSERT, so that one wrong row does not hide the rows after it.
    EXPECT_EQ(result.status, c.status) << result.output;
    EXPECT_NE(result.output.find(c.output), std::string::npos) << result.output;
  }
}

TEST_F(ToolTest, ARefusalSaysWhatTheCodeMeansAndTheAllowedRange) {
  if (!testsupport::HaveShell()) GTEST_SKIP() << "needs the build machine's shell";
  Configure("type=1");
  // The whole text is compared, both lines and their order, so a changed wording or range in the
  // tool has to be changed here too.
  EXPECT_EQ(RunBoth("set 0 pixel_clock 99"),
            "varnel: set 15 (pixel_clock) to 99 failed: argument out of range or not allowed now "
            "(code -2)\nvarnel: allowed: 6 to 48 (default 36)\n");
  // Only camera 0 is configured, so index 3 is well formed but has no camera. The code shown is
  // the camera library's.
  EXPECT_EQ(RunBoth("info 3"),
            "varnel: open camera 3 failed: camera library: no camera at this index (code 2)\n");
  EXPECT_NE(RunBoth("set 0 999 1").find("'999' is not a camera parameter"), std::string::npos);
  // The same refusal through a camera option gives three lines: the option that failed, its
  // allowed range, and then the failure of the options as a whole.
  EXPECT_EQ(RunBoth("grab 0 --seconds 0.5 --set pixel_clock=99"),
            "varnel: --set pixel_clock=99 (parameter 15, pixel_clock) failed: argument out of "
            "range or not allowed now (code -2)\nvarnel: allowed: 6 to 48 (default 36)\n"
            "varnel: camera options failed: argument out of range or not allowed now (code -2)\n");
  EXPECT_EQ(RunBoth("grab 0 --seconds abc"),
            "varnel grab: --seconds: 'abc' is not a number of seconds above 0\n");
  EXPECT_EQ(RunBoth("record 0 a.avi --seconds 0"),
            "varnel record: --seconds: '0' is not a whole number of seconds from 1 to "
            "2147483647\n");
  EXPECT_EQ(RunBoth("snap 0 a.png"),
            "varnel snap: 'a.png' does not end in .bmp, .tif or .jpg (the extension chooses the "
            "format)\n");
}

TEST_F(ToolTest, NoFileOrNoFrameIsAFailureWithItsReason) {
  // At 50 frames a second a free-running camera would deliver about 15 in the 0.3 s used below, so
  // the trigger mode is what makes the rows come up empty.
  Configure("type=3,fps=50");
  const std::string dir = TempDir();
  // A file already there is not taken for a new one.
  const std::string old = dir + "/old.bmp";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // program runs.
  std::ofstream(old) << "old";
  struct Case {
    std::string arguments;
    std::string file;     // must be left as it was
    const char* message;  // part of the standard error stream
  } cases[] = {
      {"snap 0 " + dir + "/none/a.bmp", dir + "/none/a.bmp", "the folder "},
      {"snap 0 " + dir + "/t.bmp --trigger 0 --seconds 0.3", dir + "/t.bmp",
       "not saved: no frame arrived in 0.3 s (trigger mode 0, triggered): the camera "
       "waits for triggers\n"},
      {"snap 0 " + old + " --trigger 2 --seconds 0.3", old, "not saved: no frame arrived"},
      {"grab 0 --seconds 0.3 --trigger 0", "",
       "varnel grab: no frame arrived in 0.3 s (trigger mode 0, triggered)"},
      {"record 0 " + dir + "/t.avi --seconds 1 --trigger 0", "",
       "t.avi holds no frame (trigger mode 0, triggered)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // Read gives empty text for a file that cannot be opened, so rows with and without an existing
    // file share one comparison.
    const std::string before = c.file.empty() ? "" : Read(c.file);
    const testsupport::ProgramResult result = Run(c.arguments);
    EXPECT_EQ(result.status, 1) << result.output;
    // The reason "not saved" goes to the error stream, which Run discards; standard output must
    // not claim a saved file in any form.
    EXPECT_EQ(result.output.find("saved"), std::string::npos) << result.output;
    if (!c.file.empty()) {
      EXPECT_EQ(Read(c.file), before);
    }
    if (testsupport::HaveShell()) {
      // Run has dropped the error stream, so the command runs a second time to see its message.
      const std::string both = RunBoth(c.arguments);
      EXPECT_NE(both.find(c.message), std::string::npos) << both;
    }
  }
  // And with a frame: the file, and exit 0.
  const testsupport::ProgramResult saved = Run("snap 0 " + old);
  EXPECT_EQ(saved.status, 0);
  // Position 0 means that the output begins with this text.
  EXPECT_EQ(saved.output.find("saved " + old + " ("), 0u) << saved.output;
  // The two letters that open a BMP file show that the old text has been replaced.
  EXPECT_EQ(Read(old).substr(0, 2), "BM");
}

TEST_F(ToolTest, CameraOptionsReachTheCameraBeforeItStarts) {
  Configure("type=1,fps=50");
  const testsupport::ProgramResult result =
      Run("grab 0 --seconds 0.2 --set pixel_clock=20 --exposure 10 --window 640x480");
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output.find("camera 0: 640x480, 8-bit, "), 0u) << result.output;
  const std::vector<std::string> log = Log();
  // The position of the first equal line, or the log's size when there is none.
  const auto at = [&](const std::string& line) {
    return std::find(log.begin(), log.end(), line) - log.begin();
  };
  const auto start = at("Start 0 -> 0");
  // Since a missing line counts as the log's size, this check also secures the ones below: each
  // position has to be smaller than the next, up to start, so all the lines must be present as
  // well as in order.
  ASSERT_LT(start, static_cast<long>(log.size()));
  EXPECT_LT(at("SetResolution 0 640 480 0 0 -> 0"), at("SetReg 0 15 20 -> 0"));
  EXPECT_LT(at("SetReg 0 15 20 -> 0"), at("SetReg 0 7 286 -> 0")) << "exposure after the clock";
  EXPECT_LT(at("SetReg 0 7 286 -> 0"), start);

  // A refused option: the camera is never started.
  ClearLog();
  // The first value is in range and the second is not, so the refusal comes after one option has
  // already been accepted.
  EXPECT_EQ(Run("grab 0 --seconds 0.2 --set pixel_clock=20 --set pixel_clock=99").status, 1);
  EXPECT_TRUE(LogMatching({"Start"}).empty());
}

TEST_F(ToolTest, JsonOutputIsJson) {
  if (!testsupport::HaveShell() || !testsupport::HaveTool("python3")) {
    GTEST_SKIP() << "needs the build machine's shell and python3";
  }
  Configure("type=1;type=4,bits=16");
  // The checks hold only single quotes, because they are placed inside a double-quoted shell
  // argument.
  struct Case {
    const char* arguments;
    const char* check;  // a Python expression over the document d
  } cases[] = {
      {"list --json", "d['count'] == 2 and d['cameras'][1]['depth'] == '16-bit'"},
      {"info 1 --json", "d['bits'] == 16 and d['tiff_layout'] == '16-bit grey'"},
      {"modes 0 --json", "[m['mode'] for m in d['sensor_modes'] if m['accepted']] == [1,3,4,5,6,7,8]"},
      {"params 0 --json", "[p for p in d if p['name'] == 'pixel_clock'][0]['maximum'] == 48"},
      {"grab 1 --seconds 0.3 --json",
       "d['frames'] > 0 and d['bits'] == 16 and d['width'] == 1280 and "
       "d['trigger_name'] == 'free running' and d['regions'] == []"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string output;
    const int status = testsupport::RunShell(
        testsupport::TestProgramCommand("varnel") + " " + c.arguments +
            " | python3 -c \"import json, sys; d = json.load(sys.stdin); print(" + c.check + ")\"",
        &output);
    // A pipe's status is that of its last command, so 0 says that python3 could parse the document
    // and evaluate the check.
    EXPECT_EQ(status, 0);
    // A valid document with the wrong content prints False and still exits with 0, so the text has
    // to be compared too.
    EXPECT_EQ(output, "True\n");
  }
}

TEST_F(ToolTest, CtrlCStopsARecordingAndFinishesItsFile) {
  if (!testsupport::ChildProcess::CanInterrupt()) {
    GTEST_SKIP() << "Ctrl-C cannot be sent to a child process here";
  }
  Configure("type=3,fps=50");
  const std::string avi = TempDir() + "/stopped.avi";
  testsupport::ChildProcess child(testsupport::TestProgram("varnel"),
                                  testsupport::Words("record 0 " + avi +
                                                     " --seconds 60 --window 320x240"),
                                  {}, testsupport::ChildProcess::Errors::kDiscarded);
  ASSERT_TRUE(child.Started());
  // Some frames in the file, then Ctrl-C.
  const auto frameBytes = 8 + 320 * 3 * 240;
  // A frame takes 8 + 320 * 3 * 240 = 230408 bytes, so the wait is for more than 2048 + 5 * 230408
  // = 1154088 bytes. While the file does not exist, file_size sets the error and returns the
  // largest possible value, which would pass the comparison; the error test rules that out.
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    std::error_code error;
    return std::filesystem::file_size(avi, error) > 2048u + 5 * frameBytes && !error;
  })) << "the recording did not begin";
  ASSERT_TRUE(child.Interrupt());
  // The recording was asked to last 60 s, so an end within 20 s comes from the interrupt. Stopping
  // this way counts as success.
  EXPECT_EQ(child.Wait(std::chrono::seconds(20)), 0) << child.Output();
  EXPECT_NE(child.Output().find("stopped by Ctrl-C after "), std::string::npos) << child.Output();
  // The file was already larger than five frames when the interrupt was sent.
  EXPECT_GE(ExpectFinishedAvi(avi), 5u);
}

TEST_F(ToolTest, TheStatusLineFitsEightyColumnsAndItsCountsOnlyGrow) {
  // Small frames faster than the recorder takes them: frames are dropped.
  Configure("type=3,fps=1000");
  const std::string avi = TempDir() + "/progress.avi";
  const testsupport::ProgramResult result =
      Run("record 0 " + avi + " --seconds 2 --window 64x48 --progress");
  ASSERT_EQ(result.status, 0) << result.output;
  std::vector<std::string> lines;
  // A status line begins with a carriage return and runs to the next one or to a line feed:
  // "\rab\rcd\n" gives "ab" and "cd". Text before the first carriage return is left out.
  std::size_t at = result.output.find('\r');
  while (at != std::string::npos) {
    const std::size_t next = result.output.find_first_of("\r\n", at + 1);
    // With no further line break, npos as the length takes the rest of the output.
    lines.push_back(result.output.substr(at + 1, next == std::string::npos ? next : next - at - 1));
    at = result.output.find('\r', at + 1);
  }
  ASSERT_GE(lines.size(), 3u) << result.output;
  const std::regex counts(R"(\] [0-9.]+/2 s  ([0-9]+) frames  ([0-9]+) dropped  )");
  long long frames = 0, dropped = 0;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    // One below eighty columns. The equal length also means that each line fully covers the one it
    // overwrites.
    EXPECT_EQ(line.size(), 79u);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(line, match, counts));
    // A count may stand still between two lines but must not fall; both start from 0.
    EXPECT_GE(std::stoll(match[1]), frames);
    EXPECT_GE(std::stoll(match[2]), dropped);
    frames = std::stoll(match[1]);
    dropped = std::stoll(match[2]);
  }
  EXPECT_GT(frames, 0);
  // The file may hold more frames than the last status line told, since others can be written
  // after it, but not fewer.
  EXPECT_EQ(ExpectFinishedAvi(avi) >= frames, true);
}

TEST_F(ToolTest, ARecordingThatStopsEarlyIsAFailureAndItsFileIsFinished) {
  if (!testsupport::HaveShell()) GTEST_SKIP() << "needs the build machine's shell";
  // A volume whose largest file is 2 MB (ulimit counts 512-byte blocks; the
  // ignored SIGXFSZ makes writes past it fail instead of ending the tool).
  Configure("type=3,fps=50");
  const std::string avi = TempDir() + "/full.avi";
  int status = -1;
  // 4000 blocks of 512 bytes are 2048000 bytes, room for at most 8 frames of 230408 bytes, while 5
  // s at 50 frames a second would bring about 250. The limit is therefore reached long before the
  // time is up.
  const std::string output = RunBoth("record 0 " + avi + " --seconds 5 --window 320x240",
                                     &status, "trap '' XFSZ; ulimit -f 4000; ");
  EXPECT_EQ(status, 1) << output;
  EXPECT_NE(output.find("full.avi stopped early, after "), std::string::npos) << output;
  EXPECT_NE(output.find(" of 5 s: the volume cut it short (it is full, or takes no larger file"),
            std::string::npos)
      << output;
  // Even when cut short, the file must have a matching RIFF size and index and hold at least one
  // frame.
  EXPECT_GT(ExpectFinishedAvi(avi), 0u);
}

}  // namespace
