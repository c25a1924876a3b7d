// varnel params / set / exposure: camera parameters with their names and
// ranges, and the exposure time in milliseconds.
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "VarnelSDK.h"
#include "commands.h"
#include "json.h"
#include "param_names.h"

namespace {

// Checks only that the text is a finite number. Whether the time suits the camera is left to the
// kit when RunExposure sets it.
bool ParseMilliseconds(const std::string& text, float* value) {
  double parsed = 0;
  if (!tool::ParseDecimal(text, &parsed)) return false;
  *value = static_cast<float>(parsed);
  // The test comes after the narrowing to float on purpose: 1e39 is finite as a double but beyond
  // the largest float, about 3.4e38, and becomes infinite.
  return std::isfinite(*value);
}

// A parameter given by name or number; only the named ones (VarnelSDK.h).
std::optional<int32_t> ParseParameter(const std::string& text) {
  // A name is tried first, and only text that matches none is read as a number.
  if (std::optional<int32_t> id = tool::FindParam(text)) return id;
  long long number = 0;
  // The last comparison guards against a number that changes when cut to 32 bits: 4294967297 would
  // become 1 and could pass as parameter 1, but it is not equal to 1 and is refused.
  if (tool::ParseInt(text, &number) && !tool::ParamNameOf(static_cast<int32_t>(number)).empty() &&
      number == static_cast<int32_t>(number)) {
    return static_cast<int32_t>(number);
  }
  return std::nullopt;
}

std::string Label(int32_t id) {
  return std::to_string(id) + " (" + tool::ParamNameOf(id) + ")";
}

// Range and value are read separately for each named parameter, so one of them can fail and the
// other is still shown. Failed reads are part of the listing and do not change the exit status.
int RunParams(const std::vector<std::string>& input) {
  std::vector<std::string> args = input;
  const bool asJson = tool::TakeFlag(args, "--json");
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: varnel params N [--json]\n");
    return tool::kExitUsage;
  }
  return tool::WithOpenCamera(args[0], [asJson](int camera) {
    tool::Json json;
    // The array is opened in text mode too, where it stays unused because Print is called only for
    // JSON.
    json.Array();
    // Minimum and maximum are shown as the range check compares them: unsigned.
    if (!asJson) {
      std::printf("%4s  %-21s %-9s %4s %4s  %10s %10s %10s  %s\n", "id", "name", "available",
                  "auto", "push", "minimum", "default", "maximum", "value");
    }
    // The table of names drives the listing, so a parameter gets a row here only if it has an
    // entry there.
    for (const tool::ParamName& p : tool::ParamNames()) {
      CamParameterRange range = {};
      const int rangeResult = VarnelSDK_GetCamParameterRange(camera, p.id, &range);
      int32_t value = 0;
      const int valueResult = VarnelSDK_GetCamParameter(camera, p.id, &value);
      if (asJson) {
        json.Object().Field("id", static_cast<int>(p.id)).Field("name", p.name);
        // On failure a single null "range" stands in for the six keys from "available" to
        // "maximum", so a reader must not count on those being there.
        if (rangeResult == 0) {
          json.Field("available", range.available != 0)
              .Field("auto", range.autoCapable != 0)
              .Field("one_push", range.onePushCapable != 0)
              .Field("minimum", static_cast<uint32_t>(range.minimum))
              .Field("default", static_cast<int>(range.defaultValue))
              .Field("maximum", static_cast<uint32_t>(range.maximum));
        } else {
          json.Null("range");
        }
        if (valueResult == 0) {
          json.Field("value", static_cast<int>(value));
        } else {
          // The error code is added only when the read failed, which tells the cause behind the
          // null value.
          json.Null("value").Field("read_code", valueResult);
        }
        json.End();
        continue;
      }
      // A failure message goes into the value column. That is the last one and has no fixed width,
      // so a long text does not push other columns out of line.
      const std::string valueText =
          valueResult == 0 ? std::to_string(value)
                           : "(read failed: " + std::string(varnel_status_text(valueResult)) +
                                 ", code " + std::to_string(valueResult) + ")";
      if (rangeResult != 0) {
        std::printf("%4d  %-21s %-9s %4s %4s  %10s %10s %10s  %s\n", p.id, p.name.c_str(), "?",
                    "-", "-", "-", "-", "-", valueText.c_str());
        continue;
      }
      // Limits are printed unsigned and the default signed: a stored -1 shows as 4294967295 in the
      // maximum column but as -1 in the default column. The PRI macros keep each format in step
      // with its 32-bit argument.
      std::printf("%4d  %-21s %-9s %4d %4d  %10" PRIu32 " %10" PRId32 " %10" PRIu32 "  %s\n", p.id,
                  p.name.c_str(), range.available != 0 ? "yes" : "no", range.autoCapable,
                  range.onePushCapable, static_cast<uint32_t>(range.minimum), range.defaultValue,
                  static_cast<uint32_t>(range.maximum), valueText.c_str());
    }
    if (asJson) {
      json.End().Print();
    } else {
      std::printf(
          "(? = no range: none is defined, or a capability of the camera could not be read)\n");
    }
    return tool::kExitOk;
  });
}

