/*
 * Turns command-line arguments into a CameraOptions record and, in a separate step, plays that
 * record onto a camera as SDK calls. ParseCameraOptions matches each argument against kOptions,
 * lets ParseValue check the value, and hands its results back only when the whole line is good. It
 * touches no camera, so bad input can be refused before one is opened. ApplyCameraOptions then
 * makes the calls in a fixed order and stops at the first nonzero code, which Report prints and
 * passes through. It relies on the parser for valid ranges and for sorted, unique region numbers.
 */
#include "camera_options.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "VarnelSDK.h"
#include "numbers.h"
#include "param_names.h"

namespace tool {
namespace {

// A whole decimal integer that fits an int.
bool ParseNumber(const std::string& text, int* value) {
  // strtol would take empty text as 0 without an error, so it is refused first.
  if (text.empty()) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old error would
  // otherwise reject a good number.
  errno = 0;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  // The end pointer rejects trailing text such as 12a. Where long is wider than int, the two
  // comparisons catch what strtol accepts; where they are equally wide, errno does.
  if (errno != 0 || end == nullptr || *end != '\0' || parsed < INT_MIN || parsed > INT_MAX) {
    return false;
  }
  *value = static_cast<int>(parsed);
  return true;
}

// "WxH" or "WxH+X+Y".
bool ParseWindow(const std::string& text, CameraOptions* out);

// "N:WxH" or "N:WxH+X+Y" with N 0-5.
bool ParseRegion(const std::string& text, RegionOption* region) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  int number = 0;
  if (!ParseNumber(text.substr(0, colon), &number) || number < 0 || number > 5) return false;
  // A scratch record that borrows ParseWindow's output fields; only the four window numbers are
  // copied out of it.
  CameraOptions window;
  if (!ParseWindow(text.substr(colon + 1), &window)) return false;
  *region = RegionOption{number, window.width, window.height, window.offsetX, window.offsetY};
  return true;
}

// Splits at the first x and then at the plus signs. For 640x480+10+20, x is 3 and plus is 7, so
// the height is the 7 - 3 - 1 = 3 characters from index 4; the second plus at 10 leaves 10 and 20
// as the offsets. Nothing is written to *out until every part has passed.
bool ParseWindow(const std::string& text, CameraOptions* out) {
  const std::size_t x = text.find('x');
  if (x == std::string::npos) return false;
  const std::size_t plus = text.find('+', x + 1);
  const std::string widthText = text.substr(0, x);
  const std::string heightText =
      text.substr(x + 1, plus == std::string::npos ? std::string::npos : plus - x - 1);
  int width = 0, height = 0, offsetX = 0, offsetY = 0;
  if (!ParseNumber(widthText, &width) || !ParseNumber(heightText, &height)) return false;
  if (plus != std::string::npos) {
    const std::size_t plus2 = text.find('+', plus + 1);
    // Offsets come as a pair, so 640x480+10 is malformed.
    if (plus2 == std::string::npos) return false;
    if (!ParseNumber(text.substr(plus + 1, plus2 - plus - 1), &offsetX) ||
        !ParseNumber(text.substr(plus2 + 1), &offsetY)) {
      return false;
    }
  }
  if (width <= 0 || height <= 0 || offsetX < 0 || offsetY < 0) return false;
  out->width = width;
  out->height = height;
  out->offsetX = offsetX;
  out->offsetY = offsetY;
  return true;
}

// "V" or "V,KIND".
bool ParseBin(const std::string& text, CameraOptions* out) {
  const std::size_t comma = text.find(',');
  int value = 0, kind = 0;
  // Without a comma the position is npos, and substr then returns the whole text. The kind stays 0
  // in that case.
  if (!ParseNumber(text.substr(0, comma), &value)) return false;
  if (comma != std::string::npos && !ParseNumber(text.substr(comma + 1), &kind)) return false;
  if (value < 0 || value > 2 || kind < 0 || kind > 1) return false;
  out->binValue = value;
  out->binKind = kind;
  return true;
}

// "ID=V": a named parameter by name or number, and a 32-bit value.
bool ParseParameter(const std::string& text, ParameterOption* out) {
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos) return false;
  const std::string id = text.substr(0, equals);
  // The name is tried first and the number second. A number counts only if ParamNameOf knows it,
  // so an id without a name is refused here and never reaches the camera.
  std::optional<int32_t> parameter = FindParam(id);
  long long number = 0;
  if (!parameter && ParseInt(id, &number) && number >= 0 && number <= INT32_MAX &&
      !ParamNameOf(static_cast<int32_t>(number)).empty()) {
    parameter = static_cast<int32_t>(number);
  }
  if (!parameter || !ParseValue32(text.substr(equals + 1), &out->value)) return false;
  out->id = *parameter;
  // Keeps the user's own spelling, which ApplyParameter repeats in its error message.
  out->text = text;
  return true;
}

