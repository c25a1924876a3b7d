// varnel grab / snap / record / live: start a camera and receive, save, record
// or show its frames.  All four take the camera options of camera_options.h;
// with --region options they work per region: grab counts the frames of each
// region (frame values carry the region: camera parameter 105 = 1), live shows
// one window per region, snap and record write one file per region
// (FILE-roiN.ext).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "VarnelSDK.h"
#include "camera_options.h"
#include "commands.h"
#include "window_pump.h"

namespace {

constexpr int32_t kRegionParameter = 27;
constexpr int32_t kFrameTagParameter = 105;
constexpr int32_t kRecordStateParameter = 24;
constexpr uint32_t kTogetherTag = 15;  // every region in region 0's frames

std::atomic<long> g_frames{0};
std::atomic<uint32_t> g_lastValue{0};
// Frames by the top four bits of their value: region number 1-5 with frame
// tags on, 15 for regions arriving together, 0 without tags.
std::atomic<long> g_tagged[16];

int32_t VARNEL_API OnFrame(void*, uint32_t value, void*) {
  g_lastValue.store(value);
  g_tagged[value >> 28].fetch_add(1);
  g_frames.fetch_add(1);
  return 0;
}

void ResetCounts() {
  g_frames.store(0);
  for (std::atomic<long>& count : g_tagged) count.store(0);
}

// A camera opened with its options; index -1 when that failed (after a message).
struct OpenCamera {
  int index = -1;
  tool::CameraOptions options;
};

// Parses "N [args...] [camera options]" and opens camera N with the options
// applied (regions 2-5 with `switches`); *rest gets the positional arguments.
OpenCamera OpenWithOptions(const char* command, std::vector<std::string> args, size_t positional,
                           std::vector<std::string>* rest, double* seconds,
                           const tool::RegionSwitches& switches) {
  OpenCamera opened;
  std::string error;
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--seconds") {
      *seconds = std::atof(args[i + 1].c_str());
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
      break;
    }
  }
  if (!tool::ParseCameraOptions(args, &opened.options, &error)) {
    std::fprintf(stderr, "varnel %s: %s\n", command, error.c_str());
    return opened;
  }
  int camera = 0;
  if (args.size() != positional || !tool::ParseCamera(args[0], &camera)) {
    std::fprintf(stderr, "varnel %s: see varnel --help\n", command);
    return opened;
  }
  *rest = args;
  if (tool::InitKit() < 0) return opened;
  if (tool::Check("open", VarnelSDK_Open(camera)) != 0) return opened;
  if (tool::Check("camera options", tool::ApplyCameraOptions(camera, opened.options, switches)) != 0) {
    VarnelSDK_Close(camera);
    return opened;
  }
  opened.index = camera;
  return opened;
}

const std::vector<tool::RegionOption>& Regions(const OpenCamera& camera) {
  return camera.options.regions;
}

// The callback of every region: slot 0 (region 1) and the slots of regions
// 2-5, with frame tags on when regions were given; region 1 stays selected.
int SetCallbacks(const OpenCamera& camera) {
  if (Regions(camera).empty()) return VarnelSDK_SetCallback(camera.index, 1, OnFrame, nullptr);
  int code = VarnelSDK_SetCamParameter(camera.index, kFrameTagParameter, 1);
  for (const tool::RegionOption& region : Regions(camera)) {
    if (code != 0) break;
    if (region.number < 2) continue;
    code = VarnelSDK_SetCamParameter(camera.index, kRegionParameter, region.number);
    if (code == 0) code = VarnelSDK_SetCallback(camera.index, 1, OnFrame, nullptr);
  }
  if (code == 0) code = VarnelSDK_SetCamParameter(camera.index, kRegionParameter, 1);
  if (code == 0) code = VarnelSDK_SetCallback(camera.index, 1, OnFrame, nullptr);
  return code;
}

int StartCounting(const OpenCamera& camera, int32_t display) {
  ResetCounts();
  if (tool::Check("set callback", SetCallbacks(camera)) != 0 ||
      tool::Check("start", VarnelSDK_Start(camera.index, nullptr, display, 1)) != 0) {
    VarnelSDK_Close(camera.index);
    return 1;
  }
  return 0;
}

// The image size of a region's frames (selected meanwhile; region 1 is
// selected again).  0 x 0 when the kit has none for it.
void RegionSize(int camera, int number, int32_t* width, int32_t* height) {
  *width = 0;
  *height = 0;
  if (VarnelSDK_SetCamParameter(camera, kRegionParameter, number) == 0) {
    VarnelSDK_GetSize(camera, width, height);
  }
  VarnelSDK_SetCamParameter(camera, kRegionParameter, 1);
}

