// varnel grab / snap / live: start a camera and count, save or show its
// frames.  All take the camera options of camera_options.h; with --region
// options they work per region: grab counts the frames of each region (frame
// values carry the region: camera parameter 105 = 1), live shows one window
// per region, snap writes one file per region (FILE-roiN.ext).  Each fails
// when no frame arrives or no file results.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "VarnelSDK.h"
#include "camera_options.h"
#include "commands.h"
#include "json.h"
#include "run_common.h"
#include "window_pump.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each Run function opens and starts a camera through the shared run helpers, lets frames arrive,
// then stops and closes it and turns the outcome into an exit status. What must be asked of the
// camera, such as sizes and trigger mode, is read while it runs, because the final report is
// printed after the close. The frame counts live in the tool helpers and are still read at that
// point. Grab and live judge success by those counts, snap by comparing the state of its files
// before and after. The registrations at the end hand the functions to the command table.
constexpr int32_t kRegionParameter = 27;

double Since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Holds the size by value so that the report can still print it once the camera is closed.
struct RegionLine {
  int number;
  int32_t width, height;
};

// The regions as they run now, for the report: number and frame size.
std::vector<RegionLine> RegionLines(const tool::RunCamera& camera) {
  std::vector<RegionLine> lines;
  for (const tool::RegionOption& region : camera.Regions()) {
    // The zeros stand as the size if RegionSize stores nothing, as its result is not looked at.
    RegionLine line{region.number, 0, 0};
    tool::RegionSize(camera.index, region.number, &line.width, &line.height);
    lines.push_back(line);
  }
  return lines;
}

// Frame counts are read here, at print time, while the sizes come from the earlier snapshot in
// lines. With no regions nothing is printed.
void PrintRegions(const std::vector<RegionLine>& lines, double elapsed) {
  const bool together = tool::RegionsArriveTogether();
  for (const RegionLine& line : lines) {
    // When regions arrive together, regions above 1 have no frames of their own to count, so a
    // rate for them would mislead.
    if (together && line.number > 1) {
      std::printf("  region %d: in region 1's frames (the camera sends its regions together)\n",
                  line.number);
      continue;
    }
    const long frames = tool::RegionFrames(line.number);
    std::printf("  region %d: %dx%d, %ld frames (%.1f frames/s)\n", line.number, line.width,
                line.height, frames, elapsed > 0 ? frames / elapsed : 0.0);
  }
}

int Trigger(int camera) {
  // Starts as free running, so a query that stores nothing leaves 3 and no message blames missing
  // triggers.
  int32_t mode = 3;
  VarnelSDK_GetTrigger(camera, &mode);
  return mode;
}

// Answers 16 only when the query succeeds and reports exactly 1; a failed query counts as 8 bits.
int Bits(int camera) {
  int32_t deep = 0;
  return VarnelSDK_GetCamParameter(camera, VARNEL_PARAM_HIGH_BIT_DEPTH, &deep) == 0 && deep == 1
             ? 16
             : 8;
}

// Why no frame came, for the message of a command that got none.
std::string NoFrames(int trigger, double elapsed) {
  char text[160];
  // The hint about triggers is added for modes other than 3, since free running does not wait for
  // one. snprintf cuts a longer text to fit the buffer.
  std::snprintf(text, sizeof text, "no frame arrived in %.1f s (trigger mode %d, %s)%s", elapsed,
                trigger, tool::TriggerName(trigger),
                trigger == 3 ? "" : ": the camera waits for triggers");
  return text;
}