bool ParseExposure(const std::string& text, float* milliseconds) {
  double value = 0;
  // The upper bound refuses absurd times while the value is still a double, before it is narrowed
  // to float.
  if (!ParseDecimal(text, &value) || value <= 0 || value > 1e9) return false;
  *milliseconds = static_cast<float>(value);
  return true;
}

// A new option needs an entry in kOptions, a case in both ParseValue and Given, a step in
// ApplyCameraOptions and a line in the usage text.
enum class Option { kMode, kWindow, kRegion, kBin, kTrigger, kSet, kExposure };

struct OptionSpec {
  Option option;
  const char* name;
  // Completes the sentence "'value' is not ..." and also stands in brackets when the value is
  // missing, so it has to read well in both.
  const char* expected;  // for the error text
};

constexpr OptionSpec kOptions[] = {
    {Option::kMode, "--mode", "a sensor mode 0-9"},
    {Option::kWindow, "--window", "WxH or WxH+X+Y with W, H > 0 and X, Y >= 0"},
    {Option::kRegion, "--region", "N:WxH or N:WxH+X+Y with N 0-5, W, H > 0 and X, Y >= 0"},
    {Option::kBin, "--bin", "V or V,KIND with V 0-2 and KIND 0 or 1"},
    {Option::kTrigger, "--trigger", "a trigger mode 0-5 (3 free running)"},
    {Option::kSet, "--set", "ID=V with ID a parameter of varnel params N (number or name) and "
                            "V a 32-bit number"},
    {Option::kExposure, "--exposure", "a time in milliseconds above 0"},
};

// Always returns false, so a parser can set the message and leave in one statement. A caller that
// wants no message may pass a null error.
bool Fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

// Parses the value of one option into *options; false when it is malformed.
bool ParseValue(Option option, const std::string& value, CameraOptions* options) {
  switch (option) {
    case Option::kMode:
      // The has flags are set before the value is checked. That does no harm, because the caller
      // drops the whole record when this returns false.
      options->hasMode = true;
      return ParseNumber(value, &options->mode) && options->mode >= 0 && options->mode <= 9;
    case Option::kWindow:
      options->hasWindow = true;
      return ParseWindow(value, options);
    case Option::kRegion: {
      RegionOption region;
      if (!ParseRegion(value, &region)) return false;
      options->regions.push_back(region);
      return true;
    }
    case Option::kBin:
      options->hasBin = true;
      return ParseBin(value, options);
    case Option::kTrigger:
      options->hasTrigger = true;
      return ParseNumber(value, &options->trigger) && options->trigger >= 0 &&
             options->trigger <= 5;
    case Option::kSet: {
      ParameterOption parameter;
      if (!ParseParameter(value, &parameter)) return false;
      options->parameters.push_back(parameter);
      return true;
    }
    case Option::kExposure:
      options->hasExposure = true;
      return ParseExposure(value, &options->exposure);
  }
  return false;
}

// Tells whether a single-use option was already seen. Regions and parameters answer false because
// they collect in lists; a repeated region number is caught after parsing, where the number is
// known.
bool Given(Option option, const CameraOptions& options) {
  switch (option) {
    case Option::kMode: return options.hasMode;
    case Option::kWindow: return options.hasWindow;
    case Option::kRegion: return false;  // repeatable
    case Option::kBin: return options.hasBin;
    case Option::kTrigger: return options.hasTrigger;
    case Option::kSet: return false;  // repeatable
    case Option::kExposure: return options.hasExposure;
  }
  return false;
}

// Prints "<what> failed: <meaning> (code C)" for a nonzero code and returns
// the code.
int Report(const char* what, int code) {
  if (code != 0) {
    std::fprintf(stderr, "varnel: %s failed: %s (code %d)\n", what, varnel_status_text(code),
                 code);
  }
  return code;
}

