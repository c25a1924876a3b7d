// varnel modes N: the sensor modes, trigger modes and reductions (bin/skip)
// that camera N accepts, with the image size of each.
//
// The kit answers for the model, its firmware and variant, so every choice is
// asked of the kit itself: each mode, trigger mode and reduction is set once on
// the freshly opened camera (and the camera's mode, trigger mode 3 and no
// reduction are set back afterwards).  The device's own lists follow.
#include <cstdio>
#include <string>
#include <vector>

#include "VarnelSDK.h"
#include "commands.h"

namespace {

constexpr int kSensorTypeParameter = 84;
constexpr int kSensorModes = 10;
constexpr int kHighestTriggerMode = 5;
constexpr int kFreeRunning = 3;
// More room than any device list needs.
constexpr int kListRoom = 64;

std::string SizeText(int camera) {
  int32_t width = 0, height = 0;
  if (VarnelSDK_GetSize(camera, &width, &height) != 0) return "size unknown";
  return std::to_string(width) + "x" + std::to_string(height);
}

void PrintSensorModes(int camera, int32_t currentMode, bool currentKnown) {
  std::printf("sensor modes (--mode M):\n");
  int accepted = 0;
  for (int mode = 0; mode < kSensorModes; ++mode) {
    const int code = VarnelSDK_SetMode(camera, mode);
    if (code == VARNEL_ERR_NOT_OPEN) continue;  // not a mode of this model
    if (code != 0) {
      std::printf("  %d  refused by the device (code %d)\n", mode, code);
      continue;
    }
    ++accepted;
    std::printf("  %d  %s%s\n", mode, SizeText(camera).c_str(),
                currentKnown && mode == currentMode ? "  (at open)" : "");
  }
  if (accepted == 0) std::printf("  none\n");
  if (currentKnown) VarnelSDK_SetMode(camera, currentMode);
}

void PrintTriggerModes(int camera) {
  std::printf("trigger modes (--trigger T), each from free running (3):\n ");
  std::vector<std::string> refused;
  for (int mode = 0; mode <= kHighestTriggerMode; ++mode) {
    const int code = VarnelSDK_SetTrigger(camera, mode);
    VarnelSDK_SetTrigger(camera, kFreeRunning);
    if (code == 0) {
      std::printf(" %d", mode);
    } else if (code == VARNEL_ERR_NOT_OPEN) {
      refused.push_back(std::to_string(mode) + " needs a newer firmware or the camera variant");
    } else if (code != VARNEL_ERR_ARGUMENT) {
      refused.push_back(std::to_string(mode) + " refused by the device (code " +
                        std::to_string(code) + ")");
    }
  }
  std::printf("\n");
  for (const std::string& line : refused) std::printf("  %s\n", line.c_str());
}

void PrintReductions(int camera) {
  std::printf("reductions (--bin V,KIND):\n");
  for (int kind = 0; kind <= 1; ++kind) {
    std::string line;
    for (int value = 1; value <= 2; ++value) {
      const int code = VarnelSDK_SetBinSkip(camera, value, kind);
      if (code != 0) continue;
      line += "  " + std::to_string(value) + " (" + (value == 1 ? "halve" : "quarter") + ") " +
              SizeText(camera);
      VarnelSDK_SetBinSkip(camera, 0, 0);
    }
    std::printf("  kind %d:%s\n", kind, line.empty() ? "  none" : line.c_str());
  }
}

void PrintDeviceLists(int camera) {
  int32_t count = 0;
  int32_t modes[kListRoom] = {};
  if (VarnelSDK_GetModeList(camera, &count, modes) == 0 && count >= 0 && count <= kSensorModes) {
    std::printf("device's mode list:");
    for (int i = 0; i < count; ++i) std::printf(" %d", modes[i]);
    std::printf("\n");
  }
  for (int kind = 0; kind <= 1; ++kind) {
    int32_t entries = 0;
    int32_t list[3] = {};
    if (VarnelSDK_GetBinSkipList(camera, kind, &entries, list) != 0) continue;
    std::printf("device's factor codes, kind %d:", kind);
    for (int i = 1; i < entries && i < 3; ++i) std::printf(" %d", list[i]);
    std::printf(entries <= 1 ? " none\n" : "\n");
  }
}

int RunModes(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: varnel modes N\n");
    return 2;
  }
  int camera = 0;
  if (!tool::ParseCamera(args[0], &camera)) return 2;
  if (tool::InitKit() < 0) return 1;
  if (tool::Check("Open", VarnelSDK_Open(camera)) != 0) return 1;
  int32_t model = 0;
  const bool modelKnown = VarnelSDK_GetCamParameter(camera, kSensorTypeParameter, &model) == 0;
  ResolutionRange range = {};
  VarnelSDK_GetResolutionRange(camera, &range);
  const std::string largest = range.maxWidth > 0 ? std::to_string(range.maxWidth) + "x" +
                                                       std::to_string(range.maxHeight)
                                                 : std::string("not in the kit's catalogue");
  std::printf("camera %d: model %s, largest image %s\n", camera,
              modelKnown ? std::to_string(model).c_str() : "?", largest.c_str());
  int32_t currentMode = 0;
  const bool currentKnown = VarnelSDK_GetMode(camera, &currentMode) == 0;
  PrintSensorModes(camera, currentMode, currentKnown);
  PrintTriggerModes(camera);
  PrintReductions(camera);
  PrintDeviceLists(camera);
  VarnelSDK_Close(camera);
  return 0;
}

}  // namespace

VARNEL_COMMAND("modes", "N", "list the sensor modes, trigger modes and reductions of camera N",
               RunModes);
