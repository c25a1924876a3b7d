// varnel record: record S seconds of a camera into an AVI file (one file per
// region with --region: FILE-roiN.avi).  A status line shows the progress;
// Ctrl-C stops the recording and finishes the file.  A recording that ends
// early (a full volume, the volume's largest file, a camera that stopped) or a file
// that is missing, empty or unfinished is a failure with its reason.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "VarnelSDK.h"
#include "camera_options.h"
#include "commands.h"
#include "run_common.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kRegionParameter = 27;
// Headers before the first frame chunk, and the bytes of a chunk's header.
constexpr long long kHeaderBytes = 2048;
constexpr long long kChunkHeaderBytes = 8;
// An end this much before the length asked for is early.
constexpr double kEarlySeconds = 0.5;

double Since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Parameter 24 of a region: 1 while it records, 0 once finished, -3 when the
// volume cut it short (full, or at the largest file it takes).
int32_t RecordState(int camera, int number, bool select) {
  int32_t state = 0;
  if (select && VarnelSDK_SetCamParameter(camera, kRegionParameter, number) != 0) return 0;
  if (VarnelSDK_GetCamParameter(camera, VARNEL_PARAM_RECORDING_STATE, &state) != 0) return 0;
  return state;
}

struct Recording {
  int number = 1;
  std::string file;
  int32_t width = 0, height = 0;
  long long chunkBytes = 0;  // a frame's chunk in the file
  long long written = 0, size = 0;
  int32_t endState = 1;      // parameter 24 once it left 1
  double endedAt = -1;       // seconds after the start when it left 1
};

long long FileBytes(const std::string& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  return error ? 0 : static_cast<long long>(size);
}

