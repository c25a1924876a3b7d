// varnel list [--json]: the kit's and the camera library's versions, then every
// camera with its identity, model and sample depth, or why it cannot be opened
// (in use by another process, like any camera that another program holds).
#include <cstdio>
#include <string>
#include <vector>

#include "VarnelSDK.h"
#include "commands.h"
#include "json.h"

namespace {

// The virtual camera's code for a camera that another process holds open.
constexpr int kInUseElsewhere = 16;

// With a non-zero openResult only the index, that result and perhaps the name mean anything; the
// other fields keep their defaults. Readers must test openResult first.
struct CameraFacts {
  int index = 0;
  std::string name;  // "" when it could not be read
  int openResult = 0;
  std::string serial, firmware, fpga;
  int model = -1;  // -1: unknown
  // Both stay 0 when the resolution range cannot be read; PrintText takes a width of 0 as an
  // unknown size.
  int width = 0, height = 0;
  std::string kind;   // "colour", "monochrome" or "?"
  std::string depth;  // "8-bit", "16-bit" or "?"
};

// The zeroed buffer is turned into a string only after a successful read; a failure gives "?", so
// the columns that use it are not left blank.
std::string Text(int32_t(VARNEL_API* read)(int32_t, char*), int camera) {
  char text[64] = {};
  return read(camera, text) == 0 ? std::string(text) : std::string("?");
}

// Opens the camera, reads it and closes it again. After a successful open there is no early
// return, so a failed read costs one field and the close is still reached.
CameraFacts Facts(int camera) {
  CameraFacts facts;
  facts.index = camera;
  // The name of an open camera comes from the device; that of a camera the
  // kit cannot open, from the name cache of every process of the kit.
  facts.openResult = VarnelSDK_Open(camera);
  char name[VARNEL_NAME_SIZE] = {};
  // The name is asked for before the test of openResult, because a camera that could not be opened
  // may still have a name to show. Moving this below the return would lose it.
  if (VarnelSDK_GetName(camera, name) == 0) facts.name = name;
  // The open failed, so there is nothing to close on this way out.
  if (facts.openResult != 0) return facts;
  facts.serial = Text(VarnelSDK_GetSerialNum, camera);
  facts.firmware = Text(VarnelSDK_GetFWVersion, camera);
  facts.fpga = Text(VarnelSDK_GetFGPAVersion, camera);
  int32_t value = 0;
  if (VarnelSDK_GetCamParameter(camera, VARNEL_PARAM_SENSOR_TYPE, &value) == 0) facts.model = value;
  ResolutionRange range = {};
  if (VarnelSDK_GetResolutionRange(camera, &range) == 0) {
    facts.width = range.maxWidth;
    facts.height = range.maxHeight;
  }
  CamParameterRange colour = {};
  // Three outcomes are kept apart: a failed read gives "?", and only a successful one decides
  // between colour and monochrome.
  facts.kind = VarnelSDK_GetCamParameterRange(camera, VARNEL_PARAM_ONE_PUSH, &colour) != 0
                   ? "?"
                   : (colour.available != 0 ? "colour" : "monochrome");
  // This reuses the variable that held the sensor type. The call runs before the comparison with
  // 1, and a failure gives "?" without looking at the old content.
  facts.depth = VarnelSDK_GetCamParameter(camera, VARNEL_PARAM_HIGH_BIT_DEPTH, &value) != 0
                    ? "?"
                    : (value == 1 ? "16-bit" : "8-bit");
  // Closing here means that the loop in RunList holds at most one camera open at a time, and that
  // other programs can open it again.
  VarnelSDK_Close(camera);
  return facts;
}

// Meant for a non-zero open code. Code 16 gives the plain sentence; another code, say 5, gives its
// status text followed by "(code 5)".
std::string Availability(int code) {
  if (code == kInUseElsewhere) return "in use by another process";
  return std::string("not available: ") + varnel_status_text(code) + " (code " +
         std::to_string(code) + ")";
}

void PrintText(const CameraFacts& f) {
  const char* name = f.name.empty() ? "?" : f.name.c_str();
  // The serial, versions and model were never read for such a camera, so its line ends with the
  // reason.
  if (f.openResult != 0) {
    std::printf("%d  %-13s  %s\n", f.index, name, Availability(f.openResult).c_str());
    return;
  }
  const std::string model = f.model >= 0 ? std::to_string(f.model) : std::string("?");
  // The width alone decides, because Facts sets width and height together.
  const std::string size = f.width > 0 ? std::to_string(f.width) + "x" + std::to_string(f.height)
                                       : std::string("unknown size");
  // The word "free" rests on Facts having just opened and closed the camera itself; it describes
  // that moment only.
  std::printf("%d  %-13s  serial %-12s  firmware %-8s  FPGA %-6s  model %s (%s, %s, %s)  free\n",
              f.index, name, f.serial.c_str(), f.firmware.c_str(), f.fpga.c_str(), model.c_str(),
              size.c_str(), f.kind.c_str(), f.depth.c_str());
}

// Adds one complete object to the array that the caller has opened. The keys depend on "open": a
// camera that opened has its identity and model, another has in_use_elsewhere and reason.
void AddJson(tool::Json& json, const CameraFacts& f) {
  json.Object().Field("index", f.index);
  // A missing name is null here, while the text output prints "?".
  if (f.name.empty()) {
    json.Null("name");
  } else {
    json.Field("name", f.name);
  }
  json.Field("open", f.openResult == 0).Field("open_code", f.openResult);
  if (f.openResult != 0) {
    json.Field("in_use_elsewhere", f.openResult == kInUseElsewhere)
        .Field("reason", Availability(f.openResult));
  } else {
    json.Field("serial", f.serial).Field("firmware", f.firmware).Field("fpga", f.fpga);
    if (f.model >= 0) {
      json.Field("model", f.model);
    } else {
      json.Null("model");
    }
    json.Field("width", f.width).Field("height", f.height).Field("kind", f.kind)
        .Field("depth", f.depth);
  }
  json.End();
}

int RunList(const std::vector<std::string>& input) {
  std::vector<std::string> args = input;
  const bool asJson = tool::TakeFlag(args, "--json");
  if (!args.empty()) {
    std::fprintf(stderr, "varnel list: takes no arguments but --json\n");
    return tool::kExitUsage;
  }
  char kitVersion[VARNEL_VERSION_TEXT_SIZE] = {};
  // Selector 1 asks for the kit's own version, before InitKit. The buffer starts zeroed, so it is
  // an empty string if nothing is written to it.
  VarnelSDK_GetVersion(1, kitVersion);
  const int count = tool::InitKit();
  // Only a negative count is a failure. With 0 cameras the command goes on and reports an empty
  // list.
  if (count < 0) return tool::kExitFailure;
  char libraryVersion[64] = {};
  // Selector 0 asks for the camera library's version, after InitKit. If that fails, the list is
  // still printed, with null or "(version unknown)" in its place.
  const bool libraryKnown = VarnelSDK_GetVersion(0, libraryVersion) == 0;
  std::vector<CameraFacts> cameras;
  // The loop stops at the smaller of the two limits, while the printed count is the one InitKit
  // gave.
  for (int camera = 0; camera < count && camera < VARNEL_MAX_CAMERAS; ++camera) {
    cameras.push_back(Facts(camera));
  }
  if (asJson) {
    tool::Json json;
    json.Object().Field("kit_version", kitVersion);
    if (libraryKnown) {
      json.Field("library_version", libraryVersion);
    } else {
      json.Null("library_version");
    }
    json.Field("count", count).Array("cameras");
    for (const CameraFacts& f : cameras) AddJson(json, f);
    // The first End closes the cameras array, the second the outer object; only then is the text
    // complete for Print.
    json.End().End().Print();
    return tool::kExitOk;
  }
  std::printf("VarnelSDK %s, camera library %s\n", kitVersion,
              libraryKnown ? libraryVersion : "(version unknown)");
  std::printf("%d camera%s\n", count, count == 1 ? "" : "s");
  for (const CameraFacts& f : cameras) PrintText(f);
  return tool::kExitOk;
}

}  // namespace

VARNEL_COMMAND("list", "[--json]", "list the cameras with their identity, model and depth",
               RunList,
               "A camera that another process holds open is listed as in use by another\n"
               "process (its name from the kit's shared cache where known); --json prints\n"
               "one JSON object: kit_version, library_version, count and cameras.\n");