// Counts by waiting: the frames are tallied by the helpers while this thread sleeps, and the
// totals are read once the time is up.
int RunGrab(const std::vector<std::string>& input) {
  std::vector<std::string> args;
  std::vector<bool> flags;
  double seconds = 3;
  tool::RunCamera camera;
  const int status = tool::OpenForRun("grab", input, 1, tool::Seconds::kFraction, {"--json"},
                                      &flags, nullptr, &args, &seconds, {0, 1}, &camera);
  if (status != tool::kExitOk) return status;
  // The flags come in the order of the option list given to OpenForRun, so index 0 is --json.
  const bool asJson = flags[0];
  if (tool::StartCounting(camera, 0) != tool::kExitOk) return tool::kExitFailure;
  int32_t width = 0, height = 0;
  VarnelSDK_GetSize(camera.index, &width, &height);
  // Taken while the camera runs, as the report that uses it follows the close.
  const std::vector<RegionLine> lines = RegionLines(camera);
  const int trigger = Trigger(camera.index);
  const int bits = Bits(camera.index);
  // Baseline of the kit's counter, so that frames it had counted earlier are not taken for frames
  // of this run.
  int32_t goodBefore = 0;
  VarnelSDK_GetGoodFrames(camera.index, &goodBefore);
  tool::CatchInterrupt();
  const auto t0 = Clock::now();
  while (!tool::Interrupted() && Since(t0) < seconds) {
    const double left = seconds - Since(t0);
    // Sleeps in steps of at most 20 ms so that Ctrl-C is noticed quickly, and shortens the last
    // step: with 0.005 s left it sleeps 5 ms rather than overrunning. A negative rest returns at
    // once.
    std::this_thread::sleep_for(std::chrono::duration<double>(left < 0.02 ? left : 0.02));
  }
  // The measured time, not the requested one, is the base of the rates, as Ctrl-C can end the loop
  // early.
  const double elapsed = Since(t0);
  const bool interrupted = tool::Interrupted();
  tool::ReleaseInterrupt();
  const long received = tool::FramesReceived();
  int32_t good = 0, broken = 0;
  // Both counters are read before the stop and the close, while the camera is still open.
  VarnelSDK_GetGoodFrames(camera.index, &good);
  VarnelSDK_GetBrokenFrames(camera.index, &broken);
  // The result is kept and checked after the report, so the counts are printed even when the stop
  // fails.
  const int stop = VarnelSDK_Stop(camera.index);
  VarnelSDK_Close(camera.index);
  const long delivered = good - goodBefore;
  // Frames the kit counted as good but the helpers did not receive. With good 112, goodBefore 10
  // and received 100, delivered is 102 and dropped is 2. When received is the larger number the
  // result is held at 0 instead of going negative.
  const long dropped = delivered > received ? delivered - received : 0L;
  if (asJson) {
    tool::Json json;
    // The casts to long long are needed: Field has no overload for long, and a plain long would be
    // ambiguous between the numeric ones.
    json.Object().Field("index", camera.index).Field("width", static_cast<int>(width))
        .Field("height", static_cast<int>(height)).Field("bits", bits)
        .Field("frames", static_cast<long long>(received)).Field("seconds", elapsed)
        .Field("frames_per_second", elapsed > 0 ? received / elapsed : 0.0)
        .Field("dropped", static_cast<long long>(dropped)).Field("broken", static_cast<int>(broken))
        .Field("trigger", trigger).Field("trigger_name", tool::TriggerName(trigger))
        .Field("interrupted", interrupted).Array("regions");
    const bool together = tool::RegionsArriveTogether();
    // With no regions this writes an empty array, so the key is present either way.
    for (const RegionLine& line : lines) {
      json.Object().Field("number", line.number).Field("width", static_cast<int>(line.width))
          .Field("height", static_cast<int>(line.height))
          .Field("frames", static_cast<long long>(tool::RegionFrames(line.number)))
          .Field("in_region_1_frames", together && line.number > 1).End();
    }
    // The first End closes the regions array, the second the outer object.
    json.End().End().Print();
  } else {
    std::printf("camera %d: %dx%d, %d-bit, %ld frames in %.2f s (%.1f frames/s), %ld dropped, "
                "%d broken%s\n",
                camera.index, width, height, bits, received, elapsed,
                elapsed > 0 ? received / elapsed : 0.0, dropped, broken,
                interrupted ? ", stopped by Ctrl-C" : "");
    PrintRegions(lines, elapsed);
  }
  if (tool::Check("stop", stop) != 0) return tool::kExitFailure;
  // Checked after the report, so a run without frames still prints its zero counts, and JSON on
  // stdout stays apart from this message on stderr.
  if (received == 0) {
    std::fprintf(stderr, "varnel grab: %s\n", NoFrames(trigger, elapsed).c_str());
    return tool::kExitFailure;
  }
  return tool::kExitOk;
}

// What identifies a file's present content: whether it exists, its size and
// the time of its last write.
struct FileStamp {
  bool exists = false;
  std::uintmax_t size = 0;
  std::filesystem::file_time_type written{};
  // The time is compared as well as the size because a new image of the same dimensions often has
  // the same size as the one it replaces.
  bool operator==(const FileStamp& other) const {
    return exists == other.exists && size == other.size && written == other.written;
  }
};