// Parameter and value are both checked before the camera is opened, so a typing mistake never
// touches the device.
int RunSet(const std::vector<std::string>& args) {
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: varnel set N ID|NAME VALUE\n");
    return tool::kExitUsage;
  }
  const std::optional<int32_t> parameter = ParseParameter(args[1]);
  if (!parameter) {
    std::fprintf(stderr,
                 "varnel set: '%s' is not a camera parameter (a name or number of varnel "
                 "params N)\n",
                 args[1].c_str());
    return tool::kExitUsage;
  }
  // Values are 32-bit; both signed and unsigned spellings are accepted.
  int32_t number = 0;
  if (!tool::ParseValue32(args[2], &number)) {
    std::fprintf(stderr, "varnel set: '%s' is not a 32-bit value\n", args[2].c_str());
    return tool::kExitUsage;
  }
  // The lambda refers to locals of RunSet, which works as long as it is called before this
  // function returns.
  return tool::WithOpenCamera(args[0], [&](int camera) {
    const int code = VarnelSDK_SetCamParameter(camera, *parameter, number);
    if (code != 0) {
      const std::string what = "set " + Label(*parameter) + " to " + args[2];
      tool::Check(what.c_str(), code);
      CamParameterRange range = {};
      // The allowed range is printed only for the two codes that can concern the value itself, and
      // only if the range can be read. After another failure it would point the user to the wrong
      // cause.
      if ((code == VARNEL_ERR_ARGUMENT || code == VARNEL_ERR_REGION) &&
          VarnelSDK_GetCamParameterRange(camera, *parameter, &range) == 0) {
        std::fprintf(stderr, "varnel: allowed: %" PRIu32 " to %" PRIu32 " (default %" PRId32 ")\n",
                     static_cast<uint32_t>(range.minimum), static_cast<uint32_t>(range.maximum),
                     range.defaultValue);
      }
      return tool::kExitFailure;
    }
    int32_t readBack = 0;
    // The value shown is the one the camera reports after the set, not the one typed. If it cannot
    // be read back, the command fails even though the set itself was accepted.
    if (tool::Check("read back", VarnelSDK_GetCamParameter(camera, *parameter, &readBack)) != 0)
      return tool::kExitFailure;
    std::printf("parameter %s = %" PRId32 "\n", Label(*parameter).c_str(), readBack);
    return tool::kExitOk;
  });
}

// One function both shows and sets: a second argument makes it set the time first, and the report
// that follows is the same for both.
int RunExposure(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) {
    std::fprintf(stderr, "usage: varnel exposure N [MS]\n");
    return tool::kExitUsage;
  }
  float request = 0.0f;
  // The time is parsed only when it was given, and bad text ends the command before the camera is
  // opened.
  if (args.size() == 2 && !ParseMilliseconds(args[1], &request)) {
    std::fprintf(stderr, "varnel exposure: '%s' is not a time in milliseconds\n", args[1].c_str());
    return tool::kExitUsage;
  }
  return tool::WithOpenCamera(args[0], [&](int camera) {
    ExposureRange range = {};
    // The range is read before anything is set, because the refusal message needs it too. If it
    // cannot be read, the command stops with the exposure unchanged.
    if (tool::Check("read exposure range", VarnelSDK_GetExposureRange(camera, &range)) != 0)
      return tool::kExitFailure;
    if (args.size() == 2 &&
        tool::Check("set exposure", VarnelSDK_SetExposure(camera, request)) != 0) {
      std::fprintf(stderr, "varnel: allowed: %.6g to %.6g ms\n", static_cast<double>(range.minimum),
                   static_cast<double>(range.maximum));
      return tool::kExitFailure;
    }
    float exposure = 0.0f;
    // Reads the time again after a set, so the line shows what the camera now uses, which may
    // differ from the request.
    if (tool::Check("read exposure", VarnelSDK_GetExposure(camera, &exposure)) != 0)
      return tool::kExitFailure;
    int32_t count = 0;
    // The count is extra information: if it cannot be read, its brackets are left out and the
    // command still succeeds.
    const bool haveCount = VarnelSDK_GetCamParameter(camera, VARNEL_PARAM_EXPOSURE_COUNT, &count) == 0;
    // This line is put together from up to three printf calls; only the last one ends it.
    std::printf("exposure %.6g ms", static_cast<double>(exposure));
    if (haveCount) std::printf(" (count %" PRId32 ")", count);
    std::printf(", range %.6g to %.6g ms, default %.6g ms\n", static_cast<double>(range.minimum),
                static_cast<double>(range.maximum), static_cast<double>(range.defaultValue));
    return tool::kExitOk;
  });
}

}  // namespace

VARNEL_COMMAND("params", "N [--json]",
               "list every parameter with its name, availability, range and value", RunParams,
               "The names and identifiers are those of VarnelSDK.h (VARNEL_PARAM_*); set takes\n"
               "either.\n");
VARNEL_COMMAND("set", "N ID|NAME VALUE", "set a camera parameter and show the value read back",
               RunSet,
               "ID is a parameter of varnel params N, by number or name; VALUE a 32-bit\n"
               "number (decimal or 0x hexadecimal, signed or unsigned).  A value outside the\n"
               "parameter's range is refused with the range.\n");
VARNEL_COMMAND("exposure", "N [MS]", "show the exposure time, or set it in milliseconds",
               RunExposure);
