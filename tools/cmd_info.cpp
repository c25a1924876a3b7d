// varnel info N [--json]: everything about camera N in one place: identity,
// model, sizes, modes, sample depth and the frame layout its callbacks get,
// exposure and frame counters.
#include <cstdio>
#include <string>
#include <vector>

#include "VarnelSDK.h"
#include "commands.h"
#include "json.h"

namespace {

// Gather fills this once and both printers only read it, so the text and JSON outputs show the
// same readings. The defaults are the values for a read that gave nothing: -1 for modes and
// counters, 0 for sizes and exposure.
struct Info {
  std::string name, serial, firmware, fpga;
  int model = -1;
  bool colour = false;
  ResolutionRange range = {};
  int width = 0, height = 0;
  int mode = -1, trigger = -1, binning = -1, skipping = -1;
  // Both are flags that Gather reduces to 0 or 1, so the layout functions can compare them with 1.
  int deep = 0, colour16 = 0;
  float exposure = 0;
  ExposureRange exposureRange = {};
  int pixelClock = -1;
  int good = -1, broken = -1;
};

// The getter comes in as a pointer, so the text reads share one failure rule: a non-zero result
// gives "?". The getter is not told the buffer's size, so its text and the closing zero must fit
// in 64 bytes.
std::string Text(int32_t(VARNEL_API* read)(int32_t, char*), int camera) {
  char text[64] = {};
  return read(camera, text) == 0 ? std::string(text) : std::string("?");
}

// A failed read gives -1, which a caller cannot tell from a camera that really answers -1.
int Number(int32_t(VARNEL_API* read)(int32_t, int32_t*), int camera) {
  int32_t value = 0;
  return read(camera, &value) == 0 ? value : -1;
}

// This has the failure rule of Number, but the parameter getter takes an identifier as well and so
// does not fit that function's pointer type.
int Parameter(int camera, int32_t id) {
  int32_t value = 0;
  return VarnelSDK_GetCamParameter(camera, id, &value) == 0 ? value : -1;
}

// Only reads the camera and changes no setting. The reads do not depend on each other: one that
// fails costs its own field, and the rest still run.
Info Gather(int camera) {
  Info info;
  info.name = Text(VarnelSDK_GetName, camera);
  info.serial = Text(VarnelSDK_GetSerialNum, camera);
  info.firmware = Text(VarnelSDK_GetFWVersion, camera);
  info.fpga = Text(VarnelSDK_GetFGPAVersion, camera);
  info.model = Parameter(camera, VARNEL_PARAM_SENSOR_TYPE);
  CamParameterRange colour = {};
  // Colour is not asked for directly: it is derived from whether the one-push parameter is
  // available. A range that cannot be read counts as monochrome here.
  info.colour = VarnelSDK_GetCamParameterRange(camera, VARNEL_PARAM_ONE_PUSH, &colour) == 0 &&
                colour.available != 0;
  VarnelSDK_GetResolutionRange(camera, &info.range);
  int32_t width = 0, height = 0;
  // Width and height are taken over together and only on success, so a failed read leaves 0x0 and
  // never half a size.
  if (VarnelSDK_GetSize(camera, &width, &height) == 0) {
    info.width = width;
    info.height = height;
  }
  info.mode = Number(VarnelSDK_GetMode, camera);
  info.trigger = Number(VarnelSDK_GetTrigger, camera);
  int32_t value = 0;
  // The last argument picks what is read: 0 for binning, 1 for skipping. Both reads share one
  // variable, but it is copied only after a success, so a failed second read cannot repeat the
  // first one's value.
  if (VarnelSDK_GetBinSkip(camera, &value, 0) == 0) info.binning = value;
  if (VarnelSDK_GetBinSkip(camera, &value, 1) == 0) info.skipping = value;
  // Parameter gives -1 for a failed read, which is not 1, so a depth that cannot be read ends as 0
  // and is shown as 8-bit.
  info.deep = Parameter(camera, VARNEL_PARAM_HIGH_BIT_DEPTH) == 1 ? 1 : 0;
  info.colour16 = Parameter(camera, VARNEL_PARAM_HIGH_BIT_DEPTH_COLOUR) == 1 ? 1 : 0;
  VarnelSDK_GetExposure(camera, &info.exposure);
  VarnelSDK_GetExposureRange(camera, &info.exposureRange);
  info.pixelClock = Parameter(camera, VARNEL_PARAM_PIXEL_CLOCK);
  info.good = Number(VarnelSDK_GetGoodFrames, camera);
  info.broken = Number(VarnelSDK_GetBrokenFrames, camera);
  return info;
}

// What a frame callback gets (header: "Frame layout").
std::string CallbackLayout(const Info& info) {
  // Three samples of 2 bytes make the 6 bytes a pixel. The colour flag counts only together with
  // the deep flag; on its own it falls through to the 8-bit layout.
  if (info.deep == 1 && info.colour16 == 1) return "B, G, R as 16-bit samples (6 bytes a pixel)";
  if (info.deep == 1) {
    return "B, G, R of 8 bits (3 bytes a pixel); one 16-bit sample with callback mode 0 and "
           "display on";
  }
  return "B, G, R of 8 bits (3 bytes a pixel)";
}

// Files and callbacks differ for a deep camera without 16-bit colour: the file gets one 16-bit
// grey sample, while the usual callback layout is three 8-bit samples. The bit counts are per
// pixel: 3 x 16 = 48 and 3 x 8 = 24.
std::string TiffLayout(const Info& info) {
  if (info.deep == 1) return info.colour16 == 1 ? "48-bit RGB" : "16-bit grey";
  return "24-bit RGB";
}

void PrintText(int camera, const Info& i) {
  std::printf("camera %d: %s, serial %s, firmware %s, FPGA %s\n", camera, i.name.c_str(),
              i.serial.c_str(), i.firmware.c_str(), i.fpga.c_str());
  std::printf("model %d, %s, sensor up to %dx%d\n", i.model, i.colour ? "colour" : "monochrome",
              i.range.maxWidth, i.range.maxHeight);
  // The trigger mode is -1 when it could not be read, and TriggerName is asked for a name all the
  // same.
  std::printf("image %dx%d, sensor mode %d, trigger mode %d (%s), bin/skip %d (binning) %d "
              "(skipping)\n",
              i.width, i.height, i.mode, i.trigger, tool::TriggerName(i.trigger),
              i.binning, i.skipping);
  // The strings the layout functions return live until the whole printf call is done, so their
  // c_str() pointers stay valid here.
  std::printf("samples %s: frames to the callback: %s; TIFF snapshots %s\n",
              i.deep == 1 ? "16-bit" : "8-bit", CallbackLayout(i).c_str(), TiffLayout(i).c_str());
  std::printf("exposure %.6g ms (%.6g to %.6g ms), pixel clock %d MHz\n",
              static_cast<double>(i.exposure), static_cast<double>(i.exposureRange.minimum),
              static_cast<double>(i.exposureRange.maximum), i.pixelClock);
  std::printf("frames: %d good, %d broken\n", i.good, i.broken);
}

// Values that could not be read appear with the fallbacks of Info, such as -1 or "?", and not as
// JSON null, so a program reading this must test for those.
void PrintJson(int camera, const Info& i) {
  tool::Json json;
  json.Object()
      .Field("index", camera)
      .Field("name", i.name)
      .Field("serial", i.serial)
      .Field("firmware", i.firmware)
      .Field("fpga", i.fpga)
      .Field("model", i.model)
      .Field("colour", i.colour)
      .Field("max_width", static_cast<int>(i.range.maxWidth))
      .Field("max_height", static_cast<int>(i.range.maxHeight))
      .Field("width", i.width)
      .Field("height", i.height)
      .Field("mode", i.mode)
      .Field("trigger", i.trigger)
      .Field("trigger_name", tool::TriggerName(i.trigger))
      .Field("binning", i.binning)
      .Field("skipping", i.skipping)
      .Field("bits", i.deep == 1 ? 16 : 8)
      .Field("callback_layout", CallbackLayout(i))
      .Field("tiff_layout", TiffLayout(i))
      .Field("exposure_ms", static_cast<double>(i.exposure))
      .Field("exposure_min_ms", static_cast<double>(i.exposureRange.minimum))
      .Field("exposure_max_ms", static_cast<double>(i.exposureRange.maximum))
      .Field("pixel_clock_mhz", i.pixelClock)
      .Field("good_frames", i.good)
      .Field("broken_frames", i.broken)
      .End()
      .Print();
}

int RunInfo(const std::vector<std::string>& input) {
  // TakeFlag works on a copy because the input is const. What it leaves is then checked by count,
  // so --json may stand before or after the camera number.
  std::vector<std::string> args = input;
  const bool asJson = tool::TakeFlag(args, "--json");
  // A missing camera number or an extra argument ends here, before a camera is opened.
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: varnel info N [--json]\n");
    return tool::kExitUsage;
  }
  // The camera arrives in the lambda as a number. All readings are finished before the first
  // output is written.
  return tool::WithOpenCamera(args[0], [asJson](int camera) {
    const Info info = Gather(camera);
    if (asJson) {
      PrintJson(camera, info);
    } else {
      PrintText(camera, info);
    }
    return tool::kExitOk;
  });
}

}  // namespace

VARNEL_COMMAND("info", "N [--json]",
               "show camera N: identity, sizes, modes, sample depth, frame layout, exposure",
               RunInfo,
               "The frame layout is what a frame callback gets in callback mode 1 (the\n"
               "processing path, which snapshots and recordings need); -1 marks a value the\n"
               "camera did not give.\n");