// Uses the error_code overloads, so a file that vanishes or cannot be read does not throw. A
// missing file keeps size 0 and the default time, which makes two stamps of a missing file equal.
FileStamp Stamp(const std::string& file) {
  FileStamp stamp;
  std::error_code error;
  stamp.exists = std::filesystem::is_regular_file(file, error);
  if (!stamp.exists) return stamp;
  stamp.size = std::filesystem::file_size(file, error);
  stamp.written = std::filesystem::last_write_time(file, error);
  return stamp;
}

// A file written since `before`, not empty.
bool Written(const std::string& file, const FileStamp& before) {
  const FileStamp now = Stamp(file);
  // An old file left untouched equals its earlier stamp and does not count; a file just created
  // with 0 bytes does not count yet either.
  return now.exists && now.size > 0 && !(now == before);
}

// Why SaveToFile answered -1 for a file, where the tool can tell.
void ExplainSaveFailure(const std::string& file) {
  std::error_code error;
  // Made absolute first because a bare name such as "out.bmp" has an empty parent path, which
  // would look like a missing folder.
  std::filesystem::path folder = std::filesystem::absolute(file, error).parent_path();
  if (!std::filesystem::is_directory(folder, error)) {
    std::fprintf(stderr, "varnel snap: the folder %s does not exist\n", folder.string().c_str());
  } else {
    std::fprintf(stderr,
                 "varnel snap: no frame was saved within the kit's wait limit, or %s cannot be "
                 "written\n",
                 file.c_str());
  }
}

