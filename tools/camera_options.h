// Options of the varnel commands that start a camera: sensor mode, window,
// regions, bin/skip and trigger mode.
//
//   --mode M             sensor mode 0-9 (VarnelSDK_SetMode)
//   --window WxH[+X+Y]   window of the sensor, offsets 0 when left out
//                        (VarnelSDK_SetResolution with active 1)
//   --region N:WxH[+X+Y] repeatable: region number N (0-5) with that window,
//                        on the models with several regions (camera
//                        parameter 27 = N, then VarnelSDK_SetResolution with
//                        active 1); regions 2-5 first get their own live view
//                        and callback switches (VarnelSDK_SetResolutionParam)
//   --bin V[,KIND]       0 none, 1 halve, 2 quarter; KIND 0 or 1, default 0
//                        (VarnelSDK_SetBinSkip)
//   --trigger T          trigger mode 0-5 (VarnelSDK_SetTrigger; 3 free running)
//   --set ID=V           repeatable: camera parameter ID (a number or a name
//                        of VARNEL_PARAM_*, e.g. pixel_clock) to the 32-bit
//                        value V (VarnelSDK_SetCamParameter), in the order given
//   --exposure MS        exposure time in milliseconds (VarnelSDK_SetExposure)
// Each also as --name=VALUE.  --window, --region and --bin exclude each other:
// a reduction ends a window, and --window is --region 1 on a region model.
// Regions are applied in ascending order of their numbers (a dual-region
// model's set grows from region 1 upwards; give region 1 with the others),
// and region 1 is selected again afterwards.
//
// A command parses them out of its arguments, opens the camera, and applies
// them before it starts the camera.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tool {

// One --region option.
struct RegionOption {
  int number = 0;
  int width = 0;
  int height = 0;
  int offsetX = 0;
  int offsetY = 0;
};

// One --set option.
struct ParameterOption {
  int32_t id = 0;
  int32_t value = 0;
  std::string text;  // as given, for messages
};

struct CameraOptions {
  bool hasMode = false;
  int mode = 0;
  bool hasWindow = false;
  int width = 0;
  int height = 0;
  int offsetX = 0;
  int offsetY = 0;
  bool hasBin = false;
  int binValue = 0;
  int binKind = 0;
  bool hasTrigger = false;
  int trigger = 3;
  std::vector<RegionOption> regions;  // ascending region numbers, each once
  std::vector<ParameterOption> parameters;  // in the order given
  bool hasExposure = false;
  float exposure = 0;  // milliseconds
};

// The live view and callback switches a command wants for regions 2-5 (region
// 1's are the start's own arguments).
struct RegionSwitches {
  int display = 0;
  int callback = 1;
};

// Takes the options above out of `args` (the other arguments stay, in their
// order) and fills *out.  False with a one-line *error (args then unchanged)
// for a malformed or repeated option (--region: a region number given twice),
// a missing value, or two of --window, --region and --bin.
bool ParseCameraOptions(std::vector<std::string>& args, CameraOptions* out, std::string* error);

// Applies the options to an open, stopped camera, in the order mode, window,
// regions or bin/skip, trigger, parameters, exposure.  Regions 2-5 get `switches` first (not on an
// independent-region model whose regions all arrive in region 0's frames,
// which answers -2 there: they have no switches of their own).  0, or the code
// of the first call that failed (after one line on stderr naming the option);
// the later options are then not applied.  A refused parameter or exposure
// is reported with its allowed range.
int ApplyCameraOptions(int camera, const CameraOptions& options,
                       const RegionSwitches& switches = {});

// The file of region `number` for a command that writes one per region:
// "-roiN" before the extension ("shot.bmp" -> "shot-roi2.bmp").
std::string RegionFileName(const std::string& file, int number);

// The usage text of the options, for a command's help.
const char* CameraOptionsUsage();

}  // namespace tool