struct RegionLine {
  int number;
  int32_t width, height;
};

// The regions as they run now, for the report: number and frame size.
std::vector<RegionLine> RegionLines(const OpenCamera& camera) {
  std::vector<RegionLine> lines;
  for (const tool::RegionOption& region : Regions(camera)) {
    RegionLine line{region.number, 0, 0};
    RegionSize(camera.index, region.number, &line.width, &line.height);
    lines.push_back(line);
  }
  return lines;
}

// Frames of region `number` counted by tag (regions arriving together all
// count as region 1's, tag 15).
long RegionFrames(int number) {
  if (number == 1 || number == 0) return g_tagged[1].load() + g_tagged[kTogetherTag].load();
  if (number < 2 || number > 5) return 0;
  return g_tagged[number].load();
}

void PrintRegions(const std::vector<RegionLine>& lines, double elapsed) {
  const bool together = g_tagged[kTogetherTag].load() > 0;
  for (const RegionLine& line : lines) {
    if (together && line.number > 1) {
      std::printf("  region %d: in region 1's frames (the camera sends its regions together)\n",
                  line.number);
      continue;
    }
    const long frames = RegionFrames(line.number);
    std::printf("  region %d: %dx%d, %ld frames (%.1f frames/s)\n", line.number, line.width,
                line.height, frames, elapsed > 0 ? frames / elapsed : 0.0);
  }
}

int RunGrab(const std::vector<std::string>& input) {
  std::vector<std::string> args;
  double seconds = 3;
  const OpenCamera camera = OpenWithOptions("grab", input, 1, &args, &seconds, {0, 1});
  if (camera.index < 0) return 1;
  if (StartCounting(camera, 0) != 0) return 1;
  int32_t width = 0, height = 0;
  VarnelSDK_GetSize(camera.index, &width, &height);
  const std::vector<RegionLine> lines = RegionLines(camera);
  int32_t goodBefore = 0;
  VarnelSDK_GetGoodFrames(camera.index, &goodBefore);
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const long received = g_frames.load();
  int32_t good = 0, broken = 0;
  VarnelSDK_GetGoodFrames(camera.index, &good);
  VarnelSDK_GetBrokenFrames(camera.index, &broken);
  const int stop = VarnelSDK_Stop(camera.index);
  VarnelSDK_Close(camera.index);
  const long delivered = good - goodBefore;
  std::printf("camera %d: %dx%d, %ld frames in %.2f s (%.1f frames/s), %ld dropped, %d broken\n",
              camera.index, width, height, received, elapsed, received / elapsed,
              delivered > received ? delivered - received : 0L, broken);
  PrintRegions(lines, elapsed);
  return tool::Check("stop", stop);
}

// The files a command writes: FILE, or FILE-roiN.ext per region.
std::vector<std::pair<int, std::string>> FilesOf(const OpenCamera& camera, const std::string& file) {
  std::vector<std::pair<int, std::string>> files;
  if (Regions(camera).empty()) files.emplace_back(1, file);
  for (const tool::RegionOption& region : Regions(camera)) {
    files.emplace_back(region.number, tool::RegionFileName(file, region.number));
  }
  return files;
}

int RunSnap(const std::vector<std::string>& input) {
  std::vector<std::string> args;
  double seconds = 0;
  const OpenCamera camera = OpenWithOptions("snap", input, 2, &args, &seconds, {0, 1});
  if (camera.index < 0) return 1;
  if (StartCounting(camera, 0) != 0) return 1;
  int failed = 0;
  for (const auto& [number, file] : FilesOf(camera, args[1])) {
    // The selected region is the one saved (without --region: as it is).
    int result = 0;
    if (!Regions(camera).empty()) {
      result = VarnelSDK_SetCamParameter(camera.index, kRegionParameter, number);
    }
    if (result == 0) result = VarnelSDK_SaveToFile(camera.index, file.c_str());
    if (tool::Check(("save " + file).c_str(), result) != 0) {
      failed = 1;
      continue;
    }
    std::printf("saved %s\n", file.c_str());
  }
  VarnelSDK_Stop(camera.index);
  VarnelSDK_Close(camera.index);
  return failed;
}

// Parameter 24 of a region: 1 while it records.
int32_t RecordState(int camera, int number, bool select) {
  int32_t state = 0;
  if (select && VarnelSDK_SetCamParameter(camera, kRegionParameter, number) != 0) return 0;
  if (VarnelSDK_GetCamParameter(camera, kRecordStateParameter, &state) != 0) return 0;
  return state;
}

