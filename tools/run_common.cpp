/*
 * Turns a command's arguments into an open, configured camera and counts the frames that its
 * callback delivers. OpenForRun takes --seconds, the flags and the camera options first and checks
 * what is left, so no camera is opened on bad usage. On success the camera stays open for the
 * caller, while failures after opening close it here. StartCounting then clears the counts, sets
 * OnFrame and starts the camera. The counts and the interrupt flag are atomics, so they can be
 * read while frames arrive.
 */
#include "run_common.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>

#include "VarnelSDK.h"
#include "commands.h"

namespace tool {
namespace {

constexpr int32_t kRegionParameter = 27;
constexpr int32_t kFrameTagParameter = 105;
constexpr uint32_t kTogetherTag = 15;  // every region in region 0's frames
constexpr std::size_t kStatusColumns = 79;

std::atomic<long> g_frames{0};
std::atomic<long> g_tagged[16];
std::atomic<bool> g_interrupted{false};

int32_t VARNEL_API OnFrame(void*, uint32_t value, void*) {
  // The top four bits give 0 to 15, so the index always fits the array: 0x30000005 counts for tag
  // 3, 0xF0000005 for tag 15.
  g_tagged[value >> 28].fetch_add(1);
  g_frames.fetch_add(1);
  return 0;
}

// Does nothing but store to an atomic, since little else is allowed inside a signal handler.
void OnInterrupt(int) { g_interrupted.store(true); }

// The callback of every region: slot 0 (region 1) and the slots of regions
// 2-5, with frame tags on when regions were given; region 1 stays selected.
int SetCallbacks(const RunCamera& camera) {
  if (camera.Regions().empty()) return VarnelSDK_SetCallback(camera.index, 1, OnFrame, nullptr);
  int code = VarnelSDK_SetCamParameter(camera.index, kFrameTagParameter, 1);
  for (const RegionOption& region : camera.Regions()) {
    if (code != 0) break;
    // Region 1 is left for the end, so that it is the selected one when this returns 0.
    if (region.number < 2) continue;
    code = VarnelSDK_SetCamParameter(camera.index, kRegionParameter, region.number);
    if (code == 0) code = VarnelSDK_SetCallback(camera.index, 1, OnFrame, nullptr);
  }
  if (code == 0) code = VarnelSDK_SetCamParameter(camera.index, kRegionParameter, 1);
  if (code == 0) code = VarnelSDK_SetCallback(camera.index, 1, OnFrame, nullptr);
  return code;
}

// An argument that looks like an option (a negative number is a value).
bool LooksLikeOption(const std::string& arg) {
  // "-5" and a lone "-" pass as values, while "-x" and "--fast" count as options.
  return arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
}

// `file` ends in ".X" for one X of the blank-separated `extensions`.
bool HasExtension(const std::string& file, const std::string& extensions) {
  const std::size_t dot = file.find_last_of('.');
  // A dot before the last slash belongs to a directory: "out.d/frame" has no extension.
  if (dot == std::string::npos || file.find_first_of("/\\", dot) != std::string::npos) return false;
  std::string extension = file.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::size_t at = 0;
  while (at < extensions.size()) {
    std::size_t end = extensions.find(' ', at);
    if (end == std::string::npos) end = extensions.size();
    // Compares whole words, so "jp" does not match "jpg". Only the file's side was lowered, so
    // `extensions` must be in lower case.
    if (extensions.compare(at, end - at, extension) == 0) return true;
    at = end + 1;
  }
  return false;
}

// "bmp tif jpg" -> "bmp, .tif or .jpg".
std::string Alternatives(const std::string& extensions) {
  std::vector<std::string> words;
  std::size_t at = 0;
  // With <= an empty list still yields one empty word, so words[0] exists.
  while (at <= extensions.size()) {
    std::size_t end = extensions.find(' ', at);
    if (end == std::string::npos) end = extensions.size();
    words.push_back(extensions.substr(at, end - at));
    at = end + 1;
  }
  std::string text = words[0];
  for (std::size_t i = 1; i < words.size(); ++i) {
    text += (i + 1 == words.size() ? " or ." : ", .") + words[i];
  }
  return text;
}

}  // namespace

int OpenForRun(const char* command, std::vector<std::string> args, std::size_t positional,
               Seconds rule, const std::vector<const char*>& flags, std::vector<bool>* flagsGiven,
               const char* extensions, std::vector<std::string>* rest, double* seconds,
               const RegionSwitches& switches, RunCamera* camera) {
  std::string value;
  bool missing = false;
  // TakeOption returns false both for an absent option and for one without its value; `missing`
  // tells them apart.
  if (TakeOption(args, "--seconds", &value, &missing)) {
    if (!ParseSeconds(value, rule == Seconds::kWhole, seconds)) {
      std::fprintf(stderr, "varnel %s: --seconds: '%s' is not %s\n", command, value.c_str(),
                   rule == Seconds::kWhole ? "a whole number of seconds from 1 to 2147483647"
                                           : "a number of seconds above 0");
      return kExitUsage;
    }
  } else if (missing) {
    std::fprintf(stderr, "varnel %s: --seconds needs a value\n", command);
    return kExitUsage;
  }
  if (flagsGiven != nullptr) {
    flagsGiven->clear();
    for (const char* flag : flags) flagsGiven->push_back(TakeFlag(args, flag));
  }
  std::string error;
  if (!ParseCameraOptions(args, &camera->options, &error)) {
    std::fprintf(stderr, "varnel %s: %s\n", command, error.c_str());
    return kExitUsage;
  }
  // Must follow every step that takes options out of `args`, because any option still there is
  // reported as unknown.
  const auto option = std::find_if(args.begin(), args.end(), LooksLikeOption);
  if (option != args.end()) {
    std::fprintf(stderr, "varnel %s: unknown option '%s' (see varnel %s --help)\n", command,
                 option->c_str(), command);
    return kExitUsage;
  }
  // The code below reads args[0], and args[1] when `extensions` is given, so `positional` must be
  // at least 1 or 2 respectively.
  if (args.size() != positional) {
    std::fprintf(stderr, "varnel %s: takes %zu argument%s besides its options (see varnel %s "
                 "--help)\n", command, positional, positional == 1 ? "" : "s", command);
    return kExitUsage;
  }
  if (extensions != nullptr && !HasExtension(args[1], extensions)) {
    std::fprintf(stderr, "varnel %s: '%s' does not end in .%s (the extension chooses the format)\n",
                 command, args[1].c_str(), Alternatives(extensions).c_str());
    return kExitUsage;
  }
  int index = 0;
  int status = SelectCamera(args[0], &index);
  if (status != kExitOk) return status;
  *rest = args;
  // SelectCamera accepts a one-digit index without loading the kit, so it is loaded here; after a
  // serial number this just returns the stored count.
  if (InitKit() < 0) return kExitFailure;
  status = OpenCamera(index);
  if (status != kExitOk) return status;
  if (Check("camera options", ApplyCameraOptions(index, camera->options, switches)) != 0) {
    VarnelSDK_Close(index);
    return kExitFailure;
  }
  // Set only on success; on every failure the index keeps its earlier value.
  camera->index = index;
  return kExitOk;
}

void ResetCounts() {
  g_frames.store(0);
  for (std::atomic<long>& count : g_tagged) count.store(0);
}

long FramesReceived() { return g_frames.load(); }

long RegionFrames(int number) {
  // When 40 frames arrive with tag 15, region 1 reports 40 and region 2 reports 0. Frames with tag
  // 0 show only in FramesReceived.
  if (number == 1 || number == 0) return g_tagged[1].load() + g_tagged[kTogetherTag].load();
  if (number < 2 || number > 5) return 0;
  return g_tagged[number].load();
}

// Known only from the frames themselves: false until the first one with tag 15 has arrived.
bool RegionsArriveTogether() { return g_tagged[kTogetherTag].load() > 0; }

int StartCounting(const RunCamera& camera, int32_t display) {
  ResetCounts();
  // The start is tried only if the callbacks were set; either failure closes the camera.
  if (Check("set callback", SetCallbacks(camera)) != 0 ||
      Check("start", VarnelSDK_Start(camera.index, nullptr, display, 1)) != 0) {
    VarnelSDK_Close(camera.index);
    return kExitFailure;
  }
  return kExitOk;
}

void RegionSize(int camera, int number, int32_t* width, int32_t* height) {
  *width = 0;
  *height = 0;
  // If the region cannot be selected, the size stays 0 x 0.
  if (VarnelSDK_SetCamParameter(camera, kRegionParameter, number) == 0) {
    VarnelSDK_GetSize(camera, width, height);
  }
  VarnelSDK_SetCamParameter(camera, kRegionParameter, 1);
}

void CatchInterrupt() {
  // Cleared before the handler is set; the other way round, a Ctrl-C arriving in between would be
  // lost.
  g_interrupted.store(false);
  std::signal(SIGINT, OnInterrupt);
}

// Restores the default action, not an earlier handler. The flag keeps its value, so Interrupted
// can still be asked afterwards.
void ReleaseInterrupt() { std::signal(SIGINT, SIG_DFL); }

bool Interrupted() { return g_interrupted.load(); }

void PrintStatusLine(const std::string& text) {
  std::string line = text.substr(0, kStatusColumns);
  // The blanks wipe what a longer earlier text left on the line.
  line.resize(kStatusColumns, ' ');
  std::printf("\r%s", line.c_str());
  // Without a newline the text could stay in the output buffer, hence the flush.
  std::fflush(stdout);
}

}  // namespace tool
