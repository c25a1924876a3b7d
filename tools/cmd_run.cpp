// varnel grab / snap / record / live: start a camera and receive, save, record
// or show its frames.  All four take the camera options of camera_options.h.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "VarnelSDK.h"
#include "camera_options.h"
#include "commands.h"
#include "window_pump.h"

namespace {

std::atomic<long> g_frames{0};
std::atomic<uint32_t> g_lastValue{0};

int32_t VARNEL_API OnFrame(void*, uint32_t value, void*) {
  g_lastValue.store(value);
  g_frames.fetch_add(1);
  return 0;
}

// Parses "N [args...] [camera options]" and opens camera N with the options
// applied; the camera index, or -1 after a message.
int OpenWithOptions(const char* command, std::vector<std::string> args, size_t positional,
                    std::vector<std::string>* rest, double* seconds) {
  tool::CameraOptions options;
  std::string error;
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--seconds") {
      *seconds = std::atof(args[i + 1].c_str());
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
      break;
    }
  }
  if (!tool::ParseCameraOptions(args, &options, &error)) {
    std::fprintf(stderr, "varnel %s: %s\n", command, error.c_str());
    return -1;
  }
  int camera = 0;
  if (args.size() != positional || !tool::ParseCamera(args[0], &camera)) {
    std::fprintf(stderr, "varnel %s: see varnel --help\n", command);
    return -1;
  }
  *rest = args;
  if (tool::InitKit() < 0) return -1;
  if (tool::Check("open", VarnelSDK_Open(camera)) != 0) return -1;
  if (tool::Check("camera options", tool::ApplyCameraOptions(camera, options)) != 0) {
    VarnelSDK_Close(camera);
    return -1;
  }
  return camera;
}

int StartCounting(int camera) {
  g_frames.store(0);
  if (tool::Check("set callback", VarnelSDK_SetCallback(camera, 1, OnFrame, nullptr)) != 0 ||
      tool::Check("start", VarnelSDK_Start(camera, nullptr, 0, 1)) != 0) {
    VarnelSDK_Close(camera);
    return 1;
  }
  return 0;
}

int RunGrab(const std::vector<std::string>& input) {
  std::vector<std::string> args;
  double seconds = 3;
  const int camera = OpenWithOptions("grab", input, 1, &args, &seconds);
  if (camera < 0) return 1;
  if (StartCounting(camera) != 0) return 1;
  int32_t width = 0, height = 0;
  VarnelSDK_GetSize(camera, &width, &height);
  int32_t goodBefore = 0;
  VarnelSDK_GetGoodFrames(camera, &goodBefore);
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const long received = g_frames.load();
  int32_t good = 0, broken = 0;
  VarnelSDK_GetGoodFrames(camera, &good);
  VarnelSDK_GetBrokenFrames(camera, &broken);
  const int stop = VarnelSDK_Stop(camera);
  VarnelSDK_Close(camera);
  const long delivered = good - goodBefore;
  std::printf("camera %d: %dx%d, %ld frames in %.2f s (%.1f frames/s), %ld dropped, %d broken\n",
              camera, width, height, received, elapsed, received / elapsed,
              delivered > received ? delivered - received : 0L, broken);
  return tool::Check("stop", stop);
}

int RunSnap(const std::vector<std::string>& input) {
  std::vector<std::string> args;
  double seconds = 0;
  const int camera = OpenWithOptions("snap", input, 2, &args, &seconds);
  if (camera < 0) return 1;
  if (StartCounting(camera) != 0) return 1;
  const int result = VarnelSDK_SaveToFile(camera, args[1].c_str());
  VarnelSDK_Stop(camera);
  VarnelSDK_Close(camera);
  if (tool::Check("save", result) != 0) return 1;
  std::printf("saved %s\n", args[1].c_str());
  return 0;
}