// Frames in a recording so far: the 2048 header bytes, then chunks of 8 bytes
// and a frame of padded rows.
long long WrittenFrames(const std::string& file, int32_t width, int32_t height,
                        long long* size) {
  const long long chunk = 8 + static_cast<long long>((width * 3 + 3) / 4 * 4) * height;
  std::error_code error;
  *size = static_cast<long long>(std::filesystem::file_size(file, error));
  if (error) *size = 0;
  return *size > 2048 && chunk > 8 ? (*size - 2048) / chunk : 0;
}

int RunRecord(const std::vector<std::string>& input) {
  std::vector<std::string> args;
  double seconds = 5;
  const OpenCamera camera = OpenWithOptions("record", input, 2, &args, &seconds, {0, 1});
  if (camera.index < 0) return 1;
  if (StartCounting(camera, 0) != 0) return 1;
  const int wholeSeconds = static_cast<int>(seconds);
  const bool regions = !Regions(camera).empty();
  struct Recording {
    int number;
    std::string file;
    int32_t width = 0, height = 0;
    long long written = 0, size = 0;
  };
  std::vector<Recording> recordings;
  for (const auto& [number, file] : FilesOf(camera, args[1])) {
    Recording recording{number, file};
    if (regions && VarnelSDK_SetCamParameter(camera.index, kRegionParameter, number) != 0) {
      tool::Check(("select region " + std::to_string(number)).c_str(), -1);
      VarnelSDK_Close(camera.index);
      return 1;
    }
    VarnelSDK_GetSize(camera.index, &recording.width, &recording.height);
    const int result = VarnelSDK_SaveAvi(camera.index, file.c_str(), 0, wholeSeconds);
    if (tool::Check(("record " + file).c_str(), result) != 0) {
      if (regions && result == VARNEL_ERR_NOT_OPEN) {
        std::fprintf(stderr,
                     "varnel record: region %d is recorded while at least %d regions are on\n",
                     number, number);
      }
      VarnelSDK_Close(camera.index);
      return 1;
    }
    recordings.push_back(recording);
  }
  const bool terminal = isatty(STDOUT_FILENO) != 0;
  int32_t goodAtStart = 0;
  VarnelSDK_GetGoodFrames(camera.index, &goodAtStart);
  const auto t0 = std::chrono::steady_clock::now();
  long long offered = 0;
  const auto measure = [&] {
    for (Recording& r : recordings) r.written = WrittenFrames(r.file, r.width, r.height, &r.size);
    int32_t good = 0;
    VarnelSDK_GetGoodFrames(camera.index, &good);
    offered = good - goodAtStart;
  };
  const auto anyRecording = [&] {
    bool any = false;
    for (const Recording& r : recordings) any = RecordState(camera.index, r.number, regions) == 1 || any;
    return any;
  };
  while (anyRecording()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(terminal ? 200 : 50));
    measure();
    if (!terminal) continue;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::error_code error;
    const auto space =
        std::filesystem::space(std::filesystem::absolute(args[1]).parent_path(), error);
    const int filled = static_cast<int>(30 * std::min(1.0, elapsed / wholeSeconds));
    long long written = 0, size = 0;
    for (const Recording& r : recordings) {
      written += r.written;
      size += r.size;
    }
    // One file: the frames the camera offered that it did not get.
    const long long dropped =
        recordings.size() == 1 && offered > written ? offered - written : 0;
    std::printf("\r[%-30s] %5.1f s  %lld frames written  %lld dropped  %.1f MB  %.1f GB free ",
                std::string(filled, '#').c_str(), elapsed, written, dropped, size / 1e6,
                error ? 0.0 : static_cast<double>(space.available) / 1e9);
    std::fflush(stdout);
  }
  if (terminal) std::printf("\n");
  measure();
  const long long offeredInAll = offered;
  VarnelSDK_Stop(camera.index);
  VarnelSDK_Close(camera.index);
  measure();  // the finished files
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  for (const Recording& r : recordings) {
    if (recordings.size() == 1) {
      std::printf("recorded %s: %.1f s, %lld frames written, %lld dropped, %.1f MB\n",
                  r.file.c_str(), elapsed, r.written,
                  offeredInAll > r.written ? offeredInAll - r.written : 0, r.size / 1e6);
    } else {
      std::printf("recorded %s: region %d, %dx%d, %.1f s, %lld frames written, %.1f MB\n",
                  r.file.c_str(), r.number, r.width, r.height, elapsed, r.written, r.size / 1e6);
    }
  }
  return 0;
}