int ApplyParameter(int camera, const ParameterOption& parameter) {
  const std::string what = "--set " + parameter.text + " (parameter " +
                           std::to_string(parameter.id) + ", " + ParamNameOf(parameter.id) + ")";
  // Report returns the code it was given, so the call, its message and the result fit in one
  // expression.
  const int code = Report(what.c_str(), VarnelSDK_SetCamParameter(camera, parameter.id,
                                                                  parameter.value));
  CamParameterRange range = {};
  // The range helps only when the value itself was refused, so other errors print no range. It is
  // a hint: if the query fails too, the first code is still what is returned.
  if ((code == VARNEL_ERR_ARGUMENT || code == VARNEL_ERR_REGION) &&
      VarnelSDK_GetCamParameterRange(camera, parameter.id, &range) == 0) {
    std::fprintf(stderr, "varnel: allowed: %u to %u (default %d)\n",
                 static_cast<unsigned>(static_cast<uint32_t>(range.minimum)),
                 static_cast<unsigned>(static_cast<uint32_t>(range.maximum)),
                 static_cast<int>(range.defaultValue));
  }
  return code;
}

int ApplyExposure(int camera, float milliseconds) {
  const int code = Report("--exposure (SetExposure)", VarnelSDK_SetExposure(camera, milliseconds));
  ExposureRange range = {};
  // Asks for the range after any failure, not just for a refused value, and still returns the code
  // of SetExposure.
  if (code != 0 && VarnelSDK_GetExposureRange(camera, &range) == 0) {
    std::fprintf(stderr, "varnel: allowed: %.6g to %.6g ms\n", static_cast<double>(range.minimum),
                 static_cast<double>(range.maximum));
  }
  return code;
}

// Region `region` with its window: selected, its switches (regions 2-5), the
// window.
int ApplyRegion(int camera, const RegionOption& region, const RegionSwitches& switches) {
  const std::string what = "--region " + std::to_string(region.number);
  // Parameter 27 chooses the region that the calls below act on, so it has to be set first and its
  // failure ends the function.
  int code = Report((what + " (select)").c_str(), VarnelSDK_SetCamParameter(camera, 27, region.number));
  if (code != 0) return code;
  if (region.number >= 2) {
    code = VarnelSDK_SetResolutionParam(camera, nullptr, switches.display, switches.callback);
    int32_t together = 0;
    // -2: the regions all arrive in region 0's frames, and have no switches.
    if (code == VARNEL_ERR_ARGUMENT && VarnelSDK_GetCamParameter(camera, 96, &together) == 0 &&
        together == 1) {
      code = 0;
    }
    if (Report((what + " (SetResolutionParam)").c_str(), code) != 0) return code;
  }
  // The leading 1 marks the window as active; the rest is width, height and offsets in the order
  // the record expects.
  const ResolutionRecord record = {1, region.width, region.height, region.offsetX, region.offsetY};
  return Report((what + " (SetResolution)").c_str(), VarnelSDK_SetResolution(camera, &record));
}

}  // namespace

bool ParseCameraOptions(std::vector<std::string>& args, CameraOptions* out, std::string* error) {
  // Results collect in local copies, so a failure at any argument leaves both args and *out as
  // they were.
  CameraOptions options;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const OptionSpec* spec = nullptr;
    std::string value;
    for (const OptionSpec& candidate : kOptions) {
      const std::string name = candidate.name;
      if (arg == name) {
        // The separate form takes the next argument whatever it looks like: in --mode --bin, the
        // text --bin becomes the mode's value and is refused as such.
        if (i + 1 >= args.size()) {
          return Fail(error, name + " needs a value (" + candidate.expected + ")");
        }
        spec = &candidate;
        value = args[++i];
        break;
      }
      // Searching backwards from position 0 can match only at the start, which makes this a prefix
      // test. The equals sign is part of it, so --modes=1 is not taken for --mode.
      if (arg.rfind(name + "=", 0) == 0) {
        spec = &candidate;
        value = arg.substr(name.size() + 1);
        break;
      }
    }
    if (spec == nullptr) {
      // Unknown arguments are passed on without an error, for the calling command to judge.
      rest.push_back(arg);
      continue;
    }
    const std::string name = spec->name;
    if (Given(spec->option, options)) return Fail(error, name + " given twice");
    if (!ParseValue(spec->option, value, &options)) {
      return Fail(error, name + ": '" + value + "' is not " + spec->expected);
    }
    if (spec->option == Option::kRegion) {
      const int number = options.regions.back().number;
      // Compares the region just added with those before it; the bound r + 1 leaves out the new
      // one itself.
      for (std::size_t r = 0; r + 1 < options.regions.size(); ++r) {
        if (options.regions[r].number == number) {
          return Fail(error, "--region " + std::to_string(number) + " given twice");
        }
      }
    }
  }
  // Judged after the loop, so the order of the options does not matter. Giving --bin counts even
  // with the value 0, since only its presence is tested.
  if (options.hasWindow && options.hasBin) {
    return Fail(error, "--window and --bin exclude each other (a reduction ends the window)");
  }
  if (!options.regions.empty() && (options.hasWindow || options.hasBin)) {
    return Fail(error,
                "--region excludes --window and --bin (--window is --region 1 on a region model, "
                "and a reduction ends the windows)");
  }
  // Numbers are unique by now, so the order is fully determined whatever order the user typed.
  std::sort(options.regions.begin(), options.regions.end(),
            [](const RegionOption& a, const RegionOption& b) { return a.number < b.number; });
  args = rest;
  *out = options;
  return true;
}