int RunRecord(const std::vector<std::string>& input) {
  std::vector<std::string> args;
  double seconds = 5;
  const int camera = OpenWithOptions("record", input, 2, &args, &seconds);
  if (camera < 0) return 1;
  if (StartCounting(camera) != 0) return 1;
  const int wholeSeconds = static_cast<int>(seconds);
  const char* file = args[1].c_str();
  if (tool::Check("record", VarnelSDK_SaveAvi(camera, file, 0, wholeSeconds)) != 0) {
    VarnelSDK_Close(camera);
    return 1;
  }
  const bool terminal = isatty(STDOUT_FILENO) != 0;
  int32_t width = 0, height = 0;
  VarnelSDK_GetSize(camera, &width, &height);
  // Frames in the file so far: the 2048 header bytes, then chunks of 8 bytes
  // and a frame of padded rows.
  const long long chunk = 8 + static_cast<long long>((width * 3 + 3) / 4 * 4) * height;
  int32_t goodAtStart = 0;
  VarnelSDK_GetGoodFrames(camera, &goodAtStart);
  const auto t0 = std::chrono::steady_clock::now();
  long long written = 0, offered = 0, size = 0;
  const auto measure = [&] {
    std::error_code error;
    size = static_cast<long long>(std::filesystem::file_size(file, error));
    if (error) size = 0;
    written = size > 2048 && chunk > 8 ? (size - 2048) / chunk : 0;
    int32_t good = 0;
    VarnelSDK_GetGoodFrames(camera, &good);
    offered = good - goodAtStart;
  };
  int32_t state = 1;
  while (VarnelSDK_GetCamParameter(camera, 24, &state) == 0 && state == 1) {
    std::this_thread::sleep_for(std::chrono::milliseconds(terminal ? 200 : 50));
    measure();
    if (!terminal) continue;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::error_code error;
    const auto space = std::filesystem::space(std::filesystem::absolute(file).parent_path(), error);
    const int filled = static_cast<int>(30 * std::min(1.0, elapsed / wholeSeconds));
    std::printf("\r[%-30s] %5.1f s  %lld frames written  %lld dropped  %.1f MB  %.1f GB free ",
                std::string(filled, '#').c_str(), elapsed, written,
                offered > written ? offered - written : 0, size / 1e6,
                error ? 0.0 : static_cast<double>(space.available) / 1e9);
    std::fflush(stdout);
  }
  if (terminal) std::printf("\n");
  measure();
  const long long offeredInAll = offered;
  VarnelSDK_Stop(camera);
  VarnelSDK_Close(camera);
  measure();  // the finished file
  offered = offeredInAll;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("recorded %s: %.1f s, %lld frames written, %lld dropped, %.1f MB\n", file, elapsed,
              written, offered > written ? offered - written : 0, size / 1e6);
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
  const int camera = OpenWithOptions("live", args, 1, &args, &seconds);
  if (camera < 0) return 1;
  if (tool::Check("display mode",
                  VarnelSDK_SetDisplayMode(camera, mode, rect[0], rect[1], rect[2], rect[3])) != 0) {
    VarnelSDK_Close(camera);
    return 1;
  }
  g_frames.store(0);
  if (tool::Check("set callback", VarnelSDK_SetCallback(camera, 1, OnFrame, nullptr)) != 0 ||
      tool::Check("start", VarnelSDK_Start(camera, nullptr, 1, 1)) != 0) {
    VarnelSDK_Close(camera);
    return 1;
  }
  g_interrupted.store(false);
  std::signal(SIGINT, OnInterrupt);
  int32_t width = 0, height = 0;
  VarnelSDK_GetSize(camera, &width, &height);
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
      std::printf("\rcamera %d: %dx%d live, %.1f frames/s, %ld frames ", camera, width, height,
                  (frames - lastFrames) / span, frames);
      std::fflush(stdout);
      last = now;
      lastFrames = frames;
    }
  }
  std::signal(SIGINT, SIG_DFL);
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const long frames = g_frames.load();
  const int stop = VarnelSDK_Stop(camera);
  VarnelSDK_Close(camera);
  if (terminal) std::printf("\n");
  std::printf("camera %d: %dx%d shown live, %ld frames in %.1f s (%.1f frames/s)\n", camera, width,
              height, frames, elapsed, elapsed > 0 ? frames / elapsed : 0.0);
  return tool::Check("stop", stop);
}

}  // namespace

VARNEL_COMMAND("live", "N [--seconds S] [--display-mode 0|1|2,L,T,R,B] [camera options]",
               "show camera N in the kit's own window until Ctrl-C or S seconds", RunLive);
VARNEL_COMMAND("grab", "N [--seconds S] [camera options]",
               "start camera N, count frames for S seconds (3), stop", RunGrab);
VARNEL_COMMAND("snap", "N FILE [camera options]",
               "save one frame; the extension chooses bmp, tif or jpg", RunSnap);
VARNEL_COMMAND("record", "N FILE.avi --seconds S [camera options]",
               "record S seconds (5) into an AVI file", RunRecord);