// Works in two passes: the first requests a save per file while the camera runs, the second judges
// the files after the stop. One failed file does not end the others, but it makes the whole
// command fail.
int RunSnap(const std::vector<std::string>& input) {
  std::vector<std::string> args;
  double wait = 5;  // for a file in a trigger mode other than 3
  tool::RunCamera camera;
  const int status = tool::OpenForRun("snap", input, 2, tool::Seconds::kFraction, {}, nullptr,
                                      "bmp tif jpg", &args, &wait, {0, 1}, &camera);
  if (status != tool::kExitOk) return status;
  if (tool::StartCounting(camera, 0) != tool::kExitOk) return tool::kExitFailure;
  const int trigger = Trigger(camera.index);
  // A request the kit accepted, with the file's state from before it, to be judged after the stop.
  struct Pending {
    std::string file;
    FileStamp before;
  };
  std::vector<Pending> pending;
  int failed = 0;
  std::vector<std::pair<int, std::string>> files;
  // Without regions the name is used as given; the number 1 is then a filler, since no region gets
  // selected below.
  if (camera.Regions().empty()) files.emplace_back(1, args[1]);
  for (const tool::RegionOption& region : camera.Regions()) {
    files.emplace_back(region.number, tool::RegionFileName(args[1], region.number));
  }
  for (const auto& [number, file] : files) {
    // Must be taken before the request, or a file written quickly would already be in the stamp
    // and seem unchanged.
    const FileStamp before = Stamp(file);
    // The selected region is the one saved (without --region: as it is).
    int result = 0;
    if (!camera.Regions().empty()) {
      result = VarnelSDK_SetCamParameter(camera.index, kRegionParameter, number);
    }
    // Skipped when selecting the region failed, as the frame of another region would otherwise
    // land under this file's name.
    if (result == 0) result = VarnelSDK_SaveToFile(camera.index, file.c_str());
    if (tool::Check(("save " + file).c_str(), result) != 0) {
      if (result == VARNEL_ERR_NOT_OPEN) ExplainSaveFailure(file);
      failed = 1;
      continue;
    }
    // In free running the kit has written the file when it returns; in the
    // other modes the file comes with the next frame, and one request waits
    // at a time.
    const auto t0 = Clock::now();
    // The limit applies to each file: with three regions and a wait of 5 s this can take 15 s. The
    // loop ends at the first sight of a changed, non-empty file, which may still be growing; the
    // stop below completes it.
    while (trigger != 3 && !Written(file, before) && Since(t0) < wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Also reached after a timeout, so a file that arrives late, before the stop has finished, is
    // still reported as saved.
    pending.push_back({file, before});
  }
  // The stop ends the processing thread: a file being written is then whole.
  VarnelSDK_Stop(camera.index);
  // Comes before the check below, so that sizes are printed for finished files.
  VarnelSDK_Close(camera.index);
  for (const Pending& p : pending) {
    if (Written(p.file, p.before)) {
      std::printf("saved %s (%ju bytes)\n", p.file.c_str(), Stamp(p.file).size);
      continue;
    }
    failed = 1;
    // In free running no trigger can be to blame, so the message points to the folder instead.
    if (trigger != 3) {
      std::fprintf(stderr, "varnel snap: %s not saved: %s\n", p.file.c_str(),
                   NoFrames(trigger, wait).c_str());
    } else {
      std::fprintf(stderr, "varnel snap: %s not saved: the kit took the request but no file was "
                   "written (can the folder be written?)\n", p.file.c_str());
    }
  }
  return failed != 0 ? tool::kExitFailure : tool::kExitOk;
}

// "--display-mode M[,L,T,R,B]" taken out of args into mode and rect; false
// after a message when it is malformed.
bool TakeDisplayMode(std::vector<std::string>& args, int* mode, int rect[4]) {
  std::string value;
  bool missing = false;
  if (!tool::TakeOption(args, "--display-mode", &value, &missing)) return !missing;
  std::vector<long long> numbers;
  std::size_t at = 0;
  // The <= lets an empty last field be parsed and refused: for "0," the second turn starts at 2,
  // the length of the text, and ParseInt rejects the empty piece. An empty value fails the same
  // way.
  while (at <= value.size()) {
    std::size_t comma = value.find(',', at);
    if (comma == std::string::npos) comma = value.size();
    long long number = 0;
    if (!tool::ParseInt(value.substr(at, comma - at), &number) || number < INT32_MIN ||
        number > INT32_MAX) {
      // Emptying the list makes the size test below refuse the whole value, whatever was read
      // before the bad field.
      numbers.clear();
      break;
    }
    numbers.push_back(number);
    at = comma + 1;
  }
  // The size test comes first, so numbers[0] is not touched when the list is empty. The last
  // condition ties the rectangle to mode 2: "2" alone and "1,0,0,640,480" are both refused.
  if ((numbers.size() != 1 && numbers.size() != 5) || numbers[0] < 0 || numbers[0] > 2 ||
      (numbers[0] == 2) != (numbers.size() == 5)) {
    std::fprintf(stderr, "varnel live: --display-mode takes 0, 1 or 2,L,T,R,B\n");
    return false;
  }
  *mode = static_cast<int>(numbers[0]);
  // Shifted by one because the mode leads: "2,10,20,650,500" gives mode 2 and rect 10, 20, 650,
  // 500.
  for (std::size_t i = 1; i < numbers.size(); ++i) rect[i - 1] = static_cast<int>(numbers[i]);
  return true;
}

int RunLive(const std::vector<std::string>& input) {
  // A copy, because TakeDisplayMode removes its option before the remaining arguments go to
  // OpenForRun.
  std::vector<std::string> args = input;
  int mode = 0;
  int rect[4] = {0, 0, 0, 0};
  if (!TakeDisplayMode(args, &mode, rect)) return tool::kExitUsage;
  double seconds = 0;  // 0: until interrupted
  std::vector<bool> flags;
  tool::RunCamera camera;
  // Regions 2-5 each get a window of their own ("live view (roi N)").
  const int status = tool::OpenForRun("live", args, 1, tool::Seconds::kFraction, {"--progress"},
                                      &flags, nullptr, &args, &seconds, {1, 1}, &camera);
  if (status != tool::kExitOk) return status;
  // Set before the start, so the mode is in place when the first frame is shown.
  if (tool::Check("display mode", VarnelSDK_SetDisplayMode(camera.index, mode, rect[0], rect[1],
                                                           rect[2], rect[3])) != 0) {
    // The camera is already open here, so this early return has to close it.
    VarnelSDK_Close(camera.index);
    return tool::kExitFailure;
  }
  if (tool::StartCounting(camera, 1) != tool::kExitOk) return tool::kExitFailure;
  tool::CatchInterrupt();
  int32_t width = 0, height = 0;
  VarnelSDK_GetSize(camera.index, &width, &height);
  const std::vector<RegionLine> lines = RegionLines(camera);
  const int trigger = Trigger(camera.index);
  // Keeps the changing line out of redirected output unless --progress asks for it.
  const bool statusLine = flags[0] || isatty(STDOUT_FILENO) != 0;
  const auto t0 = Clock::now();
  auto last = t0;
  long lastFrames = 0;
  for (;;) {
    // The loop has no sleep of its own, so this call sets its pace and has to run each turn to
    // serve the windows.
    tool::PumpWindowMessages(100);
    const auto now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - t0).count();
    if (tool::Interrupted() || (seconds > 0 && elapsed >= seconds)) break;
    const double span = std::chrono::duration<double>(now - last).count();
    // Refreshes at most once a second. The rate covers the frames since the last refresh, not the
    // whole run: 31 new frames in 1.03 s show as 30.1 frames/s. The guard also keeps span from
    // being zero in the division.
    if (statusLine && span >= 1.0) {
      const long frames = tool::FramesReceived();
      std::string text = "camera " + std::to_string(camera.index) + ": " + std::to_string(width) +
                         "x" + std::to_string(height) + " live  ";
      char numbers[96];
      std::snprintf(numbers, sizeof numbers, "%.1f s  %ld frames  %.1f frames/s", elapsed, frames,
                    (frames - lastFrames) / span);
      text += numbers;
      for (const RegionLine& line : lines) {
        text += "  r" + std::to_string(line.number) + " " +
                std::to_string(tool::RegionFrames(line.number));
      }
      tool::PrintStatusLine(text);
      last = now;
      lastFrames = frames;
    }
  }
  tool::ReleaseInterrupt();
  const double elapsed = Since(t0);
  const long frames = tool::FramesReceived();
  const int stop = VarnelSDK_Stop(camera.index);
  VarnelSDK_Close(camera.index);
  // Moves off the status line so that the summary starts on a fresh one.
  if (statusLine) std::printf("\n");
  // This rate is the average over the whole run, unlike the one in the status line.
  std::printf("camera %d: %dx%d shown live, %ld frames in %.1f s (%.1f frames/s)\n", camera.index,
              width, height, frames, elapsed, elapsed > 0 ? frames / elapsed : 0.0);
  PrintRegions(lines, elapsed);
  if (tool::Check("stop", stop) != 0) return tool::kExitFailure;
  if (frames == 0) {
    std::fprintf(stderr, "varnel live: %s\n", NoFrames(trigger, elapsed).c_str());
    return tool::kExitFailure;
  }
  return tool::kExitOk;
}

}  // namespace