// A dot ahead of the last slash belongs to a folder, not to an extension: out.d/shot with number 2
// becomes out.d/shot-roi2. Both kinds of slash count as separators.
std::string RegionFileName(const std::string& file, int number) {
  const std::size_t slash = file.find_last_of("/\\");
  const std::size_t dot = file.find_last_of('.');
  const std::string suffix = "-roi" + std::to_string(number);
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return file + suffix;
  return file.substr(0, dot) + suffix + file.substr(dot);
}

// Each step returns at once on failure, so the settings made before it stay on the camera and the
// later ones are not tried.
int ApplyCameraOptions(int camera, const CameraOptions& options, const RegionSwitches& switches) {
  if (options.hasMode) {
    const int code = Report("--mode (SetMode)", VarnelSDK_SetMode(camera, options.mode));
    if (code != 0) {
      std::fprintf(stderr, "varnel: varnel modes N shows the sensor modes of the camera\n");
      return code;
    }
  }
  if (options.hasWindow) {
    const ResolutionRecord record = {1, options.width, options.height, options.offsetX,
                                     options.offsetY};
    const int code = Report("--window (SetResolution)", VarnelSDK_SetResolution(camera, &record));
    ResolutionRange range = {};
    // The allowed sizes are an extra line for the user; the code returned is still that of
    // SetResolution.
    if (code != 0 && VarnelSDK_GetResolutionRange(camera, &range) == 0) {
      std::fprintf(stderr, "varnel: allowed: windows from %dx%d to %dx%d within the sensor\n",
                   static_cast<int>(range.minWidth), static_cast<int>(range.minHeight),
                   static_cast<int>(range.maxWidth), static_cast<int>(range.maxHeight));
    }
    if (code != 0) return code;
  }
  for (const RegionOption& region : options.regions) {
    const int code = ApplyRegion(camera, region, switches);
    if (code != 0) return code;
  }
  // Needed only after ApplyRegion has moved the selection. Without --region, parameter 27 is left
  // alone.
  if (!options.regions.empty()) {
    // Region 1 selected again: the start, its callback and the region-less
    // requests address region 1.
    const int code = Report("--region (select region 1)", VarnelSDK_SetCamParameter(camera, 27, 1));
    if (code != 0) return code;
  }
  if (options.hasBin) {
    const int code = Report("--bin (SetBinSkip)",
                            VarnelSDK_SetBinSkip(camera, options.binValue, options.binKind));
    if (code != 0) return code;
  }
  if (options.hasTrigger) {
    const int code = Report("--trigger (SetTrigger)", VarnelSDK_SetTrigger(camera, options.trigger));
    if (code != 0) {
      std::fprintf(stderr, "varnel: varnel modes N shows the trigger modes of the camera\n");
      return code;
    }
  }
  // Applied in the order typed, so where two entries set the same parameter the later one stands.
  for (const ParameterOption& parameter : options.parameters) {
    const int code = ApplyParameter(camera, parameter);
    if (code != 0) return code;
  }
  return options.hasExposure ? ApplyExposure(camera, options.exposure) : 0;
}

// The ranges shown here are also written in kOptions and enforced by the parsers, so a changed
// limit has to be changed in all of them.
const char* CameraOptionsUsage() {
  return "  --mode M            sensor mode 0-9 (see varnel modes N)\n"
         "  --window WxH[+X+Y]  window of the sensor\n"
         "  --region N:WxH[+X+Y]  region N (0-5) of a multi-region model; repeatable\n"
         "  --bin V[,KIND]      1 halve, 2 quarter the image; KIND 0 or 1 (default 0)\n"
         "  --trigger T         trigger mode 0-5 (3 free running; see varnel modes N)\n"
         "  --set ID=V          camera parameter ID (number or name) to V; repeatable\n"
         "  --exposure MS       exposure time in milliseconds\n";
}

}  // namespace tool