std::atomic<bool> g_interrupted{false};
void OnInterrupt(int) { g_interrupted.store(true); }

// "--display-mode M[,L,T,R,B]" taken out of args into mode and rect; false
// after a message when it is malformed.
bool TakeDisplayMode(std::vector<std::string>& args, int* mode, int rect[4]) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string value;
    if (args[i] == "--display-mode" && i + 1 < args.size()) {
      value = args[i + 1];
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
    } else if (args[i].rfind("--display-mode=", 0) == 0) {
      value = args[i].substr(15);
      args.erase(args.begin() + static_cast<long>(i));
    } else {
      continue;
    }
    int n = std::sscanf(value.c_str(), "%d,%d,%d,%d,%d", mode, &rect[0], &rect[1], &rect[2],
                        &rect[3]);
    if ((n != 1 && n != 5) || *mode < 0 || *mode > 2 || (*mode == 2) != (n == 5)) {
      std::fprintf(stderr, "varnel live: --display-mode takes 0, 1 or 2,L,T,R,B\n");
      return false;
    }
    return true;
  }
  return true;
}

int RunLive(const std::vector<std::string>& input) {
  std::vector<std::string> args = input;
  int mode = 0;
  int rect[4] = {0, 0, 0, 0};
  if (!TakeDisplayMode(args, &mode, rect)) return 2;
  double seconds = 0;  // 0: until interrupted
  // Regions 2-5 each get a window of their own ("live view (roi N)").
  const OpenCamera camera = OpenWithOptions("live", args, 1, &args, &seconds, {1, 1});
  if (camera.index < 0) return 1;
  if (tool::Check("display mode", VarnelSDK_SetDisplayMode(camera.index, mode, rect[0], rect[1],
                                                           rect[2], rect[3])) != 0) {
    VarnelSDK_Close(camera.index);
    return 1;
  }
  if (StartCounting(camera, 1) != 0) return 1;
  g_interrupted.store(false);
  std::signal(SIGINT, OnInterrupt);
  int32_t width = 0, height = 0;
  VarnelSDK_GetSize(camera.index, &width, &height);
  const std::vector<RegionLine> lines = RegionLines(camera);
  const bool terminal = isatty(STDOUT_FILENO) != 0;
  const auto t0 = std::chrono::steady_clock::now();
  auto last = t0;
  long lastFrames = 0;
  for (;;) {
    tool::PumpWindowMessages(100);
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - t0).count();
    if (g_interrupted.load() || (seconds > 0 && elapsed >= seconds)) break;
    const double span = std::chrono::duration<double>(now - last).count();
    if (terminal && span >= 1.0) {
      const long frames = g_frames.load();
      std::printf("\rcamera %d: %dx%d live, %.1f frames/s, %ld frames ", camera.index, width,
                  height, (frames - lastFrames) / span, frames);
      for (const RegionLine& line : lines) {
        std::printf(" region %d: %ld", line.number, RegionFrames(line.number));
      }
      std::fflush(stdout);
      last = now;
      lastFrames = frames;
    }
  }
  std::signal(SIGINT, SIG_DFL);
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const long frames = g_frames.load();
  const int stop = VarnelSDK_Stop(camera.index);
  VarnelSDK_Close(camera.index);
  if (terminal) std::printf("\n");
  std::printf("camera %d: %dx%d shown live, %ld frames in %.1f s (%.1f frames/s)\n", camera.index,
              width, height, frames, elapsed, elapsed > 0 ? frames / elapsed : 0.0);
  PrintRegions(lines, elapsed);
  return tool::Check("stop", stop);
}

}  // namespace

VARNEL_COMMAND("live",
               "N [--seconds S] [--display-mode 0|1|2,L,T,R,B] [--region N:WxH+X+Y]... "
               "[camera options]",
               "show camera N in the kit's own window (one per region) until Ctrl-C or S "
               "seconds",
               RunLive);
VARNEL_COMMAND("grab", "N [--seconds S] [--region N:WxH+X+Y]... [camera options]",
               "start camera N, count frames (per region) for S seconds (3), stop", RunGrab);
VARNEL_COMMAND("snap", "N FILE [--region N:WxH+X+Y]... [camera options]",
               "save one frame (FILE-roiN.ext per region); the extension chooses bmp, tif or "
               "jpg",
               RunSnap);
VARNEL_COMMAND("record", "N FILE.avi --seconds S [--region N:WxH+X+Y]... [camera options]",
               "record S seconds (5) into an AVI file (FILE-roiN.avi per region)", RunRecord);
