// Options of the varnel commands that start a camera: sensor mode, window,
// bin/skip and trigger mode.
//
//   --mode M             sensor mode 0-9 (VarnelSDK_SetMode)
//   --window WxH[+X+Y]   window of the sensor, offsets 0 when left out
//                        (VarnelSDK_SetResolution with active 1)
//   --bin V[,KIND]       0 none, 1 halve, 2 quarter; KIND 0 or 1, default 0
//                        (VarnelSDK_SetBinSkip)
//   --trigger T          trigger mode (VarnelSDK_SetTrigger; 3 free running)
// Each also as --name=VALUE.  --window and --bin exclude each other: a
// reduction ends a window.
//
// A command parses them out of its arguments, opens the camera, and applies
// them before it starts the camera.
#pragma once

#include <string>
#include <vector>

namespace tool {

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
};

// Takes the options above out of `args` (the other arguments stay, in their
// order) and fills *out.  False with a one-line *error (args then unchanged)
// for a malformed or repeated option, a missing value, or --window with --bin.
bool ParseCameraOptions(std::vector<std::string>& args, CameraOptions* out, std::string* error);

// Applies the options to an open, stopped camera, in the order mode, window or
// bin/skip, trigger.  0, or the code of the first call that failed (after one
// line on stderr naming the option); the later options are then not applied.
int ApplyCameraOptions(int camera, const CameraOptions& options);

// The usage text of the options, for a command's help.
const char* CameraOptionsUsage();

}  // namespace tool
