// varnel params / set / exposure: camera parameters with their ranges, and the
// exposure time in milliseconds.
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "VarnelSDK.h"
#include "commands.h"

namespace {

// Every identifier that has a range, and 24 (recording state of the selected
// region), which has none.
constexpr int kParameters[] = {1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,
                               13,  14,  15,  16,  17,  18,  19,  23,  24,  25,  26,  27,
                               28,  38,  43,  94,  97,  98,  99,  100, 102, 103, 104, 105,
                               106, 107, 108, 109, 110, 111, 112, 113, 115, 116, 117, 118,
                               119, 120, 121, 122, 125, 126, 127, 128, 129, 130, 131};

// Runs `work` on an open camera and closes it again.
template <typename Work>
int WithCamera(const std::string& index, Work&& work) {
  int camera = 0;
  if (!tool::ParseCamera(index, &camera)) return 2;
  if (tool::InitKit() < 0) return 1;
  if (tool::Check("open", VarnelSDK_Open(camera)) != 0) return 1;
  const int status = work(camera);
  VarnelSDK_Close(camera);
  return status;
}

bool ParseMilliseconds(const std::string& text, float* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double parsed = std::strtod(text.c_str(), &end);
  if (end == nullptr || *end != '\0' || errno != 0 || !std::isfinite(parsed)) return false;
  *value = static_cast<float>(parsed);
  return std::isfinite(*value);
}

int RunParams(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: varnel params N\n");
    return 2;
  }
  return WithCamera(args[0], [](int camera) {
    // Minimum and maximum are shown as the range check compares them: unsigned.
    std::printf("%4s  %-9s %4s %4s  %10s %10s %10s  %s\n", "id", "available", "auto", "push",
                "minimum", "default", "maximum", "value");
    for (int id : kParameters) {
      CamParameterRange range = {};
      const int rangeResult = VarnelSDK_GetCamParameterRange(camera, id, &range);
      int32_t value = 0;
      const int valueResult = VarnelSDK_GetCamParameter(camera, id, &value);
      std::string valueText = valueResult == 0
                                  ? std::to_string(value)
                                  : "(read failed: code " + std::to_string(valueResult) + ")";
      if (rangeResult != 0) {
        std::printf("%4d  %-9s %4s %4s  %10s %10s %10s  %s\n", id, "?", "-", "-", "-", "-", "-",
                    valueText.c_str());
        continue;
      }
      std::printf("%4d  %-9s %4d %4d  %10" PRIu32 " %10" PRId32 " %10" PRIu32 "  %s\n", id,
                  range.available != 0 ? "yes" : "no", range.autoCapable, range.onePushCapable,
                  static_cast<uint32_t>(range.minimum), range.defaultValue,
                  static_cast<uint32_t>(range.maximum), valueText.c_str());
    }
    std::printf(
        "(? = no range: none is defined, or a capability of the camera could not be read)\n");
    return 0;
  });
}

int RunSet(const std::vector<std::string>& args) {
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: varnel set N ID VALUE\n");
    return 2;
  }
  long long id = 0;
  long long value = 0;
  if (!tool::ParseInt(args[1], &id) || id < INT32_MIN || id > INT32_MAX) {
    std::fprintf(stderr, "varnel set: '%s' is not a parameter identifier\n", args[1].c_str());
    return 2;
  }
  // Values are 32-bit; both signed and unsigned spellings are accepted.
  if (!tool::ParseInt(args[2], &value) || value < INT32_MIN ||
      value > static_cast<long long>(UINT32_MAX)) {
    std::fprintf(stderr, "varnel set: '%s' is not a 32-bit value\n", args[2].c_str());
    return 2;
  }
  const int32_t parameter = static_cast<int32_t>(id);
  const int32_t number = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
  return WithCamera(args[0], [&](int camera) {
    if (tool::Check("set", VarnelSDK_SetCamParameter(camera, parameter, number)) != 0) return 1;
    int32_t readBack = 0;
    if (tool::Check("read back", VarnelSDK_GetCamParameter(camera, parameter, &readBack)) != 0)
      return 1;
    std::printf("parameter %" PRId32 " = %" PRId32 "\n", parameter, readBack);
    return 0;
  });
}

int RunExposure(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) {
    std::fprintf(stderr, "usage: varnel exposure N [MS]\n");
    return 2;
  }
  float request = 0.0f;
  if (args.size() == 2 && !ParseMilliseconds(args[1], &request)) {
    std::fprintf(stderr, "varnel exposure: '%s' is not a time in milliseconds\n", args[1].c_str());
    return 2;
  }
  return WithCamera(args[0], [&](int camera) {
    if (args.size() == 2 &&
        tool::Check("set exposure", VarnelSDK_SetExposure(camera, request)) != 0)
      return 1;
    float exposure = 0.0f;
    if (tool::Check("read exposure", VarnelSDK_GetExposure(camera, &exposure)) != 0) return 1;
    ExposureRange range = {};
    if (tool::Check("read exposure range", VarnelSDK_GetExposureRange(camera, &range)) != 0)
      return 1;
    int32_t count = 0;
    const bool haveCount = VarnelSDK_GetCamParameter(camera, 7, &count) == 0;
    std::printf("exposure %.6g ms", static_cast<double>(exposure));
    if (haveCount) std::printf(" (count %" PRId32 ")", count);
    std::printf(", range %.6g to %.6g ms, default %.6g ms\n", static_cast<double>(range.minimum),
                static_cast<double>(range.maximum), static_cast<double>(range.defaultValue));
    return 0;
  });
}

}  // namespace

VARNEL_COMMAND("params", "N", "list every parameter with availability, range and value", RunParams);
VARNEL_COMMAND("set", "N ID VALUE", "set a camera parameter and show the value read back", RunSet);
VARNEL_COMMAND("exposure", "N [MS]", "show the exposure time, or set it in milliseconds",
               RunExposure);
