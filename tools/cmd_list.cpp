// varnel list: the kit's and the camera library's versions, then every camera
// with its identity and model.
#include <cstdio>
#include <string>

#include "VarnelSDK.h"
#include "commands.h"

namespace {

// Model number (device property 84, read as camera parameter 84).
constexpr int kSensorTypeParameter = 84;
// Parameter 6 exists on colour models only.
constexpr int kColourOnlyParameter = 6;

void PrintCamera(int camera) {
  char name[VARNEL_NAME_SIZE] = {};
  const int nameResult = VarnelSDK_GetName(camera, name);
  const int openResult = VarnelSDK_Open(camera);
  if (openResult != 0) {
    std::printf("%d  %-13s  in use elsewhere or not available (open: code %d)\n", camera,
                nameResult == 0 ? name : "?", openResult);
    return;
  }
  char serial[64] = {};
  char firmware[VARNEL_VERSION_TEXT_SIZE] = {};
  char fpga[VARNEL_VERSION_TEXT_SIZE] = {};
  if (VarnelSDK_GetSerialNum(camera, serial) != 0) std::snprintf(serial, sizeof serial, "?");
  if (VarnelSDK_GetFWVersion(camera, firmware) != 0) std::snprintf(firmware, sizeof firmware, "?");
  if (VarnelSDK_GetFGPAVersion(camera, fpga) != 0) std::snprintf(fpga, sizeof fpga, "?");
  int32_t model = 0;
  const int modelResult = VarnelSDK_GetCamParameter(camera, kSensorTypeParameter, &model);
  ResolutionRange range = {};
  const int rangeResult = VarnelSDK_GetResolutionRange(camera, &range);
  CamParameterRange colour = {};
  const int colourResult = VarnelSDK_GetCamParameterRange(camera, kColourOnlyParameter, &colour);
  std::string modelText = modelResult == 0 ? std::to_string(model) : std::string("?");
  std::string sizeText = rangeResult == 0 && range.maxWidth > 0
                             ? std::to_string(range.maxWidth) + "x" + std::to_string(range.maxHeight)
                             : std::string("unknown size");
  const char* kind = colourResult != 0 ? "?" : (colour.available != 0 ? "colour" : "monochrome");
  std::printf("%d  %-13s  serial %-12s  firmware %-8s  FPGA %-6s  model %s (%s, %s)  not open elsewhere\n",
              camera, name, serial, firmware, fpga, modelText.c_str(), sizeText.c_str(), kind);
  VarnelSDK_Close(camera);
}

int RunList(const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::fprintf(stderr, "varnel list: takes no arguments\n");
    return 2;
  }
  char kitVersion[VARNEL_VERSION_TEXT_SIZE] = {};
  VarnelSDK_GetVersion(1, kitVersion);
  const int count = tool::InitKit();
  if (count < 0) return 1;
  char libraryVersion[64] = {};
  const int versionResult = VarnelSDK_GetVersion(0, libraryVersion);
  std::printf("VarnelSDK %s, camera library %s\n", kitVersion,
              versionResult == 0 ? libraryVersion : "(version unknown)");
  std::printf("%d camera%s\n", count, count == 1 ? "" : "s");
  for (int camera = 0; camera < count && camera < VARNEL_MAX_CAMERAS; ++camera) PrintCamera(camera);
  return 0;
}

}  // namespace

VARNEL_COMMAND("list", "", "list the cameras with their identity and model", RunList);