uint32_t Le32(const unsigned char* b) {
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// The first bytes of the file: the first RIFF's size (0 until the file is
// finished) and the stream's length, which counts the frames of every RIFF
// part of a recording past 2 GiB.  False when they cannot be read.
bool ReadHeader(const std::string& file, uint32_t* riffBytes, uint32_t* frames) {
  std::ifstream in(file, std::ios::binary);
  unsigned char header[144] = {};
  if (!in.read(reinterpret_cast<char*>(header), sizeof header) ||
      std::string(reinterpret_cast<char*>(header), 4) != "RIFF" ||
      std::string(reinterpret_cast<char*>(header) + 100, 4) != "strh") {
    return false;
  }
  *riffBytes = Le32(header + 4);
  *frames = Le32(header + 140);
  return true;
}

// Frames in the file so far: from its size while it is written, from its
// header once it is finished (its index then follows the frames).
void Measure(Recording& r) {
  r.size = FileBytes(r.file);
  uint32_t riffBytes = 0, frames = 0;
  if (ReadHeader(r.file, &riffBytes, &frames) && riffBytes != 0) {
    r.written = frames;
    return;
  }
  r.written = r.size > kHeaderBytes && r.chunkBytes > 0 ? (r.size - kHeaderBytes) / r.chunkBytes : 0;
}

// The finished file: its RIFF size is set and its frame count read from the
// stream header; false when the file is missing or unfinished.
bool ReadFinished(Recording& r) {
  r.size = FileBytes(r.file);
  uint32_t riffBytes = 0, frames = 0;
  if (!ReadHeader(r.file, &riffBytes, &frames) || riffBytes == 0 ||
      riffBytes > static_cast<unsigned long long>(r.size) - 8) {
    return false;
  }
  r.written = frames;
  return true;
}

std::string StatusText(const std::vector<Recording>& recordings, double elapsed, double seconds,
                       long long dropped, const std::string& folder) {
  long long written = 0, size = 0;
  for (const Recording& r : recordings) {
    written += r.written;
    size += r.size;
  }
  std::error_code error;
  const auto space = std::filesystem::space(folder, error);
  const int filled = static_cast<int>(16 * std::min(1.0, elapsed / seconds));
  char spaceText[32] = "";
  if (!error) {
    std::snprintf(spaceText, sizeof spaceText, "  %.1f GB free",
                  static_cast<double>(space.available) / 1e9);
  }
  char text[160];
  std::snprintf(text, sizeof text, "[%-16s] %.1f/%.0f s  %lld frames  %lld dropped  %.1f MB%s",
                std::string(filled, '#').c_str(), elapsed, seconds, written, dropped, size / 1e6,
                spaceText);
  return text;
}

// Why a recording ended before its length, or "" when it did not.
std::string EarlyEnd(const Recording& r, double seconds) {
  if (r.endState == VARNEL_ERR_DISK_SPACE) {
    return "the volume cut it short (it is full, or takes no larger file: 4 GiB on FAT); the "
           "file is finished with the frames written before";
  }
  if (r.endedAt < 0 || r.endedAt >= seconds - kEarlySeconds) return "";
  return "the camera stopped delivering frames";
}

int RunRecord(const std::vector<std::string>& input) {
  std::vector<std::string> args;
  std::vector<bool> flags;
  double seconds = 5;
  tool::RunCamera camera;
  const int status = tool::OpenForRun("record", input, 2, tool::Seconds::kWhole, {"--progress"},
                                      &flags, "avi", &args, &seconds, {0, 1}, &camera);
  if (status != tool::kExitOk) return status;
  if (tool::StartCounting(camera, 0) != tool::kExitOk) return tool::kExitFailure;
  const bool regions = !camera.Regions().empty();
  std::vector<Recording> recordings;
  std::vector<std::pair<int, std::string>> files;
  if (!regions) files.emplace_back(1, args[1]);
  for (const tool::RegionOption& region : camera.Regions()) {
    files.emplace_back(region.number, tool::RegionFileName(args[1], region.number));
  }
  for (const auto& [number, file] : files) {
    Recording r;
    r.number = number;
    r.file = file;
    if (regions && VarnelSDK_SetCamParameter(camera.index, kRegionParameter, number) != 0) {
      tool::Check(("select region " + std::to_string(number)).c_str(), -1);
      VarnelSDK_Close(camera.index);
      return tool::kExitFailure;
    }
    VarnelSDK_GetSize(camera.index, &r.width, &r.height);
    r.chunkBytes = kChunkHeaderBytes + static_cast<long long>((r.width * 3 + 3) / 4 * 4) * r.height;
    const int result =
        VarnelSDK_SaveAvi(camera.index, file.c_str(), 0, static_cast<int32_t>(seconds));
    if (tool::Check(("record " + file).c_str(), result) != 0) {
      if (regions && result == VARNEL_ERR_NOT_OPEN) {
        std::fprintf(stderr,
                     "varnel record: region %d is recorded while at least %d regions are on\n",
                     number, number);
      } else if (result == VARNEL_ERR_DISK_SPACE) {
        std::fprintf(stderr, "varnel record: %.0f s of %dx%d frames do not fit the free space\n",
                     seconds, r.width, r.height);
      }
      VarnelSDK_Close(camera.index);
      return tool::kExitFailure;
    }
    recordings.push_back(r);
  }
  int32_t trigger = 3;
  VarnelSDK_GetTrigger(camera.index, &trigger);
  tool::CatchInterrupt();
  const bool statusLine = flags[0] || isatty(STDOUT_FILENO) != 0;
  std::error_code error;
  const std::string folder =
      std::filesystem::absolute(args[1], error).parent_path().string();
  int32_t goodAtStart = 0;
  VarnelSDK_GetGoodFrames(camera.index, &goodAtStart);
  const auto t0 = Clock::now();
  auto lastLine = t0;
  // The frames the camera offered one pass earlier: by now each of them is in
  // the file or was dropped, so their difference never counts a frame that is
  // still being written.
  long long offeredBefore = 0;
  tool::Growing dropped;
  long long offeredWhileRunning = 0;  // frames offered before the last look that found it running
  for (;;) {
    int32_t good = 0;
    VarnelSDK_GetGoodFrames(camera.index, &good);
    bool running = false;
    for (Recording& r : recordings) {
      if (r.endedAt >= 0) continue;
      const int32_t state = RecordState(camera.index, r.number, regions);
      if (state == 1) {
        running = true;
        continue;
      }
      r.endState = state;
      r.endedAt = Since(t0);
    }
    if (running) offeredWhileRunning = good - goodAtStart;
    if (!running || tool::Interrupted()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (Recording& r : recordings) Measure(r);
    if (recordings.size() == 1 && offeredBefore > recordings[0].written) {
      dropped.Show(offeredBefore - recordings[0].written);
    }
    offeredBefore = offeredWhileRunning;
    if (statusLine && Since(lastLine) >= 0.2) {
      tool::PrintStatusLine(
          StatusText(recordings, Since(t0), seconds, dropped.Show(0), folder));
      lastLine = Clock::now();
    }
  }
  const bool interrupted = tool::Interrupted();
  const double elapsed = Since(t0);
  // The stop ends every recording still running and finishes its file.
  const int stop = VarnelSDK_Stop(camera.index);
  VarnelSDK_Close(camera.index);
  tool::ReleaseInterrupt();
  if (statusLine) std::printf("\n");
  int result = tool::Check("stop", stop) != 0 ? tool::kExitFailure : tool::kExitOk;
  for (Recording& r : recordings) {
    if (!ReadFinished(r)) {
      std::fprintf(stderr, "varnel record: %s was not finished (%lld bytes)\n", r.file.c_str(),
                   r.size);
      result = tool::kExitFailure;
      continue;
    }
    const double length = r.endedAt >= 0 ? r.endedAt : elapsed;
    if (recordings.size() == 1) {
      const long long offered = offeredWhileRunning;
      std::printf("recorded %s: %.1f s, %lld frames written, %lld dropped, %.1f MB\n",
                  r.file.c_str(), length, r.written,
                  std::max(offered > r.written ? offered - r.written : 0, dropped.Show(0)),
                  r.size / 1e6);
    } else {
      std::printf("recorded %s: region %d, %dx%d, %.1f s, %lld frames written, %.1f MB\n",
                  r.file.c_str(), r.number, r.width, r.height, length, r.written, r.size / 1e6);
    }
    const std::string early = EarlyEnd(r, seconds);
    if (!early.empty()) {
      std::fprintf(stderr, "varnel record: %s stopped early, after %.1f s of %.0f s: %s\n",
                   r.file.c_str(), length, seconds, early.c_str());
      result = tool::kExitFailure;
    } else if (r.written == 0) {
      std::fprintf(stderr, "varnel record: %s holds no frame (trigger mode %d, %s)%s\n",
                   r.file.c_str(), trigger, tool::TriggerName(trigger),
                   trigger == 3 ? "" : ": the camera waits for triggers");
      result = tool::kExitFailure;
    }
  }
  if (interrupted) {
    std::printf("stopped by Ctrl-C after %.1f s of %.0f s\n", elapsed, seconds);
  }
  return result;
}

}  // namespace

VARNEL_COMMAND("record",
               "N FILE.avi [--seconds S] [--progress] [--region N:WxH+X+Y]... [camera options]",
               "record S seconds (5) into an AVI file (FILE-roiN.avi per region)", RunRecord,
               "S is a whole number of seconds.  A status line (one line of an 80-column\n"
               "terminal) shows the progress when the output is a terminal, or with\n"
               "--progress; its counts only grow.  Ctrl-C stops the recording and finishes\n"
               "the file (exit status 0).  Past 2 GiB the file goes on as an OpenDML (AVI\n"
               "2.0) file.  A recording that stops early (a full volume, the largest file\n"
               "of the volume, a camera that stopped delivering), a file without frames\n"
               "and a file that could not be finished are failures.\n");