// The arguments fill Command in order: name, usage, summary, run, details. The registration runs
// during static initialisation, and Command keeps bare pointers, so the texts must be literals or
// live as long as the program.
VARNEL_COMMAND("live",
               "N [--seconds S] [--display-mode 0|1|2,L,T,R,B] [--progress] "
               "[--region N:WxH+X+Y]... [camera options]",
               "show camera N in the kit's own window (one per region) until Ctrl-C or S "
               "seconds",
               RunLive,
               "A status line (one line of an 80-column terminal) shows the frames so far\n"
               "when the output is a terminal, or with --progress.  Fails when no frame\n"
               "arrives.\n");
// The default of 3 s and the JSON keys named here repeat what RunGrab does; change them together.
VARNEL_COMMAND("grab", "N [--seconds S] [--json] [--region N:WxH+X+Y]... [camera options]",
               "start camera N, count frames (per region) for S seconds (3), stop", RunGrab,
               "Ctrl-C ends the count early.  --json prints one JSON object: index, width,\n"
               "height, bits, frames, seconds, frames_per_second, dropped, broken, trigger,\n"
               "trigger_name, interrupted and regions.  Fails when no frame arrives.\n");
// The 5 s named here is the initial wait in RunSnap, and the three extensions match the list it
// gives OpenForRun.
VARNEL_COMMAND("snap", "N FILE [--seconds S] [--region N:WxH+X+Y]... [camera options]",
               "save one frame (FILE-roiN.ext per region); the extension chooses bmp, tif or "
               "jpg",
               RunSnap,
               "In trigger modes other than 3 (free running) the file comes with the next\n"
               "frame: snap waits for it at most S seconds (5).  Fails when no file is\n"
               "written.\n");
